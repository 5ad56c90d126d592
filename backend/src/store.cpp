#include "store.h"

#include <algorithm>
#include <tuple>

#include "clock.h"
#include "common/uuid.h"

namespace orvanel::backend {
namespace {

User user_from(const Row& r, size_t at = 0) {
  User u;
  u.id = r.text(at);
  u.email = r.text(at + 1);
  u.first_name = r.text(at + 2);
  u.last_name = r.text(at + 3);
  u.public_key = r.optional_text(at + 4);
  return u;
}

std::string email_of(Sql& sql, const std::string& user_id) {
  return sql.query("SELECT email FROM users WHERE id = $1", {user_id}).at(0).text(0);
}

constexpr const char* kUserColumns = "u.id, u.email, u.first_name, u.last_name, u.public_key";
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

// Access for one section: owner, an open share's role, or nothing (also for an unknown section).
Outcome allow(SectionRole role, std::initializer_list<SectionRole> allowed) {
  if (role == SectionRole::none) return Outcome::not_found;
  for (SectionRole r : allowed)
    if (r == role) return Outcome::ok;
  return Outcome::forbidden;
}

// A deletion that frees this much gives the space back at once (SQLite's write-ahead log would keep it).
constexpr int64_t kReclaimAfterBytes = 16 * 1024 * 1024;

std::string like_prefix(std::string_view text) {
  std::string out;
  for (char c : email_key(text)) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// Every open share of the name that the upload's key must reach (all with a new key, else those still on an
// older copy) gets the key the upload brings for it and moves onto the current section. False, changing
// nothing, unless the upload brings keys for exactly those: no recipient may be left behind. Of two open
// shares of one recipient (made on two copies) the one already on the current section, else the newest, stays.
bool rekey_shares(Sql& sql, const std::string& owner_id, const std::string& current, const SectionUpload& upload) {
  auto open = sql.query(
      "SELECT sh.id, sh.recipient_id FROM shares sh JOIN sections s ON s.id = sh.section_id "
      "WHERE s.owner_id = $1 AND s.section_name = $2 AND sh.revoked = 0 AND (sh.section_id <> $3 OR $4 = 1) "
      "ORDER BY CASE WHEN sh.section_id = $3 THEN 0 ELSE 1 END, sh.created_at DESC, sh.id",
      {owner_id, upload.section_name, current, int64_t{upload.new_key}});
  size_t matched = 0;
  for (const Row& r : open) matched += upload.share_keys.count(r.text(0));
  if (matched != open.size() || matched != upload.share_keys.size()) return false;
  for (const Row& r : open) {
    sql.query(
        "UPDATE shares SET section_id = $2, encrypted_dek = $3 WHERE id = $1 AND NOT EXISTS ("
        "  SELECT 1 FROM shares o WHERE o.section_id = $2 AND o.recipient_id = $4 AND o.revoked = 0 AND o.id <> $1)",
        {r.text(0), current, upload.share_keys.at(r.text(0)), r.text(1)});
    if (sql.changes() == 0) sql.query("DELETE FROM shares WHERE id = $1", {r.text(0)});
  }
  return true;
}

}  // namespace

std::string email_key(std::string_view email) {
  std::string out(email);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string full_name(const std::string& first, const std::string& last) {
  if (first.empty() || last.empty()) return first + last;
  return first + " " + last;
}

int64_t Store::now() const { return now_micros(clock_); }

void Store::insert_version(Sql& sql, const std::string& section_id, int64_t version, const std::string& data,
                           const std::string& nonce, const std::optional<std::string>& editor_id, int64_t now,
                           VersionKind kind) {
  sql.query(
      "INSERT INTO section_versions (section_id, version, encrypted_data, nonce, editor_id, created_at, is_revert) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7)",
      {section_id, version, data, nonce, editor_id ? Param{*editor_id} : Param{nullptr}, now,
       int64_t{kind == VersionKind::revert}});
  auto owner = sql.query("SELECT owner_id FROM sections WHERE id = $1", {section_id});
  charge(sql, owner.at(0).text(0), static_cast<int64_t>(data.size() + nonce.size()));
}

void Store::charge(Sql& sql, const std::string& user_id, int64_t bytes) {
  auto rows = sql.query("UPDATE users SET stored_bytes = stored_bytes + $2 WHERE id = $1 RETURNING stored_bytes",
                        {user_id, bytes});
  if (rows.empty()) throw DbError::gone("the account was deleted meanwhile");
  if (rows[0].integer(0) > storage_limit_) throw StorageLimitReached();  // rolls the write back
}

void Store::write_event(Sql& sql, const Actor& actor, std::string_view event_type, const nlohmann::json& metadata,
                        int64_t now) {
  sql.query(
      "INSERT INTO activity (id, user_id, event_type, metadata, ip_address, created_at) "
      "VALUES ($1, $2, $3, $4, $5, $6)",
      {new_uuid_v4(), actor.user_id, std::string(event_type),
       metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
       actor.ip.empty() ? Param{nullptr} : Param{actor.ip}, now});
}

// What others did to an owner's section also goes into the owner's history, naming who did it but not from
// which address.
void Store::write_owner_event(Sql& sql, const Actor& actor, const std::string& owner_id, std::string_view event_type,
                              const std::string& section_name, int64_t now) {
  if (owner_id == actor.user_id) return;
  write_event(sql, Actor{owner_id, ""}, event_type,
              {{"sectionName", section_name}, {"email", email_of(sql, actor.user_id)}}, now);
}

void Store::record(const Actor& actor, std::string_view event_type, const nlohmann::json& metadata) {
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) { write_event(sql, actor, event_type, metadata, t); });
}

std::optional<User> Store::create_user(const User& user, const Actor& actor) {
  std::optional<User> created;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "INSERT INTO users (id, email, email_key, first_name, last_name, public_key, password_hash, created_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (email_key) DO NOTHING RETURNING id",
        {user.id, user.email, email_key(user.email), user.first_name, user.last_name,
         user.public_key ? Param{*user.public_key} : Param{nullptr},
         user.password_hash ? Param{*user.password_hash} : Param{nullptr}, t});
    if (rows.empty()) return;
    write_event(sql, Actor{user.id, actor.ip}, "register", nlohmann::json::object(), t);
    created = user;
  });
  return created;
}

