#pragma once
// Sections: each owner's encrypted sections with their kept versions, the shares that give others a role in
// them (with the data key wrapped for each recipient), the suggestions made on them and the changes editors
// made, and the bound on the bytes one account stores.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "activity_log.h"
#include "outcome.h"
#include "storage_count.h"
#include "store_part.h"

namespace orvanel::backend {

struct SectionMeta {
  std::string id, section_name;
  int64_t version = 0, created_at = 0, updated_at = 0;
  int64_t pending_suggestions = 0;  // filled only in the owner's own listing
  bool new_key_needed = false;       // likewise: a revoke retired the data key, the next upload brings a new one
  int64_t key_version = 1;           // likewise: the first version sealed under the current data key
};

// An owner's upload of a section name. The first makes the section; each later one is its next version, sealed
// under the kept data key, or under a new one with `new_key`. `share_keys` (share id to the recipient's wrapped
// key) must name every open share that needs the key of this upload: all of the name's with a new key, else those
// still on an older copy of the name, which move onto the current one. `section_id`, when given, is the
// section the uploader takes to be the name's, and `key_version` the first version of the key it seals under:
// the upload is refused when either is not so (another computer of the owner may have brought a new key).
struct SectionUpload {
  std::string section_name, encrypted_data, nonce;
  std::optional<std::string> section_id;
  std::optional<int64_t> key_version;
  bool new_key = false;
  std::map<std::string, std::string> share_keys;
};

// Older versions of a section kept beside the current one; the oldest go at each new version.
constexpr int64_t kKeptOlderVersions = 20;

struct SectionContent {
  SectionMeta meta;
  std::string encrypted_data, nonce;
};

// A section shared with the caller as its listing names it; the content is fetched when it is opened.
struct SharedSection {
  std::string share_id, section_id, section_name, owner_email, role;
  int64_t version = 0;
  std::string encrypted_dek;
  int64_t created_at = 0;  // of the share: the listing's order
};

struct OutgoingShare {
  std::string recipient_email, share_id, section_id, section_name, role;
  bool revoked = false;
  int64_t created_at = 0;
};

struct Change {
  std::string id, editor_id, editor_email, editor_name, field_path;
  int64_t created_at = 0;
  bool reverted = false;
  int64_t version = 0, position = 0;  // the listing's order
};

// Where the next page of a listing starts: after the item with this key, in the listing's order.
struct PageKey {
  int64_t major = 0;
  std::string minor;
};

struct Suggestion {
  std::string id, suggester_email, suggester_name, encrypted_data, nonce;
  int64_t base_version = 0, created_at = 0;
  std::string section_id;  // the copy it was made on
};

// Of one recipient's shares of a name, the one that stands for them: an open one before an ended one, on the
// newest copy, the newest; in columns of `shares sh` and `sections s`. outgoing_shares orders its rows the
// same way itself.
inline constexpr const char* kStandingShareOrder =
    "sh.revoked, s.updated_at DESC, s.created_at DESC, s.id DESC, sh.created_at DESC, sh.id DESC";

// A version suggestions were made on, while it is still kept: once per page however many were made on it.
struct SuggestionBase {
  std::string section_id;
  int64_t version = 0;
  std::string encrypted_data, nonce;
};

struct SuggestionPage {
  std::vector<Suggestion> suggestions;
  std::vector<SuggestionBase> bases;
  bool more = false;  // the listing goes on after the last one
};

// Pending suggestions one suggester may have on one section at a time.
constexpr int64_t kMaxPendingSuggestions = 20;

// What the caller may do with a section: `none` also when the section does not exist, so that a stranger
// cannot tell the two apart.
enum class SectionRole { none, owner, viewer, suggester, editor };

// How an owner's decision on a suggestion ended.
enum class Resolution { ok, not_found, decided };

class SectionStore : StorePart {
 public:
  SectionStore(Database& db, Clock clock) : StorePart(db, std::move(clock)) {}

  // The section content (versions of its sections, its suggestions) one account may store.
  void limit_storage(int64_t bytes) { storage_limit_ = bytes; }

