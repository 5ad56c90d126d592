#pragma once
// Profile sections sealed by the host for the backend: each under a fresh data key, which the pages keep
// wrapped under the device key, or re-wrapped for another user when a section is shared.
#include <string>
#include <string_view>

#include "common/result.h"

namespace orvanel {

struct EncryptedSection {
  std::string encrypted_data;  // Base64 of ciphertext with tag
  std::string nonce;           // Base64 of the 12-byte nonce
  std::string encrypted_dek;
  std::string dek_nonce;
};

struct DecryptedSection {
  std::string plaintext;
};

struct SharedDek {
  std::string encrypted_dek;  // a recipient-wrapped key, 80 characters
};

// The data key wrapped under the device key.
Result<EncryptedSection> encrypt_section_for_storage(std::string_view section_data);
// A section's next version under the data key it already has (wrapped under the device key), so that
// everyone holding that key reads it; the answer echoes the wrapped key.
Result<EncryptedSection> encrypt_section_with_key(std::string_view section_data, std::string_view encrypted_dek,
                                                  std::string_view dek_nonce);
Result<DecryptedSection> decrypt_section_from_storage(std::string_view encrypted_data, std::string_view nonce,
                                                      std::string_view encrypted_dek, std::string_view dek_nonce);
// The same steps and texts as decrypt_section_from_storage.
Result<DecryptedSection> decrypt_suggestion(std::string_view encrypted_suggestion, std::string_view nonce,
                                            std::string_view encrypted_dek, std::string_view dek_nonce);
// Re-wraps a device-wrapped data key for the recipient's public key with the loaded key pair.
Result<SharedDek> encrypt_dek_for_sharing(std::string_view encrypted_dek, std::string_view dek_nonce,
                                          std::string_view recipient_public_key);
// `encrypted_dek` is wrapped by the owner for this user.
Result<DecryptedSection> decrypt_shared_section(std::string_view encrypted_data, std::string_view nonce,
                                                std::string_view encrypted_dek, std::string_view owner_public_key);
// Seals under the owner's data key; the answer echoes `encrypted_dek` with an empty `dek_nonce`.
Result<EncryptedSection> encrypt_suggestion(std::string_view suggestion_data, std::string_view encrypted_dek,
                                            std::string_view owner_public_key);

}  // namespace orvanel
