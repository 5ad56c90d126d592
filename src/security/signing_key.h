#pragma once
// The user's Ed25519 signing key pair: files under keys/, and a process-wide slot holding the loaded pair.
#include <array>
#include <cstdint>
#include <string>

#include "common/result.h"
#include "host/app_paths.h"
#include "security/secret.h"

namespace orvanel {

struct SigningKeyPair {
  Key32 seed;                           // the 32-byte private seed; wiped when dropped
  std::array<uint8_t, 32> public_key{};
};

// What ensure_signing_keypair did: nothing, rewrote the public file from the kept seed, or made a new pair.
enum class KeypairOutcome { existed, public_key_rewritten, created };

Result<KeypairOutcome> ensure_signing_keypair(const AppPaths& paths);
Result<void> load_private_signing_key(const AppPaths& paths);
// A copy of the loaded pair (the caller's copy wipes itself). Error: "Private signing key not initialized".
Result<SigningKeyPair> get_private_signing_key();
Result<std::string> read_public_key_base64(const AppPaths& paths);

}  // namespace orvanel