std::optional<User> Store::user_by_email(std::string_view email) {
  std::optional<User> found;
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(std::string("SELECT ") + kUserColumns + ", u.password_hash FROM users u WHERE u.email_key = $1",
                          {email_key(email)});
    if (rows.empty()) return;
    found = user_from(rows[0]);
    found->password_hash = rows[0].optional_text(5);
  });
  return found;
}

Outcomes<User> Store::provider_user(const ProviderIdentity& identity, bool may_create, const std::string& ip) {
  Outcomes<User> result;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto linked = [&] {
      return sql.query(std::string("SELECT ") + kUserColumns +
                           " FROM provider_identities p JOIN users u ON u.id = p.user_id "
                           "WHERE p.issuer = $1 AND p.subject = $2",
                       {identity.issuer, identity.subject});
    };
    auto rows = linked();
    if (rows.empty()) {
      if (may_create) {
        sql.query(
            "INSERT INTO users (id, email, email_key, first_name, last_name, public_key, password_hash, created_at) "
            "VALUES ($1, $2, $3, $4, $5, NULL, NULL, $6) ON CONFLICT (email_key) DO NOTHING",
            {new_uuid_v4(), identity.email, email_key(identity.email), identity.first_name, identity.last_name, t});
      }
      auto account = sql.query("SELECT id, password_hash FROM users WHERE email_key = $1", {email_key(identity.email)});
      if (account.empty()) {
        result.outcome = Outcome::invalid;
        return;
      }
      // Whoever registered the address first holds that account's password: it never gains this identity. Nor
      // does an account some identity already names: the address may since belong to another person there.
      bool claimed = !account[0].is_null(1) ||
                     !sql.query("SELECT 1 FROM provider_identities WHERE user_id = $1", {account[0].text(0)}).empty();
      if (claimed) {
        result.outcome = Outcome::conflict;
        return;
      }
      sql.query(
          "INSERT INTO provider_identities (issuer, subject, user_id, created_at) VALUES ($1, $2, $3, $4) "
          "ON CONFLICT (issuer, subject) DO NOTHING",
          {identity.issuer, identity.subject, account[0].text(0), t});
      rows = linked();
    }
    result.value = user_from(rows.at(0));
    write_event(sql, Actor{result.value.id, ip}, "oauth_login", {{"provider", identity.provider}}, t);
  });
  return result;
}

