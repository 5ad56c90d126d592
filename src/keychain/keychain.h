#pragma once
// Credential-store entries (generic secrets found by a target name) and the one interface every backend
// offers. The program uses the Secret Service; tests use either it or the in-memory store.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orvanel::keychain {

enum class ErrorKind { no_entry, no_access, platform_failure, bad_encoding, too_long };

// A failure of the credential store; `message` is the whole text the commands put after their phrase.
struct KeychainError : Error {
  ErrorKind kind = ErrorKind::platform_failure;
};

KeychainError no_entry();                                 // "No matching entry found in secure storage"
KeychainError no_access(std::string_view cause);          // "Couldn't access platform secure storage: " + cause
KeychainError platform_failure(std::string_view cause);   // "Platform secure storage failure: " + cause
KeychainError bad_encoding();                             // "Password cannot be UTF-8 encoded"
KeychainError too_long(std::string_view attribute, size_t limit);

template <typename T>
using KeychainResult = std::expected<T, KeychainError>;

// Limits, checked before the store is touched. Lengths are UTF-8 bytes, the password's is UTF-16 bytes.
inline constexpr size_t kUserLimit = 513;
inline constexpr size_t kTargetLimit = 32767;
inline constexpr size_t kTargetAliasLimit = 256;
inline constexpr size_t kCommentLimit = 256;
inline constexpr size_t kPasswordLimit = 2560;

// The credential-store client named in every entry's comment.
inline constexpr std::string_view kClientName = "orvanel-keychain 1.0.0";

// One entry: made only by open_entry, so every entry in hand is within the limits.
class Entry {
 public:
  const std::string& service() const { return service_; }
  const std::string& user() const { return user_; }
  const std::string& target() const { return target_; }    // "<user>.<service>": what the entry is found by
  const std::string& comment() const { return comment_; }  // one line: client, service and user

 private:
  friend KeychainResult<Entry> open_entry(std::string_view service, std::string_view user);
  std::string service_, user_, target_, comment_;
};

// Builds the entry for a service and a user and checks the limits of user, target, target alias and comment,
// in that order. Does not touch the store.
KeychainResult<Entry> open_entry(std::string_view service, std::string_view user);

// A secret is only lent to the caller's sink, never kept by this layer.
using SecretSink = std::function<void(std::string_view secret)>;

// The interface of a credential store. The public calls check what every backend must check (the password's
// limit, the stored text's encoding); backends implement the three protected calls.
class Store {
 public:
  virtual ~Store() = default;
  // Lends the stored secret to `take`. A stored value that is not UTF-8 text fails with bad_encoding.
  KeychainResult<void> read(const Entry& entry, const SecretSink& take);
  // Creates the entry or replaces its secret.
  KeychainResult<void> write(const Entry& entry, std::string_view secret);
  // Deleting an entry that does not exist fails with no_entry.
  KeychainResult<void> remove(const Entry& entry);
  // Deletes every entry this program keeps, whatever its name; none at all is no error.
  KeychainResult<void> remove_all();

 protected:
  // Lends the raw stored bytes; the front checks them.
  virtual KeychainResult<void> read_raw(const Entry& entry, const SecretSink& take) = 0;
  virtual KeychainResult<void> write_raw(const Entry& entry, std::string_view secret) = 0;
  virtual KeychainResult<void> remove_raw(const Entry& entry) = 0;
  virtual KeychainResult<void> remove_all_raw() = 0;
};

// The process's store: the Secret Service unless a test or the command tool chose another one first.
std::shared_ptr<Store> process_store();
void use_process_store(std::shared_ptr<Store> store);

// A store by backend name: "secret_service" or "memory". Error: "Unknown credential store backend: <name>".
Result<std::shared_ptr<Store>> make_store(std::string_view backend);

}  // namespace orvanel::keychain
