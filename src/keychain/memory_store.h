#pragma once
// An in-memory credential store for tests: entries by target name, a counter per call and failures that a
// test injects per call. Safe to use from many threads.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "keychain/keychain.h"

namespace orvanel::keychain {

enum class Operation { read, write, remove, remove_all };

class MemoryStore : public Store {
 public:
  struct Stored {
    std::string user;
    std::string comment;
    std::string secret;  // raw bytes, so that a test can plant a value that is not UTF-8
  };

  // Every later call of `op` fails with `error` until cleared with std::nullopt.
  void fail(Operation op, std::optional<KeychainError> error);
  // Calls of `op` that reached this store (the front's limit checks stop a call before it counts).
  int calls(Operation op) const;

  void put(std::string_view target, std::string_view secret);
  std::optional<Stored> get(std::string_view target) const;
  size_t size() const;

 protected:
  KeychainResult<void> read_raw(const Entry& entry, const SecretSink& take) override;
  KeychainResult<void> write_raw(const Entry& entry, std::string_view secret) override;
  KeychainResult<void> remove_raw(const Entry& entry) override;
  KeychainResult<void> remove_all_raw() override;

 private:
  // Counts the call; gives the injected failure, if any.
  std::optional<KeychainError> enter(Operation op);

  mutable std::mutex mutex_;
  std::map<std::string, Stored, std::less<>> entries_;
  std::optional<KeychainError> failures_[4];
  int calls_[4] = {0, 0, 0, 0};
};

}  // namespace orvanel::keychain
