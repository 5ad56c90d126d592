/*
 * Builds the keychain's error values, entries and the front of every store, and holds the store
 * the process shares. open_entry derives an entry's target and comment and rejects it at the first
 * limit it breaks, so a backend only ever sees entries within the limits. Store's public calls
 * apply the checks common to all backends and then hand over to the backend's raw calls.
 * process_store creates the Secret Service store on first use under a mutex unless
 * use_process_store set one before; make_store instead builds a new store each time.
 */
#include "keychain/keychain.h"

#include <mutex>
#include <utility>

#include "common/utf8.h"
#include "keychain/memory_store.h"
#include "keychain/secret_service.h"

namespace orvanel::keychain {
namespace {

KeychainError make_error(ErrorKind kind, std::string message) {
  KeychainError error;
  error.kind = kind;
  error.message = std::move(message);
  return error;
}

// The secret must be text, and its UTF-16 form must fit the platform limit.
KeychainResult<void> check_password(std::string_view secret) {
  // No length means the bytes are not valid UTF-8. Units times two is the UTF-16 size in bytes:
  // 1280 units give 2560 and pass, 1281 give 2562 and fail as too long.
  std::optional<size_t> units = utf16_length(as_bytes(secret));
  if (!units) return std::unexpected(bad_encoding());
  if (*units * 2 > kPasswordLimit) return std::unexpected(too_long("password", kPasswordLimit));
  return {};
}

std::mutex process_store_mutex;
std::shared_ptr<Store> process_store_value;

}  // namespace

KeychainError no_entry() { return make_error(ErrorKind::no_entry, "No matching entry found in secure storage"); }

KeychainError no_access(std::string_view cause) {
  return make_error(ErrorKind::no_access, "Couldn't access platform secure storage: " + std::string(cause));
}

KeychainError platform_failure(std::string_view cause) {
  return make_error(ErrorKind::platform_failure, "Platform secure storage failure: " + std::string(cause));
}

KeychainError bad_encoding() { return make_error(ErrorKind::bad_encoding, "Password cannot be UTF-8 encoded"); }

KeychainError too_long(std::string_view attribute, size_t limit) {
  return make_error(ErrorKind::too_long, "Attribute '" + std::string(attribute) +
                                             "' is longer than platform limit of " + std::to_string(limit) + " chars");
}

KeychainResult<Entry> open_entry(std::string_view service, std::string_view user) {
  Entry entry;
  entry.service_ = service;
  entry.user_ = user;
  // User "alice" and service "app" give the target "alice.app".
  entry.target_ = std::string(user) + "." + std::string(service);
  entry.comment_ =
      std::string(kClientName) + " for service '" + std::string(service) + "', user '" + std::string(user) + "'";
  // The target alias is always empty; it is checked all the same, in its place in the order.
  const std::string_view target_alias;
  // The first limit broken is the one reported: an oversized user makes the target too long as
  // well, but the error names "user".
  if (entry.user_.size() > kUserLimit) return std::unexpected(too_long("user", kUserLimit));
  if (entry.target_.size() > kTargetLimit) return std::unexpected(too_long("target", kTargetLimit));
  if (target_alias.size() > kTargetAliasLimit) return std::unexpected(too_long("target alias", kTargetAliasLimit));
  if (entry.comment_.size() > kCommentLimit) return std::unexpected(too_long("comment", kCommentLimit));
  return entry;
}

// The sink gets the secret only when it is valid UTF-8. A failure of the raw read wins over an
// encoding fault, and bad_encoding comes only after the raw read succeeded.
KeychainResult<void> Store::read(const Entry& entry, const SecretSink& take) {
  bool encoded = true;
  auto raw = read_raw(entry, [&](std::string_view secret) {
    if (!scan_utf8(as_bytes(secret)).fault) {
      take(secret);
    } else {
      encoded = false;
    }
  });
  if (!raw) return raw;
  if (!encoded) return std::unexpected(bad_encoding());
  return {};
}

KeychainResult<void> Store::write(const Entry& entry, std::string_view secret) {
  // Checked before the backend is reached, so no backend stores a password that is not text or is
  // over the limit.
  if (auto checked = check_password(secret); !checked) return checked;
  return write_raw(entry, secret);
}

KeychainResult<void> Store::remove(const Entry& entry) { return remove_raw(entry); }
KeychainResult<void> Store::remove_all() { return remove_all_raw(); }

// All callers get the same instance. Passing nullptr to use_process_store makes the next call here
// create a new Secret Service store.
std::shared_ptr<Store> process_store() {
  std::lock_guard lock(process_store_mutex);
  if (!process_store_value) process_store_value = make_secret_service_store();
  return process_store_value;
}

void use_process_store(std::shared_ptr<Store> store) {
  std::lock_guard lock(process_store_mutex);
  process_store_value = std::move(store);
}

// Each call makes a new store, separate from the process's store.
Result<std::shared_ptr<Store>> make_store(std::string_view backend) {
  if (backend == "secret_service") return make_secret_service_store();
  if (backend == "memory") return std::shared_ptr<Store>(std::make_shared<MemoryStore>());
  return fail("Unknown credential store backend: " + std::string(backend));
}

}  // namespace orvanel::keychain
