#pragma once
// Tokens, password hashes and the Base64 forms the wire uses, all from libsodium.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orvanel::backend {

// Initialises libsodium once; throws when it cannot.
void init_crypto();

// A random URL-safe token of `bytes` random bytes (Base64 without padding, URL alphabet).
std::string random_token(size_t bytes = 32);
// What the database keeps of a token: the hex SHA-256 of it.
std::string token_hash(std::string_view token);
// Hex SHA-256 of any text (rate-limit buckets keep no e-mail address in the clear).
std::string sha256_hex(std::string_view text);
std::vector<uint8_t> sha256(std::string_view text);

// Strict standard Base64 with padding: the decoded bytes, or nothing for any other text.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text);
std::optional<std::vector<uint8_t>> decode_base64url(std::string_view text);  // without padding
std::string encode_base64url(const uint8_t* data, size_t size);
inline std::string encode_base64url(std::string_view text) {
  return encode_base64url(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool constant_time_equal(std::string_view a, std::string_view b);

struct HashLimits {
  unsigned long long ops = 2;        // Argon2id iterations
  size_t memory = 19 * 1024 * 1024;  // bytes; 19 MiB, 2 iterations: the OWASP minimum for Argon2id
  unsigned concurrency = 2;          // hashes running at once, each on a thread of its own
  size_t queue = 64;                 // hashes waiting for a free thread; beyond them the service is busy
  size_t per_client = 2;             // hashes one client (address group) may have queued or running
  size_t known_reserve = 16;         // places beyond the queue, only for a client the account was used from
};

// Who a hash is for: the client's address group, and whether the account was used from there before.
struct HashClient {
  std::string group;
  bool known = false;
};

// A password while it waits for its hash, wiped when the last holder lets go.
class PasswordText {
 public:
  explicit PasswordText(std::string text) : text_(std::move(text)) {}
  ~PasswordText();
  PasswordText(const PasswordText&) = delete;
  PasswordText& operator=(const PasswordText&) = delete;
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};
using Password = std::shared_ptr<const PasswordText>;

// Argon2id password hashing on threads of its own, a bounded number at once with a bounded queue, so that a
// burst of logins neither takes every core nor holds the threads that serve the other requests. The queue is
// shared fairly: each client has a small share of it, and clients an account was used from have places of
// their own and go first, so that strangers who keep it full cannot keep an owner from signing in.
class PasswordHasher {
 public:
  explicit PasswordHasher(HashLimits limits);
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // Queue a hash; `done` runs on a hashing thread. False, at once, when the queue or the client's share of it
  // is full.
  bool hash(const HashClient& client, Password password, std::function<void(std::string hash)> done);
  // Unknown accounts are checked against a dummy hash so that they cost the same time as a wrong password.
  bool verify(const HashClient& client, Password password, std::optional<std::string> stored,
              std::function<void(bool ok)> done);
  // Whether a hash queued now for that client would be refused: callers answer "busy" before doing any other
  // work.
  bool full(const HashClient& client);
  // Ends the threads; queued hashes are dropped.
  void stop();

 private:
  // A job computes on a hashing thread and answers what delivers its result.
  struct Job {
    std::string group;
    std::function<std::function<void()>()> run;
  };
  bool submit(const HashClient& client, std::function<std::function<void()>()> job);
  bool full_locked(const HashClient& client) const;
  void work();
  std::string compute(std::string_view password) const;

  HashLimits limits_;
  std::string dummy_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Job> known_jobs_, jobs_;  // the known clients' go first
  std::unordered_map<std::string, size_t> per_group_;  // queued or running
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvanel::backend
