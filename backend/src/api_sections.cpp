// Encrypted sections, shares, changes and the activity list.
#include <set>
#include <tuple>

#include "clock.h"
#include "request_reading.h"
#include "service_internal.h"

namespace orvanel::backend {
namespace {

// Section names are checked by need_line against this cap.
constexpr size_t kMaxSectionName = 128;
constexpr size_t kMaxId = 64;
constexpr size_t kWrappedKeyChars = 80;  // Base64 of nonce, data key and tag
// Matches the count limit given in the update error message.
constexpr size_t kMaxChangedFields = 500;
constexpr size_t kMaxFieldPath = 256;
constexpr size_t kMaxSharedSections = 100;
// Caps the activity listing, which has no pages and no cursor.
constexpr int kActivityLimit = 100;
constexpr size_t kMaxShareKeys = 1000;  // open shares of one section name, each re-keyed by an upload
// Listings that grow with what others do come in pages, so that no answer holds more than one page.
constexpr size_t kChangesPage = 500;
// The pages of shares received by one user.
constexpr size_t kSharedPage = 200;
// A suggestions page holds at most this many suggestions, and can be cut shorter by
// kSuggestionPageBytes.
constexpr size_t kSuggestionsPage = 50;
constexpr int64_t kSuggestionPageBytes = 16 * 1024 * 1024;  // content of one page, beyond its first suggestion

// Ciphertext with its tag, and the 12-byte nonce, both strict Base64.
std::pair<std::string, std::string> sealed_content(const Json& body) {
  // Section content never reaches the service in the clear.
  if (body.contains("data") || body.contains("suggestedData"))
    throw HttpError{400, "plaintext_not_accepted", "Section content must be sent encrypted"};
  // Passing npos leaves the ciphertext without the length cap that other fields get from
  // need_text.
  std::string data = need_text(body, "encryptedData", std::string::npos);
  std::string nonce = need_text(body, "nonce", 64);
  auto bytes = decode_base64(data);
  // Sixteen bytes is the least that can hold the tag, so an empty plaintext still passes this
  // check while shorter data is refused.
  if (!bytes || bytes->size() < 16)
    throw HttpError{400, "invalid_encrypted_data", "encryptedData must be Base64 ciphertext with its tag"};
  auto n = decode_base64(nonce);
  // The nonce must decode to exactly 12 bytes; any other length, or text that is not Base64, is
  // refused.
  if (!n || n->size() != 12) throw HttpError{400, "invalid_nonce", "nonce must be the Base64 text of 12 bytes"};
  // The Base64 text goes back to the caller, not the decoded bytes, so the content is stored as it
  // was sent.
  return {data, nonce};
}

// Builds the fields common to section answers; both timestamps go through micros_text.
Json section_meta_json(const SectionMeta& m) {
  return {{"id", m.id},
          {"sectionName", m.section_name},
          {"version", m.version},
          {"createdAt", micros_text(m.created_at)},
          {"updatedAt", micros_text(m.updated_at)}};
}

// An 80-character Base64 recipient-wrapped data key.
std::string wrapped_key(const Json& entry) {
  // need_text caps the text at 80 characters and the size check then demands exactly 80, which
  // decode to at most 60 bytes.
  std::string dek = need_text(entry, "encryptedDek", kWrappedKeyChars);
  if (dek.size() != kWrappedKeyChars || !decode_base64(dek))
    throw HttpError{400, "invalid_encrypted_dek", "encryptedDek must be an 80-character Base64 wrapped key"};
  return dek;
}

// The `cursor` of a paged listing: "<number>.<text>", as the previous page's `nextCursor` gave it; none on the
// first page.
std::optional<PageKey> page_cursor(const Service::Call& call, bool numeric_minor) {
  // A missing or empty cursor means the first page.
  std::string text = query_value(call.req, "cursor");
  if (text.empty()) return std::nullopt;
  const HttpError invalid{400, "invalid_cursor", "cursor must be a nextCursor this listing gave"};
  size_t dot = text.find('.');
  // The dot must exist and not come first, the number before it may have at most 18 characters,
  // and the text after it at most kMaxId.
  if (dot == std::string::npos || dot == 0 || dot > 18 || text.size() - dot - 1 > kMaxId) throw invalid;
  PageKey key;
  // At most 18 digits keeps the number below 10^18, so std::stoll cannot overflow.
  auto digits = [](std::string_view t) { return !t.empty() && t.size() <= 18 && t.find_first_not_of("0123456789") == t.npos; };
  std::string_view major(text.data(), dot);
  // A leading minus is allowed; it then counts toward the 18 characters, leaving 17 digits.
  bool negative = major.front() == '-';
  if (!digits(major.substr(negative ? 1 : 0))) throw invalid;
  key.major = std::stoll(std::string(major));
  // For example, "1700000000000000.ab12" gives major 1700000000000000 and minor "ab12"; "7." gives
  // an empty minor, which only a numeric listing refuses.
  key.minor = text.substr(dot + 1);
  if (numeric_minor && !digits(key.minor)) throw invalid;
  return key;
}

// Builds the text that page_cursor reads back, for example 12 and "3" give "12.3".
std::string cursor_text(int64_t major, std::string_view minor) { return std::to_string(major) + "." + std::string(minor); }

// Ends a page's answer: the cursor of the next page when another follows, else null.
void end_page(JsonWriter& json, bool more, const std::string& next) {
  json.raw(R"(],"nextCursor":)");
  // The cursor is written as a JSON string, escaped by the writer.
  if (more) json.string(next);
  else json.raw("null");
  json.raw("}");
}

const std::string& id_param(const Service::Call& call, size_t i) {
  const std::string& id = call.params.at(i);
  // An empty or over-long id answers 404, the same as an unknown section, rather than 400.
  if (id.empty() || id.size() > kMaxId) throw HttpError{404, "not_found", "Section not found"};
  return id;
}

}  // namespace

void Service::upload(Call& call) {
  const Principal& me = require_user(call);
  Json body = body_object(call.req);
  SectionUpload upload;
  upload.section_name = need_line(body, "sectionName", kMaxSectionName);
  std::tie(upload.encrypted_data, upload.nonce) = sealed_content(body);
  upload.section_id = optional_text(body, "sectionId", kMaxId);
  if (body.contains("keyVersion")) {
    // keyVersion must be an integer of at least 1 when given; leaving it out keeps the upload's
    // default.
    if (!body["keyVersion"].is_number_integer() || body["keyVersion"].get<int64_t>() < 1)
      throw HttpError{400, "invalid_request", "keyVersion must be a version number"};
    upload.key_version = body["keyVersion"].get<int64_t>();
  }
  if (body.contains("newKey")) {
    // Only a JSON boolean is accepted, not "true" or 1.
    if (!body["newKey"].is_boolean()) throw HttpError{400, "invalid_request", "newKey must be true or false"};
    upload.new_key = body["newKey"].get<bool>();
  }
  if (body.contains("shareKeys")) {
    const Json& keys = body["shareKeys"];
    // At most kMaxShareKeys entries, each an object with a shareId and an 80-character wrapped
    // key.
    if (!keys.is_array() || keys.size() > kMaxShareKeys)
      throw HttpError{400, "invalid_request", "shareKeys must list at most 1000 shares"};
    for (const Json& entry : keys) {
      if (!entry.is_object()) throw HttpError{400, "invalid_request", "shareKeys holds objects"};
      std::string share = need_text(entry, "shareId", kMaxId);
      // emplace fails on a second entry for the same shareId, which is refused rather than
      // overwriting the first key.
      if (!upload.share_keys.emplace(share, wrapped_key(entry)).second)
        throw HttpError{400, "invalid_request", "Each share needs exactly one wrapped key"};
    }
  }
  auto r = store_.sections.upload_section(Actor{me.user.id, call.ip}, upload);
  // A conflict means the shares or key version the client sent no longer match the store, so it
  // must sync and upload again.
  if (r.outcome == Outcome::conflict)
    throw HttpError{409, "section_keys_outdated",
                    "The section's shares or key changed since it was read. Sync again."};
  // Every other failing outcome is turned into its HTTP error by outcome_error.
  if (r.outcome != Outcome::ok) outcome_error(r.outcome);
  send_json(call, 201, {{"sectionId", r.value.id}, {"version", r.value.version}});
}

void Service::mine(Call& call) {
  // The token check rides with the listing: one statement for the most frequent call.
  auto listing = store_.sections.latest_sections(access_hash(call.req));
  // No listing means the access token did not match a user.
  if (!listing) throw kUnauthorized;
  // Written as text, members in the order a JSON object of the library gives them.
  constexpr size_t kItemBytes = 240;
  std::string body;
  body.reserve(32 + listing->sections.size() * kItemBytes);
  JsonWriter json(body);
  json.raw(R"({"sections":[)");
  for (size_t i = 0; i < listing->sections.size(); ++i) {
    const SectionMeta& m = listing->sections[i];
    // Only the first item is written without a leading comma.
    json.raw(i ? R"(,{"createdAt":)" : R"({"createdAt":)").string(micros_text(m.created_at));
    json.raw(R"(,"id":)").string(m.id);
    json.raw(R"(,"keyVersion":)").number(m.key_version);
    json.raw(R"(,"newKeyNeeded":)").raw(m.new_key_needed ? "true" : "false");
    json.raw(R"(,"pendingSuggestions":)").number(m.pending_suggestions);
    json.raw(R"(,"sectionName":)").string(m.section_name);
    json.raw(R"(,"updatedAt":)").string(micros_text(m.updated_at));
    json.raw(R"(,"version":)").number(m.version).raw("}");
  }
  json.raw("]}");
  send_json_text(call, 200, std::move(body));
}

void Service::get_section(Call& call) {
  const Principal& me = require_user(call);
  // The lookup takes the caller's id, and any section it does not return answers 404.
  auto s = store_.sections.section(id_param(call, 0), me.user.id);
  if (!s) throw HttpError{404, "not_found", "Section not found"};
  Json body = section_meta_json(s->meta);
  // The ciphertext and nonce are added to the shared metadata fields, as they were uploaded.
  body["encryptedData"] = s->encrypted_data;
  body["nonce"] = s->nonce;
  send_json(call, 200, body);
}

void Service::share(Call& call) {
  const Principal& me = require_user(call);
  Json body = body_object(call.req);
  // The email is capped at 254 characters.
  std::string email = need_text(body, "recipientEmail", 254);
  std::string role = need_text(body, "role", 16);
  if (role != "viewer" && role != "suggester" && role != "editor")
    throw HttpError{400, "invalid_role", "role must be viewer, suggester or editor"};
  // Between one and kMaxSharedSections ids are accepted.
  if (!body.contains("sectionIds") || !body["sectionIds"].is_array() || body["sectionIds"].empty() ||
      body["sectionIds"].size() > kMaxSharedSections)
    throw HttpError{400, "invalid_request", "sectionIds must list the sections to share"};
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const Json& id : body["sectionIds"]) {
    // Each id must be a non-empty string of at most kMaxId characters; a repeated id makes insert
    // fail and is refused.
    if (!id.is_string() || id.get<std::string>().empty() || id.get<std::string>().size() > kMaxId ||
        !seen.insert(id.get<std::string>()).second)
      throw HttpError{400, "invalid_request", "sectionIds must be distinct section ids"};
    // ids keeps the order of the request, while seen only serves the membership checks below.
    ids.push_back(id);
  }
  if (!body.contains("encryptedDeksForRecipient") || !body["encryptedDeksForRecipient"].is_array())
    throw HttpError{400, "invalid_request", "encryptedDeksForRecipient is required"};
  std::map<std::string, std::string> keys;
  for (const Json& entry : body["encryptedDeksForRecipient"]) {
    if (!entry.is_object()) throw HttpError{400, "invalid_request", "encryptedDeksForRecipient holds objects"};
    std::string id = need_text(entry, "sectionId", kMaxId);
    std::string dek = wrapped_key(entry);
    // A key for an id not listed in sectionIds, or a second key for the same id, is refused.
    if (!seen.count(id) || !keys.emplace(id, dek).second)
      throw HttpError{400, "invalid_request", "Each shared section needs exactly one wrapped key"};
  }
  // Every key maps to a distinct listed id, so equal counts mean one key per section; with ids a
  // and b but only a key for a, the sizes are 1 and 2 and the request is refused.
  if (keys.size() != ids.size())
    throw HttpError{400, "invalid_request", "Each shared section needs exactly one wrapped key"};
  auto recipient = store_.accounts.user_by_email(email);
  if (!recipient) throw HttpError{404, "recipient_not_found", "Recipient not found"};
  // Sharing with oneself is refused after the recipient lookup, so an unknown email answers 404
  // first.
  if (recipient->id == me.user.id) throw HttpError{400, "invalid_recipient", "You cannot share with yourself"};
  std::vector<SectionStore::ShareItem> items;
  // Items follow the request order; keys[id] always finds an entry because the counts matched.
  for (const std::string& id : ids) items.push_back({id, keys[id]});
  Outcome o = store_.sections.share(Actor{me.user.id, call.ip}, recipient->id, recipient->email, role, items);
  if (o != Outcome::ok) outcome_error(o);
  // sharedCount is the number of ids requested, as checked above.
  send_json(call, 200, {{"success", true}, {"sharedCount", ids.size()}});
}