void Store::delete_user(const std::string& user_id) {
  // Sessions, provider links, sections with their versions, changes and shares, shares received, suggestions
  // and activity all hang off the user by cascading keys. Changes and versions the user wrote in others'
  // sections stay: they are those owners' history.
  int64_t freed = 0;
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query("DELETE FROM users WHERE id = $1 RETURNING stored_bytes", {user_id});
    freed = rows.empty() ? 0 : rows[0].integer(0);
  });
  if (freed >= kReclaimAfterBytes) db_.reclaim();
}

bool Store::known_address(const std::string& user_id, const std::string& ip) {
  bool known = false;
  db_.transact(Access::read, [&](Sql& sql) {
    known = !sql.query("SELECT 1 FROM activity WHERE user_id = $1 AND ip_address = $2 "
                       "AND event_type IN ('register', 'login', 'oauth_login') LIMIT 1",
                       {user_id, ip})
                 .empty();
  });
  return known;
}

std::vector<User> Store::search_users(std::string_view text, const std::string& caller_id, int limit) {
  std::vector<User> users;
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(std::string("SELECT ") + kUserColumns +
                              " FROM users u WHERE u.id <> $1 AND u.public_key IS NOT NULL AND ("
                              "u.email_key LIKE $2 ESCAPE '\\' OR lower(u.first_name) LIKE $2 ESCAPE '\\' OR "
                              "lower(u.last_name) LIKE $2 ESCAPE '\\' OR "
                              "lower(u.first_name || ' ' || u.last_name) LIKE $2 ESCAPE '\\') "
                              "ORDER BY u.email_key LIMIT $3",
                          {caller_id, like_prefix(text), int64_t{limit}});
    for (const Row& r : rows) users.push_back(user_from(r));
  });
  return users;
}

std::string Store::create_session(const std::string& user_id, const std::string& access_hash,
                                  int64_t access_expires, const std::string& refresh_hash,
                                  int64_t refresh_expires) {
  std::string id = new_uuid_v4();
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query(
        "INSERT INTO sessions (id, user_id, refresh_hash, refresh_expires_at, created_at) VALUES ($1, $2, $3, $4, $5)",
        {id, user_id, refresh_hash, refresh_expires, t});
    sql.query("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES ($1, $2, $3)",
              {access_hash, id, access_expires});
  });
  return id;
}

std::optional<Principal> Store::authenticate(const std::string& access_hash) {
  std::optional<Principal> p;
  int64_t t = now();
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(std::string("SELECT ") + kUserColumns +
                              ", s.id FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
                              "JOIN users u ON u.id = s.user_id "
                              "WHERE a.token_hash = $1 AND a.expires_at > $2 AND s.refresh_expires_at > $2",
                          {access_hash, t});
    if (rows.empty()) return;
    p = Principal{user_from(rows[0]), rows[0].text(5)};
  });
  return p;
}

bool Store::refresh_session(const std::string& refresh_hash, const std::string& access_hash, int64_t access_expires,
                            int64_t refresh_expires) {
  bool ok = false;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "UPDATE sessions SET refresh_expires_at = $3 WHERE refresh_hash = $1 AND refresh_expires_at > $2 RETURNING id",
        {refresh_hash, t, refresh_expires});
    if (rows.empty()) return;
    sql.query("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES ($1, $2, $3)",
              {access_hash, rows[0].text(0), access_expires});
    ok = true;
  });
  return ok;
}

std::optional<std::string> Store::end_session(const std::string& access_hash) {
  std::optional<std::string> user;
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "DELETE FROM sessions WHERE id = (SELECT session_id FROM access_tokens WHERE token_hash = $1) "
        "RETURNING user_id",
        {access_hash});
    if (!rows.empty()) user = rows[0].text(0);
  });
  return user;
}

