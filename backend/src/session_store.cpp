#include "session_store.h"

#include "common/uuid.h"

namespace orvanel::backend {

std::string SessionStore::create_session(const std::string& user_id, const std::string& access_hash,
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

std::optional<Principal> SessionStore::authenticate(const std::string& access_hash) {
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

bool SessionStore::refresh_session(const std::string& refresh_hash, const std::string& access_hash, int64_t access_expires,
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

std::optional<std::string> SessionStore::end_session(const std::string& access_hash) {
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

std::optional<std::string> SessionStore::end_session_by_refresh(const std::string& refresh_hash) {
  std::optional<std::string> user;
  db_.transact(Access::write, [&](Sql& sql) {
    auto rows = sql.query("DELETE FROM sessions WHERE refresh_hash = $1 RETURNING user_id", {refresh_hash});
    if (!rows.empty()) user = rows[0].text(0);
  });
  return user;
}

int64_t SessionStore::hit(const std::string& bucket, int64_t window) {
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

void SessionStore::unhit(const std::string& bucket) {
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query("UPDATE rate_limits SET hits = hits - 1 WHERE bucket = $1 AND hits > 0", {bucket});
  });
}

void SessionStore::put_oauth_state(const std::string& state_hash, const OAuthState& s) {
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query(
        "INSERT INTO oauth_states (state_hash, provider, nonce, code_verifier, source, client_state, expires_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {state_hash, s.provider, s.nonce, s.code_verifier, s.source ? Param{*s.source} : Param{nullptr},
         s.client_state ? Param{*s.client_state} : Param{nullptr}, s.expires_at});
  });
}

std::optional<OAuthState> SessionStore::take_oauth_state(const std::string& state_hash) {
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

void SessionStore::sweep(int64_t longest_window) {
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query("DELETE FROM sessions WHERE refresh_expires_at <= $1", {t});
    sql.query("DELETE FROM oauth_states WHERE expires_at <= $1", {t});
    sql.query("DELETE FROM rate_limits WHERE window_start <= $1", {t - longest_window});
  });
}

}  // namespace orvanel::backend