void Service::shared(Call& call) {
  const Principal& me = require_user(call);
  // One more than a page tells whether another follows.
  auto page = store_.sections.shared_with(me.user.id, page_cursor(call, false), kSharedPage + 1);
  // For example, 201 rows mean another page follows; the extra row is dropped and the cursor comes
  // from row 200.
  bool more = page.size() > kSharedPage;
  if (more) page.pop_back();
  constexpr size_t kItemBytes = 400;
  std::string body;
  body.reserve(48 + page.size() * kItemBytes);
  JsonWriter json(body);
  json.raw(R"({"sections":[)");
  for (size_t i = 0; i < page.size(); ++i) {
    const SharedSection& s = page[i];
    json.raw(i ? R"(,{"encryptedDek":)" : R"({"encryptedDek":)").string(s.encrypted_dek);
    json.raw(R"(,"ownerEmail":)").string(s.owner_email);
    json.raw(R"(,"role":)").string(s.role);
    json.raw(R"(,"sectionId":)").string(s.section_id);
    json.raw(R"(,"sectionName":)").string(s.section_name);
    json.raw(R"(,"shareId":)").string(s.share_id);
    json.raw(R"(,"version":)").number(s.version).raw("}");
  }
  // The cursor pairs the last kept share's created_at with its share_id, so its minor part is not
  // numeric.
  end_page(json, more, more ? cursor_text(page.back().created_at, page.back().share_id) : "");
  send_json_text(call, 200, std::move(body));
}