std::optional<std::string> Store::end_session_by_refresh(const std::string& refresh_hash) {
  std::optional<std::string> user;
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query("DELETE FROM sessions WHERE refresh_hash = $1 RETURNING user_id", {refresh_hash});
    if (!rows.empty()) user = rows[0].text(0);
  });
  return user;
}

int64_t Store::hit(const std::string& bucket, int64_t window) {
  int64_t hits = 0;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "INSERT INTO rate_limits (bucket, window_start, hits) VALUES ($1, $2, 1) ON CONFLICT (bucket) DO UPDATE SET "
        "hits = CASE WHEN rate_limits.window_start <= $3 THEN 1 ELSE rate_limits.hits + 1 END, "
        "window_start = CASE WHEN rate_limits.window_start <= $3 THEN $2 ELSE rate_limits.window_start END "
        "RETURNING hits",
        {bucket, t, t - window});
    hits = rows.at(0).integer(0);
  });
  return hits;
}

void Store::unhit(const std::string& bucket) {
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query("UPDATE rate_limits SET hits = hits - 1 WHERE bucket = $1 AND hits > 0", {bucket});
  });
}

void Store::put_oauth_state(const std::string& state_hash, const OAuthState& s) {
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query(
        "INSERT INTO oauth_states (state_hash, provider, nonce, code_verifier, source, client_state, expires_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {state_hash, s.provider, s.nonce, s.code_verifier, s.source ? Param{*s.source} : Param{nullptr},
         s.client_state ? Param{*s.client_state} : Param{nullptr}, s.expires_at});
  });
}

std::optional<OAuthState> Store::take_oauth_state(const std::string& state_hash) {
  std::optional<OAuthState> s;
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "DELETE FROM oauth_states WHERE state_hash = $1 "
        "RETURNING provider, nonce, code_verifier, source, client_state, expires_at",
        {state_hash});
    if (rows.empty()) return;
    const Row& r = rows[0];
    s = OAuthState{r.text(0), r.text(1), r.text(2), r.optional_text(3), r.optional_text(4), r.integer(5)};
  });
  return s;
}

void Store::sweep(int64_t longest_window) {
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query("DELETE FROM sessions WHERE refresh_expires_at <= $1", {t});
    sql.query("DELETE FROM oauth_states WHERE expires_at <= $1", {t});
    sql.query("DELETE FROM rate_limits WHERE window_start <= $1", {t - longest_window});
  });
}

SectionMeta Store::create_section(Sql& sql, const Actor& actor, const SectionUpload& upload, int64_t now) {
  std::string id = new_uuid_v4();
  sql.query(
      "INSERT INTO sections (id, owner_id, section_name, version, created_at, updated_at) "
      "VALUES ($1, $2, $3, 1, $4, $4)",
      {id, actor.user_id, upload.section_name, now});
  insert_version(sql, id, 1, upload.encrypted_data, upload.nonce, std::nullopt, now);
  return {id, upload.section_name, 1, now, now};
}

void Store::prune_older(Sql& sql, const std::string& owner_id, const std::string& name, const std::string& current,
                        int64_t version, bool older_copies) {
  int64_t freed = 0;
  const auto add = [&freed](const Rows& rows) {
    for (const Row& r : rows) freed += r.integer(0);
  };
  add(sql.query("DELETE FROM section_versions WHERE section_id = $1 AND version < $2 "
                "RETURNING LENGTH(encrypted_data) + LENGTH(nonce)",
                {current, version - kKeptOlderVersions}));
  if (older_copies) {
    sql.query(
        "UPDATE shares SET section_id = $3 WHERE revoked = 1 AND section_id IN ("
        "  SELECT id FROM sections WHERE owner_id = $1 AND section_name = $2 AND id <> $3)",
        {owner_id, name, current});
    constexpr std::string_view gone =
        "SELECT id FROM sections s WHERE s.owner_id = $1 AND s.section_name = $2 AND s.id <> $3 AND NOT EXISTS ("
        "  SELECT 1 FROM suggestions g WHERE g.section_id = s.id AND g.state = 'pending')";
    add(sql.query("DELETE FROM section_versions WHERE section_id IN (" + std::string(gone) +
                      ") RETURNING LENGTH(encrypted_data) + LENGTH(nonce)",
                  {owner_id, name, current}));
    sql.query("DELETE FROM sections WHERE id IN (" + std::string(gone) + ")", {owner_id, name, current});
  }
  // What went is no longer stored: the owner's bound counts what is kept.
  if (freed > 0) charge(sql, owner_id, -freed);
}

