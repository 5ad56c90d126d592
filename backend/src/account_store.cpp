#include "account_store.h"

#include <limits>

#include "common/uuid.h"
#include "storage_count.h"

namespace orvanel::backend {
namespace {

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

// What others wrote in the account's sections goes with them and is given back to them; what the account wrote
// in others' sections stays as their history and falls to those sections' owners.
void hand_over_storage(Sql& sql, const std::string& user_id) {
  Ledger ledger(user_id);
  const std::string versions = "SUM(" + std::string(kContentBytes) + ") FROM section_versions v JOIN sections s ON s.id = v.section_id ";
  const std::string changes = "SUM(" + kChangeBytes + ") FROM section_changes c JOIN sections s ON s.id = c.section_id ";
  for (const std::string& theirs :
       {"SELECT v.editor_id, " + versions + "WHERE s.owner_id = $1 AND v.editor_id <> $1 GROUP BY v.editor_id",
        "SELECT c.editor_id, " + changes + "WHERE s.owner_id = $1 AND c.editor_id <> $1 GROUP BY c.editor_id",
        "SELECT g.suggester_id, SUM(" + std::string(kContentBytes) +
            ") FROM suggestions g JOIN sections s ON s.id = g.section_id "
            "WHERE s.owner_id = $1 AND g.suggester_id <> $1 AND g.state = 'pending' GROUP BY g.suggester_id"})
    ledger.give_back(sql.query(theirs, {user_id}));
  for (const std::string& mine : {"SELECT s.owner_id, " + versions + "WHERE v.editor_id = $1 AND s.owner_id <> $1 GROUP BY s.owner_id",
                                  "SELECT s.owner_id, " + changes + "WHERE c.editor_id = $1 AND s.owner_id <> $1 GROUP BY s.owner_id"})
    for (const Row& r : sql.query(mine, {user_id})) ledger.add(r.text(0), r.integer(1));
  ledger.settle(sql, std::numeric_limits<int64_t>::max());
}

}  // namespace

User user_from(const Row& r, size_t at) {
  User u;
  u.id = r.text(at);
  u.email = r.text(at + 1);
  u.first_name = r.text(at + 2);
  u.last_name = r.text(at + 3);
  u.public_key = r.optional_text(at + 4);
  return u;
}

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

std::optional<User> AccountStore::create_user(const User& user, const Actor& actor) {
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

std::optional<User> AccountStore::user_by_email(std::string_view email) {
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

Outcomes<User> AccountStore::provider_user(const ProviderIdentity& identity, bool may_create, const std::string& ip) {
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

void AccountStore::delete_user(const std::string& user_id) {
  // Sessions, provider links, sections with their versions, changes and shares, shares received, suggestions
  // and activity all hang off the user by cascading keys. Changes and versions the user wrote in others'
  // sections stay: they are those owners' history.
  int64_t freed = 0;
  db_.transact(Access::write, [&](Sql& sql) {
    // Writers in a section lock its row before they charge anyone's; the deletion takes the sections first too,
    // so that neither waits for the other until a deadlock is found or a timeout ends one.
    db_.lock_rows(sql, "SELECT id FROM sections WHERE owner_id = $1 ORDER BY id", {user_id});
    hand_over_storage(sql, user_id);
    auto rows = sql.query("DELETE FROM users WHERE id = $1 RETURNING stored_bytes", {user_id});
    freed = rows.empty() ? 0 : rows[0].integer(0);
  });
  if (freed >= kReclaimAfterBytes) db_.reclaim();
}

std::vector<User> AccountStore::search_users(std::string_view text, const std::string& caller_id, int limit) {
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

bool AccountStore::set_public_key(const Actor& actor, const std::string& public_key) {
  bool changed = false;
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    auto before = sql.query("SELECT public_key, email FROM users WHERE id = $1", {actor.user_id});
    if (before.empty() || before[0].optional_text(0) == std::optional<std::string>(public_key)) return;
    sql.query("UPDATE users SET public_key = $2 WHERE id = $1", {actor.user_id, public_key});
    changed = true;
    write_event(sql, actor, "public_key_change", nlohmann::json::object(), t);
    if (!before[0].optional_text(0)) return;
    // Those who wrap section keys for this account are told, so that their pages ask before the next share.
    auto sharers = sql.query(
        "SELECT DISTINCT s.owner_id FROM shares sh JOIN sections s ON s.id = sh.section_id "
        "WHERE sh.recipient_id = $1 AND sh.revoked = 0 AND s.owner_id <> $1",
        {actor.user_id});
    for (const Row& r : sharers) {
      write_event(sql, Actor{r.text(0), ""}, "peer_key_change", {{"email", before[0].text(1)}}, t);
    }
  });
  return changed;
}

}  // namespace orvanel::backend