void Service::decline(Call& call) {
  const Principal& me = require_user(call);
  const std::string& share_id = call.params.at(0);
  // An empty or over-long id becomes not_found without a store call.
  Outcome o = share_id.empty() || share_id.size() > kMaxId ? Outcome::not_found
                                                           : store_.sections.decline_share(me.user.id, share_id);
  // Only not_found becomes an error here; every other outcome answers success.
  if (o == Outcome::not_found) throw HttpError{404, "not_found", "Share not found"};
  send_json(call, 200, {{"success", true}});
}

void Service::outgoing(Call& call) {
  const Principal& me = require_user(call);
  std::vector<OutgoingShare> shares = store_.sections.outgoing_shares(me.user.id);
  // Grouped by recipient in order of first appearance, without moving the rows.
  std::map<std::string_view, std::vector<const OutgoingShare*>> by_email;
  std::vector<std::string_view> order;
  for (const OutgoingShare& s : shares) {
    auto& list = by_email[s.recipient_email];
    // An empty list means this email is new, so its first appearance fixes its place in order.
    if (list.empty()) order.push_back(s.recipient_email);
    list.push_back(&s);
  }
  constexpr size_t kItemBytes = 260;
  std::string body;
  body.reserve(32 + shares.size() * kItemBytes);
  JsonWriter json(body);
  json.raw(R"({"recipients":[)");
  // Recipients come in order of first appearance; each one's shares keep the store's order.
  for (size_t r = 0; r < order.size(); ++r) {
    json.raw(r ? R"(,{"email":)" : R"({"email":)").string(order[r]).raw(R"(,"shares":[)");
    const auto& list = by_email[order[r]];
    for (size_t i = 0; i < list.size(); ++i) {
      const OutgoingShare& s = *list[i];
      json.raw(i ? R"(,{"createdAt":)" : R"({"createdAt":)").string(micros_text(s.created_at));
      json.raw(R"(,"revoked":)").raw(s.revoked ? "true" : "false");
      json.raw(R"(,"role":)").string(s.role);
      json.raw(R"(,"sectionId":)").string(s.section_id);
      json.raw(R"(,"sectionName":)").string(s.section_name);
      json.raw(R"(,"shareId":)").string(s.share_id).raw("}");
    }
    json.raw("]}");
  }
  json.raw("]}");
  send_json_text(call, 200, std::move(body));
}

