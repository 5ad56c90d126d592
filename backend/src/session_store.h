#pragma once
// What the service keeps about its callers between requests, all of it until it expires: sessions with their
// access tokens (which arrive hashed), the states of provider sign-ins under way, and rate-limit counters.
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "account_store.h"
#include "store_part.h"

namespace orvanel::backend {

struct Principal {
  User user;
  std::string session_id;
  int64_t signed_in_at = 0;  // when the session's sign-in was made
};

struct OAuthState {
  std::string provider, nonce, code_verifier;
  std::optional<std::string> source, client_state;
  int64_t expires_at = 0;
};

class SessionStore : StorePart {
 public:
  SessionStore(Database& db, Clock clock) : StorePart(db, std::move(clock)) {}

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

  // Fixed-window counter; answers the hits in the current window, this one included. Counted in memory, so
  // that a storm of requests never waits for the database's writer; `flush_counters` writes them.
  int64_t hit(const std::string& bucket, int64_t window);
  // Takes back one hit of the current window: for counters of failures, a success is not one.
  void unhit(const std::string& bucket);
  // Adds what the counters gained since the last flush to the stored ones, and takes back the stored totals
  // (which hold what other processes on the same database counted, and what was counted before a restart).
  void flush_counters();

  void put_oauth_state(const std::string& state_hash, const OAuthState& state);
  // Single use: the state is gone after this, whatever it held.
  std::optional<OAuthState> take_oauth_state(const std::string& state_hash);

  // Removes expired sessions (with all their access tokens), sign-in states and counters. An expired access
  // token is kept while its session lives: it authenticates nothing, but still names its session for sign-out.
  void sweep(int64_t longest_window);

 private:
  struct Counter {
    int64_t window_start = 0, window = 0, hits = 0;
    int64_t unwritten = 0;  // hits since the last flush (negative when some were taken back)
  };
  struct Unwritten {
    std::string bucket;
    Counter counter;
  };
  void write_counters(const std::vector<Unwritten>& batch, int64_t t, std::vector<std::pair<int64_t, int64_t>>& stored);

  std::mutex counters_mutex_;
  std::unordered_map<std::string, Counter> counters_;
};

}  // namespace orvanel::backend
