#include "section_store.h"

#include <algorithm>
#include <tuple>

#include "common/uuid.h"

namespace orvanel::backend {
namespace {

std::string email_of(Sql& sql, const std::string& user_id) {
  return sql.query("SELECT email FROM users WHERE id = $1", {user_id}).at(0).text(0);
}

// An account's name as lists show it: first and last name, either alone when the other is empty.
constexpr const char* kDisplayName =
    "CASE WHEN u.first_name = '' THEN u.last_name WHEN u.last_name = '' THEN u.first_name "
    "ELSE u.first_name || ' ' || u.last_name END";

SectionRole role_from(const std::optional<std::string>& role) {
  if (!role) return SectionRole::none;
  if (*role == "editor") return SectionRole::editor;
  if (*role == "suggester") return SectionRole::suggester;
  return SectionRole::viewer;
}

// Every open share of the name that the upload's key must reach gets the key the upload brings for it and moves
// onto the current section. Shares follow the name: of one recipient's open shares (made on several copies)
// the standing one counts, and the others go. It needs the key with a new key, else when it is on an older
// copy. False, changing nothing, unless the upload brings keys for exactly those: no recipient may be left
// behind.
bool rekey_shares(Sql& sql, const std::string& owner_id, const std::string& current, const SectionUpload& upload) {
  auto open = sql.query(
      std::string("SELECT sh.id, sh.recipient_id, sh.section_id FROM shares sh JOIN sections s ON s.id = sh.section_id "
                  "WHERE s.owner_id = $1 AND s.section_name = $2 AND sh.revoked = 0 ORDER BY sh.recipient_id, ") +
          kStandingShareOrder,
      {owner_id, upload.section_name});
  std::vector<const Row*> moving, dropped;
  for (size_t i = 0; i < open.size(); ++i) {
    const Row& r = open[i];
    if (i > 0 && open[i - 1].text(1) == r.text(1)) dropped.push_back(&r);
    else if (upload.new_key || r.text(2) != current) moving.push_back(&r);
  }
  size_t matched = 0;
  for (const Row* r : moving) matched += upload.share_keys.count(r->text(0));
  if (matched != moving.size() || matched != upload.share_keys.size()) return false;
  for (const Row* r : dropped) sql.query("DELETE FROM shares WHERE id = $1", {r->text(0)});
  for (const Row* r : moving) {
    sql.query("UPDATE shares SET section_id = $2, encrypted_dek = $3 WHERE id = $1 AND revoked = 0",
              {r->text(0), current, upload.share_keys.at(r->text(0))});
  }
  return true;
}

// Writes the change records of one version, each keeping the editor's e-mail and name as they are now, for the
// owner's history; answers the bytes they count. They go in statements of 64, 32, ... 1 rows, so that a
// version's hundreds of records take few statements and few statement texts.
int64_t record_changes(Sql& sql, const std::string& section_id, const std::string& editor_id, int64_t version,
                       const std::vector<std::string>& fields, int64_t now) {
  auto editor = sql.query(std::string("SELECT u.email, ") + kDisplayName + " FROM users u WHERE u.id = $1", {editor_id});
  if (editor.empty()) throw DbError::gone("the account was deleted meanwhile");
  int64_t bytes = 0;
  for (size_t done = 0; done < fields.size();) {
    size_t rows = 64;
    while (rows > fields.size() - done) rows /= 2;
    std::string statement =
        "INSERT INTO section_changes (id, section_id, editor_id, editor_email, editor_name, version, position, "
        "field_path, created_at, reverted) VALUES ";
    Params params;
    params.reserve(rows * 9);
    for (size_t i = done; i < done + rows; ++i) {
      size_t at = params.size();
      statement += (i == done ? "(" : ", (");
      for (size_t column = 1; column <= 9; ++column) statement += "$" + std::to_string(at + column) + ", ";
      statement += "0)";
      params.insert(params.end(), {new_uuid_v4(), section_id, editor_id, editor[0].text(0), editor[0].text(1), version,
                                   static_cast<int64_t>(i), fields[i], now});
    }
    for (const Row& r : sql.query(statement + " RETURNING " + kChangeBytes, params)) bytes += r.integer(0);
    done += rows;
  }
  return bytes;
}

}  // namespace

Outcome SectionStore::allow(SectionRole role, std::initializer_list<SectionRole> allowed) {
  if (role == SectionRole::none) return Outcome::not_found;
  for (SectionRole r : allowed)
    if (r == role) return Outcome::ok;
  return Outcome::forbidden;
}

void SectionStore::insert_version(Sql& sql, Ledger& ledger, const std::string& section_id, int64_t version,
                                  const std::string& data, const std::string& nonce,
                                  const std::optional<std::string>& editor_id, int64_t now, VersionKind kind) {
  sql.query(
      "INSERT INTO section_versions (section_id, version, encrypted_data, nonce, editor_id, created_at, is_revert) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7)",
      {section_id, version, data, nonce, editor_id ? Param{*editor_id} : Param{nullptr}, now,
       int64_t{kind == VersionKind::revert}});
  ledger.add(editor_id, static_cast<int64_t>(data.size() + nonce.size()));
}

// What others did to an owner's section also goes into the owner's history, naming who did it but not from
// which address.
void SectionStore::write_owner_event(Sql& sql, const Actor& actor, const std::string& owner_id, std::string_view event_type,
                                     const std::string& section_name, int64_t now) {
  if (owner_id == actor.user_id) return;
  write_event(sql, Actor{owner_id, ""}, event_type,
              {{"sectionName", section_name}, {"email", email_of(sql, actor.user_id)}}, now);
}

SectionMeta SectionStore::create_section(Sql& sql, Ledger& ledger, const Actor& actor, const SectionUpload& upload,
                                         int64_t now) {
  std::string id = new_uuid_v4();
  sql.query(
      "INSERT INTO sections (id, owner_id, section_name, version, created_at, updated_at, is_current) "
      "VALUES ($1, $2, $3, 1, $4, $4, 1)",
      {id, actor.user_id, upload.section_name, now});
  insert_version(sql, ledger, id, 1, upload.encrypted_data, upload.nonce, std::nullopt, now);
  return {id, upload.section_name, 1, now, now};
}

void SectionStore::prune_versions(Sql& sql, Ledger& ledger, const std::string& section_id, int64_t version) {
  const Params older = {section_id, version - kKeptOlderVersions};
  ledger.give_back(sql.query(
      "DELETE FROM section_versions WHERE section_id = $1 AND version < $2 RETURNING editor_id, " +
          std::string(kContentBytes),
      older));
  ledger.give_back(sql.query(
      "DELETE FROM section_changes WHERE section_id = $1 AND version < $2 RETURNING editor_id, " + kChangeBytes, older));
  // A decided suggestion holds nothing but its decision, which the version it was made on no longer needs.
  sql.query("DELETE FROM suggestions WHERE section_id = $1 AND base_version < $2 AND state <> 'pending'", older);
}

void SectionStore::prune_older_copies(Sql& sql, Ledger& ledger, const std::string& owner_id, const std::string& name,
                                      const std::string& current) {
  const Params copy = {owner_id, name, current};
  // One section of a name is current (a unique index holds it): the one uploads go to.
  sql.query("UPDATE sections SET is_current = 0 WHERE owner_id = $1 AND section_name = $2 AND id <> $3 AND is_current = 1",
            copy);
  sql.query("UPDATE sections SET is_current = 1 WHERE id = $1 AND is_current = 0", {current});
  sql.query(
      "UPDATE shares SET section_id = $3 WHERE revoked = 1 AND section_id IN ("
      "  SELECT id FROM sections WHERE owner_id = $1 AND section_name = $2 AND id <> $3)",
      copy);
  const std::string gone =
      "SELECT id FROM sections s WHERE s.owner_id = $1 AND s.section_name = $2 AND s.id <> $3 AND NOT EXISTS ("
      "  SELECT 1 FROM suggestions g WHERE g.section_id = s.id AND g.state = 'pending')";
  ledger.give_back(sql.query("DELETE FROM section_versions WHERE section_id IN (" + gone + ") RETURNING editor_id, " +
                                 std::string(kContentBytes),
                             copy));
  ledger.give_back(
      sql.query("DELETE FROM section_changes WHERE section_id IN (" + gone + ") RETURNING editor_id, " + kChangeBytes,
                copy));
  sql.query("DELETE FROM sections WHERE id IN (" + gone + ")", copy);  // with their decided suggestions
}

Outcomes<SectionMeta> SectionStore::upload_section(const Actor& actor, const SectionUpload& upload) {
  Outcomes<SectionMeta> result;
  int64_t t = now();
  struct ShareKeysMismatch {};
  bool creating = false;
  const auto attempt = [&] {
    db_.transact(Access::write, [&](Sql& sql) {
      // The newest copy of the name is the section; older ones are copies from before uploads were versions.
      auto copies = sql.query(
          "SELECT id FROM sections WHERE owner_id = $1 AND section_name = $2 "
          "ORDER BY updated_at DESC, created_at DESC, id DESC LIMIT 2",
          {actor.user_id, upload.section_name});
      if (copies.empty()) {
        if (!upload.share_keys.empty() || upload.section_id) {
          result.outcome = Outcome::conflict;
          return;
        }
        creating = true;
        Ledger ledger(actor.user_id);
        result.value = create_section(sql, ledger, actor, upload, t);
        ledger.settle(sql, storage_limit_);
        write_event(sql, actor, "section_create", {{"sectionName", upload.section_name}}, t);
        return;
      }
      const std::string current = copies[0].text(0);
      if (upload.section_id && *upload.section_id != current) {
        result.outcome = Outcome::conflict;
        return;
      }
      // The version bump locks the row first, so that a revoke at the same time is seen by the key check.
      // A retired key takes no more versions: the revoked recipient holds it.
      auto bumped = sql.query(
          "UPDATE sections SET version = version + 1, updated_at = $2, "
          "key_version = CASE WHEN $3 = 1 THEN version + 1 ELSE key_version END, "
          "key_retired = CASE WHEN $3 = 1 THEN 0 ELSE key_retired END "
          "WHERE id = $1 AND (key_retired = 0 OR $3 = 1) AND ($4 = 1 OR key_version = $5) "
          "RETURNING version, created_at",
          {current, t, int64_t{upload.new_key}, int64_t{upload.new_key || !upload.key_version},
           upload.key_version.value_or(0)});
      if (bumped.empty()) {
        result.outcome = Outcome::conflict;
        return;
      }
      int64_t version = bumped[0].integer(0);
      if (!rekey_shares(sql, actor.user_id, current, upload)) throw ShareKeysMismatch{};
      Ledger ledger(actor.user_id);
      insert_version(sql, ledger, current, version, upload.encrypted_data, upload.nonce, std::nullopt, t);
      prune_versions(sql, ledger, current, version);
      if (copies.size() > 1) prune_older_copies(sql, ledger, actor.user_id, upload.section_name, current);
      ledger.settle(sql, storage_limit_);
      write_event(sql, actor, "section_update", {{"sectionName", upload.section_name}}, t);
      result.value = {current, upload.section_name, version, bumped[0].integer(1), t};
    });
  };
  try {
    try {
      attempt();
    } catch (const DbError& e) {
      // Another first upload of the name made the section meanwhile (one computer of the owner racing another):
      // this one is its next version.
      if (!e.conflict || !creating) throw;
      result = {};
      attempt();
    }
  } catch (const ShareKeysMismatch&) {
    result.outcome = Outcome::conflict;  // nothing of the upload stays
  }
  return result;
}

std::optional<SectionStore::Listing> SectionStore::latest_sections(const std::string& access_hash) {
  std::optional<Listing> out;
  int64_t t = now();
  db_.transact(Access::read, [&](Sql& sql) {
    // Older copies of a name (uploads made each its own copy once) stay while a suggestion on them awaits
    // review, which the name's count includes; only the newest is listed, found by one probe of the index per
    // copy (as a NOT EXISTS, PostgreSQL's generic plan read every account's sections into a hash).
    // The session names the owner; a session cannot outlive its user, so the user's row is not read.
    constexpr std::string_view statement =
        "SELECT s.user_id, x.id, x.section_name, x.version, x.created_at, x.updated_at, "
        "(SELECT COUNT(*) FROM sections c JOIN suggestions g ON g.section_id = c.id AND g.state = 'pending' "
        " WHERE c.owner_id = x.owner_id AND c.section_name = x.section_name), x.key_retired, x.key_version "
        "FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
        "LEFT JOIN sections x ON x.owner_id = s.user_id AND x.id = ("
        "  SELECT n.id FROM sections n WHERE n.owner_id = x.owner_id AND n.section_name = x.section_name"
        "  ORDER BY n.updated_at DESC, n.created_at DESC, n.id DESC LIMIT 1) "
        "WHERE a.token_hash = $1 AND a.expires_at > $2 AND s.refresh_expires_at > $2";
    auto rows = sql.query(statement, {access_hash, t});
    if (rows.empty()) return;
    out = Listing{rows[0].text(0), {}};
    out->sections.reserve(rows.size());
    for (const Row& r : rows) {
      if (r.is_null(1)) continue;  // no sections
      out->sections.push_back(
          {r.text(1), r.text(2), r.integer(3), r.integer(4), r.integer(5), r.integer(6), r.integer(7) != 0,
           r.integer(8)});
    }
  });
  // Ordered here rather than by the statement: on PostgreSQL a sort step cost the listing more than its lookups,
  // and ids compare byte by byte on both engines.
  if (out) {
    std::ranges::sort(out->sections, {},
                      [](const SectionMeta& m) { return std::tie(m.updated_at, m.created_at, m.id); });
  }
  return out;
}

SectionRole SectionStore::role_in(Sql& sql, const std::string& section_id, const std::string& user_id) {
  auto rows = sql.query(
      "SELECT s.owner_id, (SELECT role FROM shares WHERE section_id = s.id AND recipient_id = $2 AND revoked = 0) "
      "FROM sections s WHERE s.id = $1",
      {section_id, user_id});
  if (rows.empty()) return SectionRole::none;
  if (rows[0].text(0) == user_id) return SectionRole::owner;
  return role_from(rows[0].optional_text(1));
}

SectionRole SectionStore::role_of(const std::string& section_id, const std::string& user_id) {
  SectionRole role = SectionRole::none;
  db_.transact(Access::read, [&](Sql& sql) { role = role_in(sql, section_id, user_id); });
  return role;
}

std::optional<SectionContent> SectionStore::section(const std::string& section_id, const std::string& user_id) {
  std::optional<SectionContent> out;
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT s.id, s.section_name, s.version, s.created_at, s.updated_at, v.encrypted_data, v.nonce "
        "FROM sections s JOIN section_versions v ON v.section_id = s.id AND v.version = s.version "
        "WHERE s.id = $1 AND (s.owner_id = $2 OR EXISTS ("
        "  SELECT 1 FROM shares WHERE section_id = s.id AND recipient_id = $2 AND revoked = 0))",
        {section_id, user_id});
    if (rows.empty()) return;
    const Row& r = rows[0];
    out = SectionContent{{r.text(0), r.text(1), r.integer(2), r.integer(3), r.integer(4)}, r.text(5), r.text(6)};
  });
  return out;
}

