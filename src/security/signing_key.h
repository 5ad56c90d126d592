#pragma once
// The user's Ed25519 signing key pair: files under keys/, and a process-wide slot holding the loaded pair.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"
#include "paths/app_paths.h"
#include "security/secret.h"

namespace orvanel {

struct SigningKeyPair {
  Key32 seed;                           // the 32-byte private seed; wiped when dropped
  std::array<uint8_t, 32> public_key{};
};

// What ensure_signing_keypair did: nothing, rewrote the public file from the kept seed, or made a new pair.
enum class KeypairOutcome { existed, public_key_rewritten, created };

// Where the key files get the device key: the program passes device_key(), tests a cell of their own.
using DeviceKeySource = std::function<Result<Key32>()>;

// Makes sure both key files exist. The public key file is rewritten from the kept private key file when it
// alone is missing; a new pair is made only when the private key file is missing. Creation and rewriting
// are serialised across processes. The files are written atomically.
Result<KeypairOutcome> ensure_signing_keypair(const AppPaths& paths);
Result<KeypairOutcome> ensure_signing_keypair(const AppPaths& paths, const DeviceKeySource& device_key);
// Decrypts the private key file and puts the pair into the process's slot, wiping the pair it replaces.
// Errors: the device key's, the file's OS error, "ciphertext too short", "decrypt: <cause>",
// "Invalid private key length".
Result<void> load_private_signing_key(const AppPaths& paths);
Result<void> load_private_signing_key(const AppPaths& paths, const DeviceKeySource& device_key);
// Empties the slot (wiping the pair), as before the first load: a deletion of this computer's data.
void forget_private_signing_key();
// A copy of the loaded pair (the caller's copy wipes itself). Error: "Private signing key not initialized".
Result<SigningKeyPair> get_private_signing_key();
Result<std::string> read_public_key_base64(const AppPaths& paths);

// The pair of a seed: its RFC 8032 public key (SHA-512 of the seed, pruned, times the base point).
Result<SigningKeyPair> signing_keypair_from_seed(const Key32& seed);

}  // namespace orvanel
