/*
 * Every raw call takes the mutex, counts itself through enter and returns any injected failure
 * before it touches the entries. put, get and size let a test plant and inspect entries directly,
 * bypassing the counters, the injected failures and the front's checks.
 */
#include "keychain/memory_store.h"

namespace orvanel::keychain {

// Passing std::nullopt clears the injected failure for that call.
void MemoryStore::fail(Operation op, std::optional<KeychainError> error) {
  std::lock_guard lock(mutex_);
  failures_[static_cast<int>(op)] = std::move(error);
}

int MemoryStore::calls(Operation op) const {
  std::lock_guard lock(mutex_);
  return calls_[static_cast<int>(op)];
}

void MemoryStore::put(std::string_view target, std::string_view secret) {
  std::lock_guard lock(mutex_);
  // Keeps the user and comment of an existing entry; a new entry gets them empty. The secret is
  // stored unchecked, so Store::read then fails with bad_encoding for non-UTF-8 text.
  entries_[std::string(target)].secret = secret;
}

std::optional<MemoryStore::Stored> MemoryStore::get(std::string_view target) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(target);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

size_t MemoryStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// The caller must already hold mutex_; taking it here again would deadlock, since std::mutex is
// not recursive.
std::optional<KeychainError> MemoryStore::enter(Operation op) {
  ++calls_[static_cast<int>(op)];
  return failures_[static_cast<int>(op)];
}

KeychainResult<void> MemoryStore::read_raw(const Entry& entry, const SecretSink& take) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(Operation::read)) return std::unexpected(*failure);
  auto found = entries_.find(entry.target());
  if (found == entries_.end()) return std::unexpected(no_entry());
  // The sink runs while the lock is held.
  take(found->second.secret);
  return {};
}

KeychainResult<void> MemoryStore::write_raw(const Entry& entry, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(Operation::write)) return std::unexpected(*failure);
  // Replaces the whole record, user and comment included.
  entries_[entry.target()] = Stored{entry.user(), entry.comment(), std::string(secret)};
  return {};
}

KeychainResult<void> MemoryStore::remove_raw(const Entry& entry) {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(Operation::remove)) return std::unexpected(*failure);
  // erase reports 0 when no entry had that target.
  if (entries_.erase(entry.target()) == 0) return std::unexpected(no_entry());
  return {};
}

KeychainResult<void> MemoryStore::remove_all_raw() {
  std::lock_guard lock(mutex_);
  if (auto failure = enter(Operation::remove_all)) return std::unexpected(*failure);
  entries_.clear();
  return {};
}

}  // namespace orvanel::keychain