void Service::revoke(Call& call) {
  const Principal& me = require_user(call);
  const std::string& share_id = call.params.at(0);
  Json body = body_object(call.req, true);
  // An optional reason of at most 500 characters goes to the store with the revocation.
  auto reason = optional_text(body, "reason", 500);
  // Only over-long ids are turned away before the store call here.
  Outcome o = share_id.size() > kMaxId ? Outcome::not_found
                                       : store_.sections.revoke_share(Actor{me.user.id, call.ip}, share_id, reason);
  if (o == Outcome::not_found) throw HttpError{404, "not_found", "Share not found"};
  if (o != Outcome::ok) outcome_error(o);
  send_json(call, 200, {{"success", true}});
}

void Service::update(Call& call) {
  const Principal& me = require_user(call);
  const std::string& id = id_param(call, 0);
  Json body = body_object(call.req);
  auto [data, nonce] = sealed_content(body);
  // changedFields is required and may list at most kMaxChangedFields keys.
  if (!body.contains("changedFields") || !body["changedFields"].is_array() ||
      body["changedFields"].size() > kMaxChangedFields)
    throw HttpError{400, "invalid_request", "changedFields must list at most 500 changed keys"};
  std::vector<std::string> fields;
  for (const Json& f : body["changedFields"]) {
    // The path length is measured with char_count, while the other limits in this file use size().
    if (!f.is_string() || f.get<std::string>().empty() || char_count(f.get<std::string>()) > kMaxFieldPath)
      throw HttpError{400, "invalid_request", "changedFields holds keys of 1 to 256 characters"};
    // Fields keep their order, and repeated paths are passed on as given.
    fields.push_back(f);
  }
  auto r = store_.sections.update_section(Actor{me.user.id, call.ip}, id, data, nonce, fields);
  // A conflict here means the section's key changed after access was revoked, so the owner must
  // sync first.
  if (r.outcome == Outcome::conflict)
    throw HttpError{409, "section_keys_outdated",
                    "The section's key changed since access was revoked. The owner must sync before it can be edited."};
  if (r.outcome != Outcome::ok) outcome_error(r.outcome);
  send_json(call, 200, {{"sectionId", r.value.id},
                        {"version", r.value.version},
                        {"updatedAt", micros_text(r.value.updated_at)}});
}

