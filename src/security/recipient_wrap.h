#pragma once
// Wrapping a section's data key for another user: static-static X25519 between the two users' Ed25519 key
// pairs, HKDF-SHA256, AES-256-GCM. The result travels as Base64 of nonce (12) || ciphertext (32) || tag (16).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "security/secret.h"
#include "security/signing_key.h"

namespace orvanel {

// Errors in order: "Invalid recipient public key base64: …", "Invalid recipient public key length",
// "Failed to decompress Ed25519 public key", "Invalid recipient public key: small-order point",
// "HKDF expand failed: …", the cipher's "Encryption failed: …".
Result<std::string> wrap_dek_for_recipient(const Key32& dek, std::string_view recipient_public_key_b64,
                                           const SigningKeyPair& sender);

// Errors in order: "Invalid encrypted DEK base64: …", "Encrypted DEK too short",
// "Invalid sender public key base64: …", "Invalid sender public key length",
// "Failed to decompress Ed25519 public key", "Invalid sender public key: small-order point",
// "HKDF expand failed: …", "Decryption failed: …", "Invalid DEK length after decryption".
Result<Key32> unwrap_dek_from_sender(std::string_view wrapped_b64, std::string_view sender_public_key_b64,
                                     const SigningKeyPair& recipient);

// The steps both sides share, exposed for tests against independent implementations.
namespace sharing {

// Montgomery u of an Ed25519 public key (RFC 8032 section 5.1.3 decoding, then u = (1 + y) / (1 − y)).
// Errors: "Failed to decompress Ed25519 public key"; "small-order point" for the eight low-order points.
Result<std::array<uint8_t, 32>> montgomery_u_from_ed25519(std::span<const uint8_t, 32> public_key);

Result<Key32> x25519_shared_secret(const Key32& own_seed, const std::array<uint8_t, 32>& peer_u);

// HKDF-SHA256, no salt, info "dek-encryption-v1", 32 bytes. Error: "HKDF expand failed: …".
Result<Key32> wrapping_key_from_shared_secret(const Key32& shared_secret);

}  // namespace sharing

}  // namespace orvanel