Outcomes<SectionMeta> Store::upload_section(const Actor& actor, const SectionUpload& upload) {
  Outcomes<SectionMeta> result;
  int64_t t = now();
  struct ShareKeysMismatch {};
  try {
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
        result.value = create_section(sql, actor, upload, t);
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
      insert_version(sql, current, version, upload.encrypted_data, upload.nonce, std::nullopt, t);
      prune_older(sql, actor.user_id, upload.section_name, current, version, copies.size() > 1);
      write_event(sql, actor, "section_update", {{"sectionName", upload.section_name}}, t);
      result.value = {current, upload.section_name, version, bumped[0].integer(1), t};
    });
  } catch (const ShareKeysMismatch&) {
    result.outcome = Outcome::conflict;  // nothing of the upload stays
  }
  return result;
}

std::optional<Store::Listing> Store::latest_sections(const std::string& access_hash) {
  std::optional<Listing> out;
  int64_t t = now();
  db_.transact(Access::read, [&](Sql& sql) {
    // Older copies of a name (uploads made each its own copy once) stay while a suggestion on them awaits
    // review, which the name's count includes; only the newest is listed.
    // The session names the owner; a session cannot outlive its user, so the user's row is not read.
    constexpr std::string_view statement =
        "SELECT s.user_id, x.id, x.section_name, x.version, x.created_at, x.updated_at, "
        "(SELECT COUNT(*) FROM sections c JOIN suggestions g ON g.section_id = c.id AND g.state = 'pending' "
        " WHERE c.owner_id = x.owner_id AND c.section_name = x.section_name), x.key_retired, x.key_version "
        "FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
        "LEFT JOIN sections x ON x.owner_id = s.user_id AND NOT EXISTS ("
        "  SELECT 1 FROM sections n WHERE n.owner_id = x.owner_id AND n.section_name = x.section_name"
        "  AND (n.updated_at, n.created_at, n.id) > (x.updated_at, x.created_at, x.id)) "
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

void Store::check_writable() {
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) { sql.query("UPDATE health_checks SET checked_at = $1 WHERE id = 1", {t}); });
}

SectionRole Store::role_in(Sql& sql, const std::string& section_id, const std::string& user_id) {
  auto rows = sql.query(
      "SELECT s.owner_id, (SELECT role FROM shares WHERE section_id = s.id AND recipient_id = $2 AND revoked = 0) "
      "FROM sections s WHERE s.id = $1",
      {section_id, user_id});
  if (rows.empty()) return SectionRole::none;
  if (rows[0].text(0) == user_id) return SectionRole::owner;
  return role_from(rows[0].optional_text(1));
}

SectionRole Store::role_of(const std::string& section_id, const std::string& user_id) {
  SectionRole role = SectionRole::none;
  db_.transact(Access::read, [&](Sql& sql) { role = role_in(sql, section_id, user_id); });
  return role;
}

std::optional<SectionContent> Store::section(const std::string& section_id, const std::string& user_id) {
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

Outcome Store::share(const Actor& actor, const std::string& recipient_id, const std::string& recipient_email,
                     const std::string& role, const std::vector<ShareItem>& items) {
  Outcome outcome = Outcome::ok;
  int64_t t = now();
  struct Failed {};
  try {
    db_.transact(Access::write, [&](Sql& sql) {
      for (const ShareItem& item : items) {
        SectionRole mine = role_in(sql, item.section_id, actor.user_id);
        outcome = allow(mine, {SectionRole::owner});
        if (outcome != Outcome::ok) throw Failed{};
        auto name = sql.query("SELECT section_name FROM sections WHERE id = $1", {item.section_id}).at(0).text(0);
        // A second share of the same section to the same person replaces the open share's role and key.
        sql.query(
            "INSERT INTO shares (id, section_id, recipient_id, role, encrypted_dek, created_at, revoked) "
            "VALUES ($1, $2, $3, $4, $5, $6, 0) "
            "ON CONFLICT (section_id, recipient_id) WHERE revoked = 0 "
            "DO UPDATE SET role = excluded.role, encrypted_dek = excluded.encrypted_dek",
            {new_uuid_v4(), item.section_id, recipient_id, role, item.encrypted_dek, t});
        write_event(sql, actor, "section_share", {{"sectionName", name}, {"email", recipient_email}}, t);
      }
    });
  } catch (const Failed&) {
  }
  return outcome;
}

std::vector<SharedSection> Store::shared_with(const std::string& user_id) {
  std::vector<SharedSection> out;
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT sh.section_id, s.section_name, u.email, sh.role, s.version, v.encrypted_data, v.nonce, "
        "sh.encrypted_dek FROM shares sh JOIN sections s ON s.id = sh.section_id "
        "JOIN users u ON u.id = s.owner_id "
        "JOIN section_versions v ON v.section_id = s.id AND v.version = s.version "
        "WHERE sh.recipient_id = $1 AND sh.revoked = 0 ORDER BY sh.created_at, sh.id",
        {user_id});
    for (const Row& r : rows)
      out.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.integer(4), r.text(5), r.text(6), r.text(7)});
  });
  return out;
}

