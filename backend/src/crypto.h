#pragma once
// Tokens, password hashes and the Base64 forms the wire uses, all from libsodium.
#include <chrono>
#include <cstdint>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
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
  unsigned long long ops = 2;                 // Argon2id iterations
  size_t memory = 19 * 1024 * 1024;           // bytes; 19 MiB, 2 iterations: the OWASP minimum for Argon2id
  unsigned concurrency = 2;                   // hashes running at once
  std::chrono::milliseconds queue_wait{10000};  // longest wait for a free slot before answering "busy"
};

// Argon2id password hashing with a bounded number of hashes in flight, so a burst of logins cannot take every
// core from the other requests.
class PasswordHasher {
 public:
  explicit PasswordHasher(HashLimits limits);

  // Nothing when no slot came free in time.
  std::optional<std::string> hash(std::string_view password);
  // Unknown accounts are checked against a dummy hash so that they cost the same time as a wrong password.
  // Nothing when no slot came free in time.
  std::optional<bool> verify(std::string_view password, const std::optional<std::string>& stored);

 private:
  // Waits on a condition variable: the standard semaphore's timed wait polls with sleeps, which costs
  // the other requests CPU while many logins queue.
  bool acquire();
  void release();

  HashLimits limits_;
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_slots_;
  std::string dummy_;
};

}  // namespace orvanel::backend
