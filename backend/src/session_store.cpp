/*
 * Keeps sessions, their access tokens, provider sign-in states and rate-limit counters in the
 * database, running each operation as one transaction through db_.transact and reading the time
 * once per call. Rate-limit counters live first in an in-memory map guarded by counters_mutex_.
 * hit and unhit change that map at once, and flush_counters moves each live counter's unwritten
 * part to the rate_limits table and takes back the stored totals, so counts made by other
 * processes appear here after a flush. sweep deletes sessions past their refresh expiry, sign-in
 * states past theirs, and counters older than the longest window.
 */
#include "session_store.h"

#include "common/uuid.h"

namespace orvanel::backend {

// The session row and its first access token are written in one write transaction, so a failure
// leaves neither. The session id is a fresh random UUID, answered to the caller.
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

// A token authenticates only while both its own expiry and its session's refresh expiry lie after
// now. The session id and sign-in time follow the user's columns, at 5 and 6.
std::optional<Principal> SessionStore::authenticate(const std::string& access_hash) {
  std::optional<Principal> p;
  int64_t t = now();
  db_.transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query(std::string("SELECT ") + kUserColumns +
                              ", s.id, s.created_at FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
                              "JOIN users u ON u.id = s.user_id "
                              "WHERE a.token_hash = $1 AND a.expires_at > $2 AND s.refresh_expires_at > $2",
                          {access_hash, t});
    if (rows.empty()) return;
    p = Principal{user_from(rows[0]), rows[0].text(5), rows[0].integer(6)};
  });
  return p;
}

// The UPDATE both checks that the refresh token is live and slides its expiry. Only when it
// matched a row is a new access token inserted under the returned session id. An unknown or
// expired refresh token matches nothing and answers false.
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

// The session is found through the access token without checking its expiry, so an expired token
// still signs out. Answers nothing when the token names no session.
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

// Example with a window of 60 and a counter started at t=100: a hit at t=159 counts on, while one
// at t=160 (100 <= 160-60) restarts the window at 160 with hits 1. A new bucket starts with
// window_start 0, so its first hit restarts it at t.
int64_t SessionStore::hit(const std::string& bucket, int64_t window) {
  int64_t t = now();
  std::lock_guard lock(counters_mutex_);
  Counter& c = counters_[bucket];
  if (c.window_start <= t - window) c = Counter{t, window, 0, 0};
  ++c.unwritten;
  return ++c.hits;
}

// An unknown bucket or a counter at zero hits is left alone, so hits never go below zero.
// unwritten may turn negative, and the flush then subtracts it from the stored total.
void SessionStore::unhit(const std::string& bucket) {
  std::lock_guard lock(counters_mutex_);
  auto it = counters_.find(bucket);
  if (it == counters_.end() || it->second.hits == 0) return;
  --it->second.hits;
  --it->second.unwritten;
}

// $2 is the local window start, $3 the signed change, $4 the oldest start still live and $5 the
// change floored at zero. Example with window 60, stored hits 7 from start 100 and 3 unwritten: at
// t=130 the row becomes 10 from 100; at t=170 (100 <= 110) it restarts at 3 from the local start.
// stored is cleared at the top of the body, so it ends with one pair per batch entry, in batch
// order.
void SessionStore::write_counters(const std::vector<Unwritten>& batch, int64_t t,
                                  std::vector<std::pair<int64_t, int64_t>>& stored) {
  db_.transact(Access::write, [&](Sql& sql) {
    stored.clear();
    for (const auto& [bucket, c] : batch) {
      // A stored window that has ended starts again from what this process counted in its own.
      auto rows = sql.query(
          "INSERT INTO rate_limits (bucket, window_start, hits) VALUES ($1, $2, $5) ON CONFLICT (bucket) DO UPDATE "
          "SET hits = CASE WHEN rate_limits.window_start <= $4 THEN $5 "
          "WHEN rate_limits.hits + $3 < 0 THEN 0 ELSE rate_limits.hits + $3 END, "
          "window_start = CASE WHEN rate_limits.window_start <= $4 THEN $2 ELSE rate_limits.window_start END "
          "RETURNING hits, window_start",
          {bucket, c.window_start, c.unwritten, t - c.window, std::max<int64_t>(c.unwritten, 0)});
      stored.emplace_back(rows.at(0).integer(0), rows.at(0).integer(1));
    }
  });
}

// The batch is taken under the lock but written without it, so hit never waits for the database.
// Expired counters are erased, not written, and every kept counter's unwritten is zeroed. After a
// successful write, a counter with stored 10 and 2 local hits since the batch holds 12. Its window
// start becomes the database's, which may be earlier than the local one.
void SessionStore::flush_counters() {
  std::vector<Unwritten> batch;
  int64_t t = now();
  {
    std::lock_guard lock(counters_mutex_);
    for (auto it = counters_.begin(); it != counters_.end();) {
      Counter& c = it->second;
      bool expired = c.window_start <= t - c.window;
      if (c.unwritten != 0 && !expired) batch.push_back({it->first, c});
      c.unwritten = 0;
      it = expired ? counters_.erase(it) : std::next(it);
    }
  }
  // Nothing was pending: the map was only pruned.
  if (batch.empty()) return;
  std::vector<std::pair<int64_t, int64_t>> stored;  // hits and window start, as the database now holds them
  try {
    write_counters(batch, t, stored);
  } catch (...) {
    // Kept for the next flush: a database that was out of reach loses no count.
    std::lock_guard lock(counters_mutex_);
    for (const auto& [bucket, c] : batch) {
      auto it = counters_.find(bucket);
      // Unwritten hits go back only to a counter still in the window they came from; a counter
      // that restarted meanwhile drops them. The exception is then rethrown to the caller.
      if (it != counters_.end() && it->second.window_start == c.window_start) it->second.unwritten += c.unwritten;
    }
    throw;
  }
  std::lock_guard lock(counters_mutex_);
  for (size_t i = 0; i < batch.size(); ++i) {
    auto it = counters_.find(batch[i].bucket);
    // A counter erased or restarted since the batch was taken keeps its own count.
    if (it == counters_.end() || it->second.window_start != batch[i].counter.window_start) continue;
    // What was counted here since the batch was taken stays on top of the stored total.
    it->second.hits = stored[i].first + it->second.unwritten;
    it->second.window_start = stored[i].second;
  }
}

// An absent source or client_state is stored as SQL NULL.
void SessionStore::put_oauth_state(const std::string& state_hash, const OAuthState& s) {
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query(
        "INSERT INTO oauth_states (state_hash, provider, nonce, code_verifier, source, client_state, expires_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {state_hash, s.provider, s.nonce, s.code_verifier, s.source ? Param{*s.source} : Param{nullptr},
         s.client_state ? Param{*s.client_state} : Param{nullptr}, s.expires_at});
  });
}

// Deleting and returning in one statement means two callers with the same state cannot both
// receive it. expires_at is answered, not checked, here.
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

// A counter goes only once its start lies further back than the longest window of any rule, when
// no window can still hold it.
void SessionStore::sweep(int64_t longest_window) {
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) {
    sql.query("DELETE FROM sessions WHERE refresh_expires_at <= $1", {t});
    sql.query("DELETE FROM oauth_states WHERE expires_at <= $1", {t});
    sql.query("DELETE FROM rate_limits WHERE window_start <= $1", {t - longest_window});
  });
}

}  // namespace orvanel::backend