std::vector<OutgoingShare> Store::outgoing_shares(const std::string& owner_id) {
  std::vector<OutgoingShare> out;
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT u.email, sh.id, sh.section_id, s.section_name, sh.role, sh.revoked, sh.created_at "
        "FROM shares sh JOIN sections s ON s.id = sh.section_id JOIN users u ON u.id = sh.recipient_id "
        "WHERE s.owner_id = $1 ORDER BY sh.created_at, sh.id",
        {owner_id});
    for (const Row& r : rows)
      out.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.integer(5) != 0, r.integer(6)});
  });
  return out;
}

Outcome Store::revoke_share(const Actor& actor, const std::string& share_id, const std::optional<std::string>& reason) {
  Outcome outcome = Outcome::ok;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT s.owner_id, sh.recipient_id, s.section_name, u.email FROM shares sh "
        "JOIN sections s ON s.id = sh.section_id JOIN users u ON u.id = sh.recipient_id WHERE sh.id = $1",
        {share_id});
    if (rows.empty()) {
      outcome = Outcome::not_found;
      return;
    }
    const Row& r = rows[0];
    if (r.text(0) != actor.user_id) {
      outcome = r.text(1) == actor.user_id ? Outcome::forbidden : Outcome::not_found;
      return;
    }
    sql.query("UPDATE shares SET revoked = 1, revoked_at = $2, revoke_reason = $3 WHERE id = $1 AND revoked = 0",
              {share_id, t, reason ? Param{*reason} : Param{nullptr}});
    if (sql.changes() == 0) return;
    // The revoked recipient holds the section's data key: later versions need one they never held.
    sql.query("UPDATE sections SET key_retired = 1 WHERE id = (SELECT section_id FROM shares WHERE id = $1)",
              {share_id});
    write_event(sql, actor, "share_revoke", {{"sectionName", r.text(2)}, {"email", r.text(3)}}, t);
  });
  return outcome;
}