Outcomes<SectionMeta> SectionStore::update_section(const Actor& actor, const std::string& section_id,
                                                   const std::string& data, const std::string& nonce,
                                                   const std::vector<std::string>& changed_fields) {
  Outcomes<SectionMeta> result;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, actor.user_id), {SectionRole::editor});
    if (result.outcome != Outcome::ok) return;
    // The version bump locks the row, so concurrent editors get consecutive versions. A retired key is held by
    // someone revoked: nothing is sealed under it until the owner's upload brings the new one.
    auto rows = sql.query(
        "UPDATE sections SET version = version + 1, updated_at = $2 WHERE id = $1 AND key_retired = 0 "
        "RETURNING id, section_name, version, created_at, updated_at, owner_id",
        {section_id, t});
    if (rows.empty()) {  // retired, or deleted with its owner's account since the role was read
      bool exists = !sql.query("SELECT 1 FROM sections WHERE id = $1", {section_id}).empty();
      result.outcome = exists ? Outcome::conflict : Outcome::not_found;
      return;
    }
    const Row& r = rows[0];
    result.value = {r.text(0), r.text(1), r.integer(2), r.integer(3), r.integer(4)};
    int64_t version = result.value.version;
    const std::string& owner = r.text(5);
    Ledger ledger(owner);
    insert_version(sql, ledger, section_id, version, data, nonce, actor.user_id, t);
    ledger.add(actor.user_id, record_changes(sql, section_id, actor.user_id, version, changed_fields, t));
    prune_versions(sql, ledger, section_id, version);
    ledger.settle(sql, storage_limit_);
    write_event(sql, actor, "section_update", {{"sectionName", result.value.section_name}, {"email", email_of(sql, owner)}},
                t);
    write_owner_event(sql, actor, owner, "section_update", result.value.section_name, t);
  });
  return result;
}

