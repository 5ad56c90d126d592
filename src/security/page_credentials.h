#pragma once
// The pages' own secrets in the credential store (sign-in tokens, a key of theirs), stored and given back
// exactly as text. Only the entries the pages use are reachable: never the host's own keys.
#include <string>
#include <string_view>

#include "common/result.h"

namespace orvanel {

// Service "Orvanel:" + a key name of [A-Za-z0-9_]+ with account "default_user", or service "orvanel" with
// account "refresh_token".
bool credential_entry_allowed(std::string_view service, std::string_view account);

// Errors: "Failed to create keychain entry: …" (also "…: Entry not allowed"), then "Failed to retrieve
// credential: …", "Failed to store credential: …", "Failed to delete credential: …" + the store's text.
Result<std::string> get_credential(std::string_view service, std::string_view account);
Result<void> store_credential(std::string_view service, std::string_view account, std::string_view password);
Result<void> delete_credential(std::string_view service, std::string_view account);

}  // namespace orvanel