Outcomes<SectionMeta> Store::update_section(const Actor& actor, const std::string& section_id,
                                            const std::string& data, const std::string& nonce,
                                            const std::vector<std::string>& changed_fields) {
  Outcomes<SectionMeta> result;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, actor.user_id), {SectionRole::editor});
    if (result.outcome != Outcome::ok) return;
    // The version bump locks the row, so concurrent editors get consecutive versions.
    auto rows = sql.query(
        "UPDATE sections SET version = version + 1, updated_at = $2 WHERE id = $1 "
        "RETURNING id, section_name, version, created_at, updated_at, owner_id",
        {section_id, t});
    if (rows.empty()) {  // deleted with its owner's account since the role was read
      result.outcome = Outcome::not_found;
      return;
    }
    const Row& r = rows[0];
    result.value = {r.text(0), r.text(1), r.integer(2), r.integer(3), r.integer(4)};
    int64_t version = result.value.version;
    insert_version(sql, section_id, version, data, nonce, actor.user_id, t);
    // Each change keeps the editor's e-mail and name as they are now, for the owner's history.
    auto editor = sql.query(std::string("SELECT u.email, ") + kDisplayName + " FROM users u WHERE u.id = $1",
                            {actor.user_id});
    for (size_t i = 0; i < changed_fields.size(); ++i) {
      sql.query(
          "INSERT INTO section_changes (id, section_id, editor_id, editor_email, editor_name, version, position, "
          "field_path, created_at, reverted) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0)",
          {new_uuid_v4(), section_id, actor.user_id, editor.at(0).text(0), editor[0].text(1), version,
           static_cast<int64_t>(i), changed_fields[i], t});
    }
    const std::string& owner = r.text(5);
    write_event(sql, actor, "section_update", {{"sectionName", result.value.section_name}, {"email", email_of(sql, owner)}},
                t);
    write_owner_event(sql, actor, owner, "section_update", result.value.section_name, t);
  });
  return result;
}

Outcomes<std::string> Store::suggest(const Actor& actor, const std::string& section_id, const std::string& data,
                                     const std::string& nonce) {
  Outcomes<std::string> result;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, actor.user_id), {SectionRole::suggester, SectionRole::editor});
    if (result.outcome != Outcome::ok) return;
    auto rows = sql.query(
        "SELECT s.section_name, s.version, u.email, u.id FROM sections s JOIN users u ON u.id = s.owner_id "
        "WHERE s.id = $1",
        {section_id});
    if (rows.empty()) {  // deleted with its owner's account since the role was read
      result.outcome = Outcome::not_found;
      return;
    }
    const Row& r = rows[0];
    result.value = new_uuid_v4();
    sql.query(
        "INSERT INTO suggestions (id, section_id, suggester_id, base_version, encrypted_data, nonce, created_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {result.value, section_id, actor.user_id, r.integer(1), data, nonce, t});
    charge(sql, actor.user_id, static_cast<int64_t>(data.size() + nonce.size()));  // the suggester's bytes
    write_event(sql, actor, "suggestion_create", {{"sectionName", r.text(0)}, {"email", r.text(2)}}, t);
    write_owner_event(sql, actor, r.text(3), "suggestion_create", r.text(0), t);
  });
  return result;
}

Outcomes<std::vector<Suggestion>> Store::pending_suggestions(const std::string& section_id,
                                                             const std::string& owner_id) {
  Outcomes<std::vector<Suggestion>> result;
  db_.transact(Access::read, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, owner_id), {SectionRole::owner});
    // Whoever is not the owner learns nothing, not even that the section exists.
    if (result.outcome != Outcome::ok) {
      result.outcome = Outcome::not_found;
      return;
    }
    // Listed whatever became of the suggester's share: a revoked suggester's proposal still awaits a decision.
    // Each comes with the version it was made on, for the owner to see what the suggester changed.
    auto rows = sql.query(
        "SELECT g.id, u.email, u.first_name, u.last_name, g.encrypted_data, g.nonce, g.base_version, g.created_at, "
        "g.section_id, v.encrypted_data, v.nonce "
        "FROM sections s JOIN sections c ON c.owner_id = s.owner_id AND c.section_name = s.section_name "
        "JOIN suggestions g ON g.section_id = c.id AND g.state = 'pending' JOIN users u ON u.id = g.suggester_id "
        "LEFT JOIN section_versions v ON v.section_id = g.section_id AND v.version = g.base_version "
        "WHERE s.id = $1 ORDER BY g.created_at DESC, g.id DESC",
        {section_id});
    for (const Row& r : rows)
      result.value.push_back({r.text(0), r.text(1), full_name(r.text(2), r.text(3)), r.text(4), r.text(5),
                              r.integer(6), r.integer(7), r.text(8), r.optional_text(9), r.optional_text(10)});
  });
  return result;
}

