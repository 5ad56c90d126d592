/*
 * Reads, writes and deletes credential-store entries for pages, limited to the service and account
 * pairs that credential_entry_allowed accepts. Each operation opens its entry through
 * open_page_entry, which refuses other pairs before the store is touched. It then makes one store
 * call and prefixes any error with a phrase naming the step.
 */
#include "security/page_credentials.h"

#include "keychain/keychain.h"

namespace orvanel {

namespace {

constexpr std::string_view kPageKeyService = "Orvanel:";

// Accepts only a non-empty run of ASCII letters, digits and underscores: "api_key" passes, while
// "a-b" and "" do not.
bool is_key_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The entry for a page's service and account, refused before the store is touched unless it is one of the
// pages' own.
keychain::KeychainResult<keychain::Entry> open_page_entry(std::string_view service, std::string_view account) {
  // A refused pair surfaces to callers as "Failed to create keychain entry: Entry not allowed".
  if (!credential_entry_allowed(service, account)) {
    keychain::KeychainError refused;
    refused.message = "Entry not allowed";
    return std::unexpected(refused);
  }
  return keychain::open_entry(service, account);
}

std::unexpected<Error> failure(std::string_view phrase, const keychain::KeychainError& error) {
  return fail(std::string(phrase) + error.message);
}

}  // namespace

bool credential_entry_allowed(std::string_view service, std::string_view account) {
  // Accepts two shapes: the lowercase service with the account refresh_token, and the prefix
  // followed by a key name with the account default_user. The prefix alone is refused because the
  // name after it is empty.
  if (service == "orvanel") return account == "refresh_token";
  if (service.starts_with(kPageKeyService)) {
    return account == "default_user" && is_key_name(service.substr(kPageKeyService.size()));
  }
  return false;
}

Result<std::string> get_credential(std::string_view service, std::string_view account) {
  auto entry = open_page_entry(service, account);
  if (!entry) return failure("Failed to create keychain entry: ", entry.error());
  std::string secret;
  // The stored text is copied into secret inside the callback, and that copy is what gets
  // returned.
  auto read = keychain::process_store()->read(*entry, [&](std::string_view stored) { secret.assign(stored); });
  if (!read) return failure("Failed to retrieve credential: ", read.error());
  return secret;
}

Result<void> store_credential(std::string_view service, std::string_view account, std::string_view password) {
  auto entry = open_page_entry(service, account);
  if (!entry) return failure("Failed to create keychain entry: ", entry.error());
  auto written = keychain::process_store()->write(*entry, password);
  if (!written) return failure("Failed to store credential: ", written.error());
  return {};
}

Result<void> delete_credential(std::string_view service, std::string_view account) {
  auto entry = open_page_entry(service, account);
  if (!entry) return failure("Failed to create keychain entry: ", entry.error());
  auto removed = keychain::process_store()->remove(*entry);
  if (!removed) return failure("Failed to delete credential: ", removed.error());
  return {};
}

}  // namespace orvanel