void Service::suggest(Call& call) {
  const Principal& me = require_user(call);
  const std::string& id = id_param(call, 0);
  Json body = body_object(call.req);
  auto [data, nonce] = sealed_content(body);
  auto r = store_.sections.suggest(Actor{me.user.id, call.ip}, id, data, nonce);
  // limited means too many of this user's suggestions on the section still await a decision.
  if (r.outcome == Outcome::limited)
    throw HttpError{409, "too_many_suggestions",
                    "Too many of your suggestions on this section await review. Wait for the owner's decisions."};
  if (r.outcome != Outcome::ok) outcome_error(r.outcome);
  send_json(call, 201, {{"suggestionId", r.value}});
}

void Service::suggestions(Call& call) {
  const Principal& me = require_user(call);
  // The store cuts the page at kSuggestionsPage suggestions or at kSuggestionPageBytes of content,
  // whichever comes first.
  auto r = store_.sections.pending_suggestions(id_param(call, 0), me.user.id, page_cursor(call, false),
                                               kSuggestionsPage, kSuggestionPageBytes);
  if (r.outcome != Outcome::ok) outcome_error(r.outcome);
  const SuggestionPage& page = r.value;
  size_t content = 0;
  // The content sizes are summed so that one reserve covers the long Base64 fields as well as the
  // per-item estimate.
  for (const Suggestion& g : page.suggestions) content += g.encrypted_data.size() + g.nonce.size();
  for (const SuggestionBase& b : page.bases) content += b.encrypted_data.size() + b.nonce.size();
  constexpr size_t kItemBytes = 300;
  std::string body;
  body.reserve(64 + content + (page.suggestions.size() + page.bases.size()) * kItemBytes);
  JsonWriter json(body);
  // Each suggestion names the copy and version it was made on; that version's content comes once, in `bases`.
  json.raw(R"({"bases":[)");
  for (size_t i = 0; i < page.bases.size(); ++i) {
    const SuggestionBase& b = page.bases[i];
    json.raw(i ? R"(,{"encryptedData":)" : R"({"encryptedData":)").string(b.encrypted_data);
    json.raw(R"(,"nonce":)").string(b.nonce);
    json.raw(R"(,"sectionId":)").string(b.section_id);
    json.raw(R"(,"version":)").number(b.version).raw("}");
  }
  json.raw(R"(],"suggestions":[)");
  for (size_t i = 0; i < page.suggestions.size(); ++i) {
    const Suggestion& g = page.suggestions[i];
    json.raw(i ? R"(,{"baseVersion":)" : R"({"baseVersion":)").number(g.base_version);
    json.raw(R"(,"createdAt":)").string(micros_text(g.created_at));
    json.raw(R"(,"email":)").string(g.suggester_email);
    json.raw(R"(,"encryptedData":)").string(g.encrypted_data);
    json.raw(R"(,"id":)").string(g.id);
    json.raw(R"(,"name":)").string(g.suggester_name);
    json.raw(R"(,"nonce":)").string(g.nonce);
    json.raw(R"(,"sectionId":)").string(g.section_id).raw("}");
  }
  // An empty page has no last suggestion to build a cursor from.
  const Suggestion* last = page.suggestions.empty() ? nullptr : &page.suggestions.back();
  // The next cursor is given only when the store reports more and the page holds at least one
  // suggestion; it pairs that suggestion's created_at with its id.
  end_page(json, page.more && last, last ? cursor_text(last->created_at, last->id) : "");
  send_json_text(call, 200, std::move(body));
}