Resolution Store::resolve_suggestion(const Actor& actor, const std::string& suggestion_id, bool accept) {
  Resolution result = Resolution::ok;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT g.suggester_id, s.section_name, u.email "
        "FROM suggestions g JOIN sections s ON s.id = g.section_id JOIN users u ON u.id = g.suggester_id "
        "WHERE g.id = $1 AND s.owner_id = $2",
        {suggestion_id, actor.user_id});
    if (rows.empty()) {
      result = Resolution::not_found;
      return;
    }
    const Row& r = rows[0];
    // Conditional: of two decisions at once, the second finds the row changed.
    sql.query("UPDATE suggestions SET state = $2 WHERE id = $1 AND state = 'pending'",
              {suggestion_id, std::string(accept ? "accepted" : "dismissed")});
    if (sql.changes() == 0) {
      result = Resolution::decided;
      return;
    }
    auto owner = sql.query("SELECT email FROM users WHERE id = $1", {actor.user_id}).at(0).text(0);
    std::string resolution = accept ? "accepted" : "dismissed";
    write_event(sql, actor, "suggestion_resolve",
                {{"sectionName", r.text(1)}, {"email", r.text(2)}, {"resolution", resolution}}, t);
    // The suggester's entry carries no address: the owner's would not be theirs to see.
    write_event(sql, Actor{r.text(0), ""}, "suggestion_resolve",
                {{"sectionName", r.text(1)}, {"email", owner}, {"resolution", resolution}}, t);
  });
  return result;
}

Outcomes<std::vector<Change>> Store::changes(const std::string& section_id, const std::string& user_id) {
  Outcomes<std::vector<Change>> result;
  db_.transact(Access::read, [&](Sql& sql) {
    result.outcome = allow(role_in(sql, section_id, user_id),
                           {SectionRole::owner, SectionRole::viewer, SectionRole::suggester, SectionRole::editor});
    if (result.outcome != Outcome::ok) return;
    auto rows = sql.query(
        "SELECT id, editor_id, editor_email, editor_name, field_path, created_at, reverted "
        "FROM section_changes WHERE section_id = $1 ORDER BY version, position",
        {section_id});
    for (const Row& r : rows)
      result.value.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.integer(5), r.integer(6) != 0});
  });
  return result;
}

Outcomes<int64_t> Store::revert(const Actor& actor, const std::string& section_id, const std::string& editor_id) {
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
    if (before.empty()) throw DbError("the version before the first change is missing");
    auto bumped = sql.query(
        "UPDATE sections SET version = version + 1, updated_at = $2 WHERE id = $1 RETURNING version, section_name",
        {section_id, t});
    sql.query("UPDATE section_versions SET reverted = 1 WHERE section_id = $1 AND editor_id = $2 AND version >= $3 "
              "AND is_revert = 0",
              {section_id, editor_id, first});
    insert_version(sql, section_id, bumped.at(0).integer(0), before[0].text(0), before[0].text(1), actor.user_id, t,
                   VersionKind::revert);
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

std::vector<ActivityItem> Store::activity(const std::string& user_id, int limit) {
  std::vector<ActivityItem> out;
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(
        "SELECT id, event_type, metadata, ip_address, created_at FROM activity WHERE user_id = $1 "
        "ORDER BY created_at DESC, id DESC LIMIT $2",
        {user_id, int64_t{limit}});
    for (const Row& r : rows) {
      auto meta = nlohmann::json::parse(r.text(2), nullptr, false);
      if (meta.is_discarded() || !meta.is_object()) meta = nlohmann::json::object();
      out.push_back({r.text(0), r.text(1), std::move(meta), r.optional_text(3), r.integer(4)});
    }
  });
  return out;
}

bool Store::set_public_key(const Actor& actor, const std::string& public_key) {
  bool changed = false;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query("UPDATE users SET public_key = $2 WHERE id = $1 AND (public_key IS NULL OR public_key <> $2)",
              {actor.user_id, public_key});
    changed = sql.changes() > 0;
    if (changed) write_event(sql, actor, "public_key_change", nlohmann::json::object(), t);
  });
  return changed;
}

}  // namespace orvanel::backend
