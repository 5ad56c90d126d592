#pragma once
// The service's data: accounts, sessions, sections with their versions, shares, changes, suggestions,
// activity, sign-in states and rate-limit counters. Everything a second backend process must see lives here.
#include <nlohmann/json.hpp>

#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/time.h"
#include "db.h"

namespace orvanel::backend {

struct User {
  std::string id, email, first_name, last_name;
  std::optional<std::string> public_key;
  std::optional<std::string> password_hash;
};

// Who performs an action, for the activity log.
struct Actor {
  std::string user_id;
  std::string ip;
};

struct Principal {
  User user;
  std::string session_id;
};

struct ProviderIdentity {
  std::string provider, issuer, subject, email, first_name, last_name;
};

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

// Older versions of a section kept beside the current one; the oldest go at each upload.
constexpr int64_t kKeptOlderVersions = 20;

struct SectionContent {
  SectionMeta meta;
  std::string encrypted_data, nonce;
};

struct SharedSection {
  std::string section_id, section_name, owner_email, role;
  int64_t version = 0;
  std::string encrypted_data, nonce, encrypted_dek;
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
};

struct Suggestion {
  std::string id, suggester_email, suggester_name, encrypted_data, nonce;
  int64_t base_version = 0, created_at = 0;
  std::string section_id;  // the copy it was made on
  // The version it was made on, while that is still kept.
  std::optional<std::string> base_data, base_nonce;
};

struct ActivityItem {
  std::string id, event_type;
  nlohmann::json metadata;
  std::optional<std::string> ip_address;
  int64_t created_at = 0;
};

struct OAuthState {
  std::string provider, nonce, code_verifier;
  std::optional<std::string> source, client_state;
  int64_t expires_at = 0;
};

// What the caller may do with a section: `none` also when the section does not exist, so that a stranger
// cannot tell the two apart.
enum class SectionRole { none, owner, viewer, suggester, editor };

enum class Outcome { ok, not_found, forbidden, conflict, invalid };

// How an owner's decision on a suggestion ended.
enum class Resolution { ok, not_found, decided };

// A write that would take an account past its storage bound; nothing of the write is kept.
struct StorageLimitReached : std::runtime_error {
  StorageLimitReached() : std::runtime_error("the account's storage bound is reached") {}
};

template <typename T>
struct Outcomes {
  Outcome outcome = Outcome::ok;
  T value{};
};

// Lower-cases ASCII letters: e-mail addresses compare without regard to case.
std::string email_key(std::string_view email);

// "First Last", or whichever of the two there is.
std::string full_name(const std::string& first, const std::string& last);

class Store {
 public:
  Store(Database& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

  Database& database() { return db_; }
  int64_t now() const;
  // The section content (versions of its sections, its suggestions) one account may store.
  void limit_storage(int64_t bytes) { storage_limit_ = bytes; }

  // Accounts. `create_user` answers nothing when the e-mail address is taken.
  std::optional<User> create_user(const User& user, const Actor& actor);
  std::optional<User> user_by_email(std::string_view email);
  // A provider sign-in: the account linked to the provider's (issuer, subject); else the account of that
  // e-mail if it has neither a password nor a linked identity (made by a provider sign-in before identities
  // were linked), linked now; else a new account, where `may_create`. `conflict` when the e-mail belongs to
  // an account with a password or another identity, `invalid` when a new account would be needed and may not
  // be made.
  Outcomes<User> provider_user(const ProviderIdentity& identity, bool may_create, const std::string& ip);
  void delete_user(const std::string& user_id);
  // Whether the account was made or signed in to from that client address (its activity still shows it).
  bool known_address(const std::string& user_id, const std::string& ip);
  std::vector<User> search_users(std::string_view text, const std::string& caller_id, int limit);
  void record(const Actor& actor, std::string_view event_type, const nlohmann::json& metadata);

  // Sessions: tokens arrive hashed.
  std::string create_session(const std::string& user_id, const std::string& access_hash, int64_t access_expires,
                             const std::string& refresh_hash, int64_t refresh_expires);
  std::optional<Principal> authenticate(const std::string& access_hash);
  // Adds an access token to the session of a live refresh token and slides its expiry.
  bool refresh_session(const std::string& refresh_hash, const std::string& access_hash, int64_t access_expires,
                       int64_t refresh_expires);
  // Ends the session the access token belongs to (expired or not); answers its user.
  std::optional<std::string> end_session(const std::string& access_hash);
  // Ends the session of a refresh token; answers its user.
  std::optional<std::string> end_session_by_refresh(const std::string& refresh_hash);

  // Fixed-window counter; answers the hits in the current window, this one included.
  int64_t hit(const std::string& bucket, int64_t window);
  // Takes back one hit of the current window: for counters of failures, a success is not one.
  void unhit(const std::string& bucket);

  void put_oauth_state(const std::string& state_hash, const OAuthState& state);
  // Single use: the state is gone after this, whatever it held.
  std::optional<OAuthState> take_oauth_state(const std::string& state_hash);

  // Writes to the database; throws DbError when it cannot be reached or written.
  void check_writable();

  // Removes expired sessions (with all their access tokens), sign-in states and counters. An expired access
  // token is kept while its session lives: it authenticates nothing, but still names its session for sign-out.
  void sweep(int64_t longest_window);

  // Sections. `conflict` when the upload's keys do not match the name's open shares, or a revoke since the last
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
  std::vector<SharedSection> shared_with(const std::string& user_id);
  std::vector<OutgoingShare> outgoing_shares(const std::string& owner_id);
  Outcome revoke_share(const Actor& actor, const std::string& share_id, const std::optional<std::string>& reason);
  Outcomes<SectionMeta> update_section(const Actor& actor, const std::string& section_id, const std::string& data,
                                       const std::string& nonce, const std::vector<std::string>& changed_fields);
  Outcomes<std::string> suggest(const Actor& actor, const std::string& section_id, const std::string& data,
                                const std::string& nonce);
  // The pending suggestions made on any copy of a section's name, newest first; only for its owner.
  Outcomes<std::vector<Suggestion>> pending_suggestions(const std::string& section_id, const std::string& owner_id);
  // A decision only: the owner's next upload carries what they accepted, which may be part of the suggestion.
  Resolution resolve_suggestion(const Actor& actor, const std::string& suggestion_id, bool accept);
  Outcomes<std::vector<Change>> changes(const std::string& section_id, const std::string& user_id);
  Outcomes<int64_t> revert(const Actor& actor, const std::string& section_id, const std::string& editor_id);

  std::vector<ActivityItem> activity(const std::string& user_id, int limit);

  // Makes `public_key` the account's key; recorded as `public_key_change`. False when it already was.
  bool set_public_key(const Actor& actor, const std::string& public_key);

 private:
  enum class VersionKind { edit, revert };
  // Every version's ciphertext is kept; the section row points at the current one. Its bytes count against
  // the section owner's storage.
  void insert_version(Sql& sql, const std::string& section_id, int64_t version, const std::string& data,
                      const std::string& nonce, const std::optional<std::string>& editor_id, int64_t now,
                      VersionKind kind = VersionKind::edit);
  // Adds to an account's stored bytes; throws StorageLimitReached past its bound.
  void charge(Sql& sql, const std::string& user_id, int64_t bytes);
  SectionMeta create_section(Sql& sql, const Actor& actor, const SectionUpload& upload, int64_t now);
  // Ended shares of `older_copies` move to the current section, for the owner's list; the older copies go once
  // no suggestion on them awaits review; of the section's versions the newest kKeptOlderVersions before
  // `version` stay. The owner's stored bytes lose what went.
  void prune_older(Sql& sql, const std::string& owner_id, const std::string& name, const std::string& current,
                   int64_t version, bool older_copies);
  void write_event(Sql& sql, const Actor& actor, std::string_view event_type, const nlohmann::json& metadata,
                   int64_t now);
  SectionRole role_in(Sql& sql, const std::string& section_id, const std::string& user_id);
  void write_owner_event(Sql& sql, const Actor& actor, const std::string& owner_id, std::string_view event_type,
                         const std::string& section_name, int64_t now);

  Database& db_;
  Clock clock_;
  int64_t storage_limit_ = std::numeric_limits<int64_t>::max();
};

}  // namespace orvanel::backend