  // `conflict` when the upload's keys do not match the name's open shares, or a revoke since the last
  // upload wants a new key.
  Outcomes<SectionMeta> upload_section(const Actor& actor, const SectionUpload& upload);
  // The newest copy of each of the caller's section names, with the caller's id, in one statement; nothing when
  // the access token is not valid.
  struct Listing {
    std::string user_id;
    std::vector<SectionMeta> sections;
  };
  std::optional<Listing> latest_sections(const std::string& access_hash);
  SectionRole role_of(const std::string& section_id, const std::string& user_id);
  std::optional<SectionContent> section(const std::string& section_id, const std::string& user_id);
  struct ShareItem {
    std::string section_id, encrypted_dek;
  };
  Outcome share(const Actor& actor, const std::string& recipient_id, const std::string& recipient_email,
                const std::string& role, const std::vector<ShareItem>& items);
  // The open shares with the user in the order they were made, at most `limit` after `after`.
  std::vector<SharedSection> shared_with(const std::string& user_id, const std::optional<PageKey>& after, size_t limit);
  // The recipient ends a share made with them: gone for both sides. `not_found` unless it is theirs and open.
  Outcome decline_share(const std::string& recipient_id, const std::string& share_id);
  // One entry per recipient and name: the standing share.
  std::vector<OutgoingShare> outgoing_shares(const std::string& owner_id);
  // Ends the recipient's open shares of the share's name on every copy of it.
  Outcome revoke_share(const Actor& actor, const std::string& share_id, const std::optional<std::string>& reason);
  Outcomes<SectionMeta> update_section(const Actor& actor, const std::string& section_id, const std::string& data,
                                       const std::string& nonce, const std::vector<std::string>& changed_fields);
  Outcomes<std::string> suggest(const Actor& actor, const std::string& section_id, const std::string& data,
                                const std::string& nonce);
  // The pending suggestions made on any copy of a section's name, newest first, with the versions they were made
  // on; only for its owner. A page holds at most `limit` after `after` (the previous page's last one's time and
  // id), and stops early once its content passes `max_bytes`.
  Outcomes<SuggestionPage> pending_suggestions(const std::string& section_id, const std::string& owner_id,
                                               const std::optional<PageKey>& after, size_t limit, int64_t max_bytes);
  // A decision only: the owner's next upload carries what they accepted, which may be part of the suggestion.
  Resolution resolve_suggestion(const Actor& actor, const std::string& suggestion_id, bool accept);
  // A section's recorded changes newest first, at most `limit` after `after` (the version and position of the
  // previous page's last one).
  Outcomes<std::vector<Change>> changes(const std::string& section_id, const std::string& user_id,
                                        const std::optional<PageKey>& after, size_t limit);
  Outcomes<int64_t> revert(const Actor& actor, const std::string& section_id, const std::string& editor_id);

 private:
  enum class VersionKind { edit, revert };
  // Every version's ciphertext is kept; the section row points at the current one. Its bytes count against
  // the account that wrote it: `editor_id`, else the section's owner.
  void insert_version(Sql& sql, Ledger& ledger, const std::string& section_id, int64_t version,
                      const std::string& data, const std::string& nonce, const std::optional<std::string>& editor_id,
                      int64_t now, VersionKind kind = VersionKind::edit);
  SectionMeta create_section(Sql& sql, Ledger& ledger, const Actor& actor, const SectionUpload& upload, int64_t now);
  // Of the section's versions the newest kKeptOlderVersions before `version` stay, with their change records;
  // decided suggestions go with the version they were made on. Whoever was charged for what went gets it back.
  void prune_versions(Sql& sql, Ledger& ledger, const std::string& section_id, int64_t version);
  // Ended shares of the name's older copies move to the current section, for the owner's list; the older
  // copies go once no suggestion on them awaits review.
  void prune_older_copies(Sql& sql, Ledger& ledger, const std::string& owner_id, const std::string& name,
                          const std::string& current);
  SectionRole role_in(Sql& sql, const std::string& section_id, const std::string& user_id);
  // Access for one section: `ok` for a role among `allowed`; `not_found` for none, also for an unknown section.
  static Outcome allow(SectionRole role, std::initializer_list<SectionRole> allowed);
  void write_owner_event(Sql& sql, const Actor& actor, const std::string& owner_id, std::string_view event_type,
                         const std::string& section_name, int64_t now);

  int64_t storage_limit_ = std::numeric_limits<int64_t>::max();
};

}  // namespace orvanel::backend
