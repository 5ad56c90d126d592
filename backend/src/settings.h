#pragma once
// The service's settings: command-line flags, each also readable from an ORVANEL_BACKEND_* variable (the flag
// wins). Secrets (provider client secrets and keys, the TLS key) come only from files or the environment.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "crypto.h"
#include "db.h"
#include "http_server.h"

namespace orvanel::backend {

struct ProviderSettings {
  std::string name;            // "google" or "apple": the path segment
  std::string issuer;          // discovery is <issuer>/.well-known/openid-configuration
  std::string client_id;
  std::string client_secret;   // a fixed secret, or empty when signed per request (Apple)
  // Apple: the client secret is an ES256 token signed with this key.
  std::string team_id, key_id, private_key_pem;
  bool form_post = false;      // the provider answers its callback with a form POST
  bool enabled() const { return !issuer.empty() && !client_id.empty(); }
};

struct RateLimit {
  int64_t max_hits;
  int64_t window_seconds;
};

struct Settings {
  std::string listen = "http://localhost:4001";
  std::string sqlite_path;       // the embedded default when no PostgreSQL connection is set
  std::string postgres;          // a libpq connection string
  size_t db_pool = 64;
  std::chrono::seconds database_wait = kDatabaseWait;  // for a statement, a lock, a connection
  std::vector<std::string> cors_origins{"orvanel-app://localhost"};
  std::string tls_cert_file, tls_key_file;
  std::string public_url;        // the service's own address as browsers reach it (defaults to `listen`)
  std::string callback_dir;      // the built sign-in callback page, served at /auth/callback
  std::string callback_url;      // where a provider sign-in ends (defaults to <public_url>/auth/callback)
  std::vector<std::string> trusted_proxies;  // peers whose X-Forwarded-For is believed
  size_t threads = 128;          // worker threads for requests, where the store's blocking calls wait
  size_t max_connections_per_address = 256;  // open connections per peer address (trusted proxies exempt)
  int keep_alive_seconds = 5;    // an idle keep-alive connection is closed after this
  std::chrono::seconds head_deadline = kHeadDeadline;  // a request head arrives whole within this
  size_t max_body_bytes = 8 * 1024 * 1024;
  size_t max_body_bytes_total = 256 * 1024 * 1024;  // body bytes held across all connections at once
  size_t max_connections = 0;       // open connections; 0: what the open-file limit leaves
  size_t reserve_connections = 64;  // of those, kept for /health and signed-in requests
  int64_t max_account_bytes = 200 * 1024 * 1024;  // section content one account may store
  HashLimits hashing;
  int64_t access_token_seconds = 3600;
  int64_t refresh_token_seconds = 30 * 24 * 3600;
  RateLimit login_per_email{10, 15 * 60};  // failed logins per e-mail address and client address; also
                                           // registrations per e-mail address and client address
  // Failed logins against one account from any address after which each wrong answer is held back.
  RateLimit guesses_per_account{10, 15 * 60};
  RateLimit login_per_address{100, 15 * 60};
  RateLimit register_per_address{20, 3600};
  RateLimit public_key_per_address{300, 60};
  RateLimit search_per_user{300, 60};
  bool access_log = true;
  ProviderSettings google{"google", "https://accounts.google.com", "", "", "", "", "", false};
  ProviderSettings apple{"apple", "https://appleid.apple.com", "", "", "", "", "", true};
};

// Reads flags and environment. `--help` is answered by the caller through `settings_usage`.
Result<Settings> parse_settings(int argc, const char* const* argv);
std::string settings_usage();

}  // namespace orvanel::backend
