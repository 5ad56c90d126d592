/*
 * Wraps libsodium for random tokens, SHA-256 digests, strict Base64 decoding and Argon2id password
 * hashing. The hasher keeps two queues under one mutex, one for clients the account was used from
 * and one for the rest. submit checks for room and counts the job against its address group; a
 * worker takes known jobs first, computes outside the lock, frees the group's share and then runs
 * the delivery. Every callback given to hash or verify runs on a hashing thread, never on the
 * caller's.
 */
#include "crypto.h"

#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "common/hex.h"

namespace orvanel::backend {

void init_crypto() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

namespace {

constexpr int kHashingNice = 10;

// The buffer holds three bytes for every four characters plus slack. No characters are ignored,
// and the end check rejects a text that libsodium stopped reading early, so stray or trailing
// characters fail instead of being cut off.
std::optional<std::vector<uint8_t>> decode(std::string_view text, int variant) {
  std::vector<uint8_t> out(text.size() * 3 / 4 + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end, variant) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  // libsodium accepts non-zero padding bits; a strict decoder must not, or two texts name the same bytes.
  std::string back(sodium_base64_ENCODED_LEN(len, variant), '\0');
  sodium_bin2base64(back.data(), back.size(), out.data(), out.size(), variant);
  back.resize(std::char_traits<char>::length(back.c_str()));
  // Re-encoding gives the one canonical text for these bytes, so only a text equal to it passes.
  if (back != text) return std::nullopt;
  return out;
}

}  // namespace

// The raw bytes are wiped once encoded, so only the returned text keeps the token; the default 32
// bytes give a 43-character text.
std::string random_token(size_t bytes) {
  std::vector<uint8_t> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  std::string token = encode_base64url(raw.data(), raw.size());
  sodium_memzero(raw.data(), raw.size());
  return token;
}

std::vector<uint8_t> sha256(std::string_view text) {
  std::vector<uint8_t> digest(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return digest;
}

std::string sha256_hex(std::string_view text) {
  auto d = sha256(text);
  return to_hex(d);
}

std::string token_hash(std::string_view token) { return sha256_hex(token); }

std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_ORIGINAL);
}
std::optional<std::vector<uint8_t>> decode_base64url(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string encode_base64url(const uint8_t* data, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts a terminating NUL, which libsodium writes, so trimming to the
  // C-string length drops it.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// Differing lengths return at once, so the time tells the length but not where the contents
// differ.
bool constant_time_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Overwrites the characters before the string frees them; shared Password holders keep the text
// alive until the last one lets go.
PasswordText::~PasswordText() { sodium_memzero(text_.data(), text_.size()); }

// dummy_ is built with limits_, which is declared first and so is set first; it hashes a random
// text, so no known password matches it. A concurrency of zero still starts one thread.
PasswordHasher::PasswordHasher(HashLimits limits) : limits_(limits), dummy_(compute(random_token(16))) {
  for (unsigned i = 0; i < std::max(1u, limits_.concurrency); ++i) threads_.emplace_back([this] { work(); });
}

PasswordHasher::~PasswordHasher() { stop(); }

// Clearing the queues destroys the dropped jobs with their passwords and callbacks, so their done
// callbacks never run. A job already running still delivers before its thread sees stopping_; a
// second call finds the threads joined and only clears again.
void PasswordHasher::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    known_jobs_.clear();
  }
  queued_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

// The returned string carries the algorithm, its parameters and the salt, so verification needs no
// limits of its own. A failure throws; in work that is logged and the job delivers nothing.
std::string PasswordHasher::compute(std::string_view password) const {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), limits_.ops, limits_.memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool PasswordHasher::full(const HashClient& client) {
  std::lock_guard lock(mutex_);
  return full_locked(client);
}

bool PasswordHasher::full_locked(const HashClient& client) const {
  // A stopping hasher reports full, so callers answer busy instead of queueing.
  if (stopping_) return true;
  auto mine = per_group_.find(client.group);
  // A per_client of zero counts as one.
  if (mine != per_group_.end() && mine->second >= std::max<size_t>(limits_.per_client, 1)) return true;
  size_t taken = known_jobs_.size() + jobs_.size() + running_;
  // With the defaults and two threads, an unknown client is refused once 66 jobs are queued or
  // running, a known one once 82 are.
  return taken >= threads_.size() + limits_.queue + (client.known ? limits_.known_reserve : 0);
}

bool PasswordHasher::submit(const HashClient& client, std::function<std::function<void()>()> job) {
  {
    std::lock_guard lock(mutex_);
    // Room is checked and the job counted under one lock, so two callers cannot both take the last
    // place.
    if (full_locked(client)) return false;
    ++per_group_[client.group];
    (client.known ? known_jobs_ : jobs_).push_back(Job{client.group, std::move(job)});
  }
  queued_.notify_one();
  return true;
}

void PasswordHasher::work() {
  // Below the threads that serve requests: a burst of logins takes the cores they leave, not theirs.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kHashingNice);
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !known_jobs_.empty() || !jobs_.empty(); });
    if (stopping_) return;
    // Known clients' jobs go first; within each queue, jobs run in arrival order.
    auto& from = known_jobs_.empty() ? jobs_ : known_jobs_;
    Job job = std::move(from.front());
    from.pop_front();
    ++running_;
    lock.unlock();
    std::function<void()> deliver;
    try {
      // If the job throws, deliver stays empty, so that job's callback is never called.
      deliver = job.run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvanel-backend: password hashing failed: %s\n", e.what());
    }
    job.run = nullptr;  // drops what the job held (the password) before the next wait
    lock.lock();
    --running_;
    // The entry is erased at zero, so the map holds only groups with work queued or running.
    if (auto it = per_group_.find(job.group); it != per_group_.end() && --it->second == 0) per_group_.erase(it);
    // The client's share is free before it hears the answer, so that its next request finds room even while
    // this low-priority thread waits for a core.
    lock.unlock();
    try {
      if (deliver) deliver();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvanel-backend: password hashing failed: %s\n", e.what());
    }
    deliver = nullptr;
    lock.lock();
  }
}

// The hash is computed inside the job on a hashing thread; done receives it after the group's
// share is freed.
bool PasswordHasher::hash(const HashClient& client, Password password, std::function<void(std::string)> done) {
  return submit(client, [this, password = std::move(password), done = std::move(done)]() -> std::function<void()> {
    return [done, hash = compute(password->view())] { done(hash); };
  });
}

bool PasswordHasher::verify(const HashClient& client, Password password, std::optional<std::string> stored,
                            std::function<void(bool)> done) {
  return submit(client, [this, password = std::move(password), stored = std::move(stored),
                         done = std::move(done)]() -> std::function<void()> {
    // An absent hash is checked against dummy_, so the same Argon2id work is done either way.
    const std::string& target = stored ? *stored : dummy_;
    std::string_view p = password->view();
    // The check runs before has_value is tested, so it is never skipped, and a password that
    // happens to match dummy_ still fails.
    bool ok = crypto_pwhash_str_verify(target.c_str(), p.data(), p.size()) == 0 && stored.has_value();
    return [done, ok] { done(ok); };
  });
}

}  // namespace orvanel::backend