Outcomes<std::vector<Change>> SectionStore::changes(const std::string& section_id, const std::string& user_id,
                                                    const std::optional<PageKey>& after, size_t limit) {
  Outcomes<std::vector<Change>> result;
  db_.transact(Access::read, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, user_id),
                           {SectionRole::owner, SectionRole::viewer, SectionRole::suggester, SectionRole::editor});
    if (result.outcome != Outcome::ok) return;
    // Without a key the page starts at the newest: past every version there is.
    int64_t version = after ? after->major : std::numeric_limits<int64_t>::max();
    int64_t position = after ? std::stoll(after->minor) : 0;
    auto rows = sql.query(
        "SELECT id, editor_id, editor_email, editor_name, field_path, created_at, reverted, version, position "
        "FROM section_changes WHERE section_id = $1 AND (version, position) < ($2, $3) "
        "ORDER BY version DESC, position DESC LIMIT $4",
        {section_id, version, position, static_cast<int64_t>(limit)});
    result.value.reserve(rows.size());
    for (const Row& r : rows)
      result.value.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.integer(5), r.integer(6) != 0,
                              r.integer(7), r.integer(8)});
  });
  return result;
}

Outcomes<int64_t> SectionStore::revert(const Actor& actor, const std::string& section_id, const std::string& editor_id) {
  Outcomes<int64_t> result;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, actor.user_id), {SectionRole::owner, SectionRole::editor});
    if (result.outcome != Outcome::ok) return;
    auto owner = sql.query("UPDATE sections SET version = version WHERE id = $1 RETURNING owner_id",
                           {section_id});  // row lock for the check below
    // The editor's work is every version they wrote that no revert undid, whether or not it listed changes.
    auto mine = sql.query(
        "SELECT MIN(version), COUNT(*) FROM section_versions WHERE section_id = $1 AND editor_id = $2 "
        "AND reverted = 0 AND is_revert = 0",
        {section_id, editor_id});
    if (mine.at(0).integer(1) == 0) return;  // nothing left to revert: 0 changes
    int64_t first = mine[0].integer(0);
    // Going back to before `first` would throw away any later version of someone else that still stands.
    // Reverts only bring back what stood before, so they are no one's work of their own.
    auto later = sql.query(
        "SELECT COUNT(*) FROM section_versions WHERE section_id = $1 AND version > $3 AND reverted = 0 "
        "AND is_revert = 0 AND (editor_id IS NULL OR editor_id <> $2)",
        {section_id, editor_id, first});
    if (later.at(0).integer(0) > 0) {
      result.outcome = Outcome::conflict;
      return;
    }
    auto before = sql.query("SELECT encrypted_data, nonce FROM section_versions WHERE section_id = $1 AND version = $2",
                            {section_id, first - 1});
    if (before.empty()) {  // pruned: what the editor's work replaced cannot be brought back
      result.outcome = Outcome::gone;
      return;
    }
    auto bumped = sql.query(
        "UPDATE sections SET version = version + 1, updated_at = $2 WHERE id = $1 RETURNING version, section_name",
        {section_id, t});
    sql.query("UPDATE section_versions SET reverted = 1 WHERE section_id = $1 AND editor_id = $2 AND version >= $3 "
              "AND is_revert = 0",
              {section_id, editor_id, first});
    Ledger ledger(owner.at(0).text(0));
    insert_version(sql, ledger, section_id, bumped.at(0).integer(0), before[0].text(0), before[0].text(1), actor.user_id,
                   t, VersionKind::revert);
    prune_versions(sql, ledger, section_id, bumped[0].integer(0));
    ledger.settle(sql, storage_limit_);
    // The e-mail comes from the change records where there are any: the editor's account may be gone.
    auto editor = sql.query(
        "SELECT editor_email FROM section_changes WHERE section_id = $1 AND editor_id = $2 "
        "UNION ALL SELECT email FROM users WHERE id = $2 LIMIT 1",
        {section_id, editor_id});
    sql.query("UPDATE section_changes SET reverted = 1 WHERE section_id = $1 AND editor_id = $2 AND reverted = 0",
              {section_id, editor_id});
    result.value = sql.changes();
    const std::string& section_name = bumped[0].text(1);
    nlohmann::json meta = {{"sectionName", section_name}};
    if (!editor.empty()) meta["email"] = editor[0].text(0);
    write_event(sql, actor, "editor_changes_reverted", meta, t);
    write_owner_event(sql, actor, owner.at(0).text(0), "editor_changes_reverted", section_name, t);
  });
  return result;
}

}  // namespace orvanel::backend
