#pragma once
// AES-256-GCM with 12-byte nonces, 16-byte tags and no associated data: every symmetric encryption of the
// host outside the database.
#include <array>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "security/secret.h"

namespace orvanel {

inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;
using Nonce = std::array<uint8_t, kNonceSize>;

// The cipher's one fixed failure text, appended after "Encryption failed: ", "Decryption failed: ",
// "encrypt: ", "decrypt: ", "file encrypt: " and the like.
extern const std::string_view kCipherFailure;

struct Sealed {
  Bytes ciphertext;  // ciphertext followed by the 16-byte tag
  Nonce nonce;
};

// Seals under a fresh nonce. Errors: "Encryption failed: " + the random source's text or kCipherFailure.
Result<Sealed> aes_gcm_encrypt(ByteView plaintext, const Key32& key);
// Opens ciphertext-with-tag. Any failure, a short input included: "Decryption failed: " + kCipherFailure.
Result<Bytes> aes_gcm_decrypt(ByteView ciphertext, const Key32& key, std::span<const uint8_t, kNonceSize> nonce);

// A new nonce: 12 bytes from the kernel's random source. Error: its OS text ("<message> (os error <n>)").
Result<Nonce> fresh_nonce();

// The joined layout, nonce || ciphertext || tag (key file, uploads), under a nonce of fresh_nonce(). The
// bare cipher errors are kCipherFailure alone, for callers that add their own phrase.
Result<Bytes> seal_joined(ByteView plaintext, const Key32& key, const Nonce& nonce);
Result<Bytes> open_joined(ByteView joined, const Key32& key);  // caller checks length >= 12

struct WrappedDek {
  std::string encrypted_dek;  // Base64 of 48 bytes: 64 characters
  std::string dek_nonce;      // Base64 of 12 bytes: 16 characters
};

Result<WrappedDek> wrap_dek(const Key32& dek, const Key32& wrapping_key);
// Errors in order: "Invalid base64 for encrypted DEK: …", "Invalid base64 for nonce: …", "Invalid nonce length",
// "Decryption failed: …", "Invalid DEK length after decryption".
Result<Key32> unwrap_dek(std::string_view encrypted_dek, std::string_view dek_nonce, const Key32& wrapping_key);

}  // namespace orvanel