void Service::accept_suggestion(Call& call) { decide_suggestion(call, true); }

void Service::dismiss_suggestion(Call& call) { decide_suggestion(call, false); }

// Accept and dismiss share all checks; only the flag passed to the store differs.
void Service::decide_suggestion(Call& call, bool accept) {
  const Principal& me = require_user(call);
  const std::string& id = call.params.at(0);
  // An empty or over-long id becomes not_found without a store call.
  Resolution r = id.empty() || id.size() > kMaxId
                     ? Resolution::not_found
                     : store_.sections.resolve_suggestion(Actor{me.user.id, call.ip}, id, accept);
  switch (r) {
    case Resolution::ok: break;
    case Resolution::not_found: throw HttpError{404, "not_found", "Suggestion not found"};
    // A suggestion that was already accepted or dismissed answers 409 rather than being decided
    // again.
    case Resolution::decided:
      throw HttpError{409, "suggestion_decided", "This suggestion has already been reviewed."};
  }
  send_json(call, 200, {{"success", true}});
}

void Service::changes(Call& call) {
  const Principal& me = require_user(call);
  // The cursor's minor part must be numeric here, as it holds a change's position within its
  // version.
  auto r = store_.sections.changes(id_param(call, 0), me.user.id, page_cursor(call, true), kChangesPage + 1);
  if (r.outcome != Outcome::ok) outcome_error(r.outcome);
  bool more = r.value.size() > kChangesPage;  // one more than a page tells whether another follows
  if (more) r.value.pop_back();
  constexpr size_t kItemBytes = 300;
  std::string body;
  body.reserve(48 + r.value.size() * kItemBytes);
  JsonWriter json(body);
  json.raw(R"({"changes":[)");
  for (size_t i = 0; i < r.value.size(); ++i) {
    const Change& c = r.value[i];
    json.raw(i ? R"(,{"createdAt":)" : R"({"createdAt":)").string(micros_text(c.created_at));
    json.raw(R"(,"editorEmail":)").string(c.editor_email);
    json.raw(R"(,"editorId":)").string(c.editor_id);
    json.raw(R"(,"editorName":)").string(c.editor_name);
    json.raw(R"(,"fieldPath":)").string(c.field_path);
    json.raw(R"(,"id":)").string(c.id);
    json.raw(R"(,"reverted":)").raw(c.reverted ? "true" : "false").raw("}");
  }
  // The cursor pairs the last change's version with its position, for example version 12 and
  // position 3 give "12.3".
  end_page(json, more, more ? cursor_text(r.value.back().version, std::to_string(r.value.back().position)) : "");
  send_json_text(call, 200, std::move(body));
}

void Service::revert(Call& call) {
  const Principal& me = require_user(call);
  const std::string& id = id_param(call, 0);
  // The second path parameter names the editor whose changes are reverted.
  const std::string& editor = call.params.at(1);
  if (editor.empty() || editor.size() > kMaxId) throw HttpError{404, "not_found", "Editor not found"};
  auto r = store_.sections.revert(Actor{me.user.id, call.ip}, id, editor);
  // gone means the version before these changes is no longer kept, so there is nothing to go back
  // to.
  if (r.outcome == Outcome::gone)
    throw HttpError{409, "revert_unavailable", "The version before these changes is no longer kept"};
  if (r.outcome != Outcome::ok) outcome_error(r.outcome);
  // The answer carries what the store returned as changesReverted.
  send_json(call, 200, {{"changesReverted", r.value}});
}

void Service::activity(Call& call) {
  const Principal& me = require_user(call);
  Json list = Json::array();
  // At most kActivityLimit items are returned, in the order the store gives them.
  for (const ActivityItem& a : store_.activity.activity(me.user.id, kActivityLimit)) {
    list.push_back({{"id", a.id},
                    {"eventType", a.event_type},
                    {"metadata", a.metadata},
                    {"ipAddress", a.ip_address ? Json(*a.ip_address) : Json(nullptr)},
                    {"createdAt", micros_text(a.created_at)}});
  }
  send_json(call, 200, {{"activities", list}});
}

}  // namespace orvanel::backend
