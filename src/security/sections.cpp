/*
 * Seals and opens profile sections with AES-GCM under a per-section data key. That key is either
 * unwrapped with the device key, or unwrapped from a copy the owner wrapped for this user's
 * signing key pair. Every path ends in the same shapes: sealed_section Base64-encodes ciphertext
 * and nonce next to the wrapped key, and open_section decodes, decrypts and checks UTF-8. Paths
 * that go through get_private_signing_key fail with its error unless load_private_signing_key has
 * already run.
 */
#include "security/sections.h"

#include "common/bytes.h"
#include "common/utf8.h"
#include "security/base64.h"
#include "security/cipher.h"
#include "security/keys.h"
#include "security/recipient_wrap.h"
#include "security/signing_key.h"

namespace orvanel {

namespace {

// Takes the wrapped-key strings by value so callers can move fresh ones in or pass copies of their
// inputs.
EncryptedSection sealed_section(const Sealed& sealed, std::string encrypted_dek, std::string dek_nonce) {
  return EncryptedSection{base64_encode(sealed.ciphertext), base64_encode(sealed.nonce), std::move(encrypted_dek),
                          std::move(dek_nonce)};
}

// The steps every decryption shares once the data key is known: Base64 of data and nonce, the nonce's
// length, the cipher, then UTF-8.
Result<DecryptedSection> open_section(std::string_view encrypted_data, std::string_view nonce_b64, const Key32& dek) {
  auto data = base64_decode(encrypted_data);
  if (!data) return fail("Invalid base64 for encrypted data: ", data.error());
  auto nonce = base64_decode(nonce_b64);
  if (!nonce) return fail("Invalid base64 for nonce: ", nonce.error());
  // The length is checked first so a wrong nonce fails with its own text; the fixed-extent span
  // built below needs exactly kNonceSize bytes.
  if (nonce->size() != kNonceSize) return fail("Invalid nonce length");
  auto plain = aes_gcm_decrypt(*data, dek, std::span<const uint8_t, kNonceSize>(nonce->data(), kNonceSize));
  if (!plain) return std::unexpected(plain.error());
  // Plaintext that is not valid UTF-8 is wiped and refused, so only text reaches a
  // DecryptedSection.
  if (auto bad = utf8_error(*plain)) {
    wipe(plain->data(), plain->size());
    return fail("Invalid UTF-8 in decrypted data: " + *bad);
  }
  // After the copy into the std::string, the byte buffer is wiped.
  DecryptedSection section{std::string(as_text(*plain))};
  wipe(plain->data(), plain->size());
  return section;
}

Result<Key32> unwrap_with_device_key(std::string_view encrypted_dek, std::string_view dek_nonce) {
  auto device = device_key();
  if (!device) return std::unexpected(device.error());
  return unwrap_dek(encrypted_dek, dek_nonce, *device);
}

Result<Key32> unwrap_from_owner(std::string_view encrypted_dek, std::string_view owner_public_key) {
  // If no key pair is loaded, get_private_signing_key's error is returned unchanged.
  auto own = get_private_signing_key();
  if (!own) return std::unexpected(own.error());
  return unwrap_dek_from_sender(encrypted_dek, owner_public_key, *own);
}

}  // namespace

Result<EncryptedSection> encrypt_section_for_storage(std::string_view section_data) {
  // A fresh random data key for each new section; it leaves this function only in its
  // device-wrapped form.
  Key32 dek;
  random_bytes(dek.span());
  auto sealed = aes_gcm_encrypt(as_bytes(section_data), dek);
  if (!sealed) return std::unexpected(sealed.error());
  auto device = device_key();
  if (!device) return std::unexpected(device.error());
  auto wrapped = wrap_dek(dek, *device);
  if (!wrapped) return std::unexpected(wrapped.error());
  return sealed_section(*sealed, std::move(wrapped->encrypted_dek), std::move(wrapped->dek_nonce));
}

Result<EncryptedSection> encrypt_section_with_key(std::string_view section_data, std::string_view encrypted_dek,
                                                  std::string_view dek_nonce) {
  auto dek = unwrap_with_device_key(encrypted_dek, dek_nonce);
  if (!dek) return std::unexpected(dek.error());
  auto sealed = aes_gcm_encrypt(as_bytes(section_data), *dek);
  if (!sealed) return std::unexpected(sealed.error());
  // The wrapped key and its nonce are echoed unchanged, so everyone holding this data key can read
  // the new version.
  return sealed_section(*sealed, std::string(encrypted_dek), std::string(dek_nonce));
}

Result<DecryptedSection> decrypt_section_from_storage(std::string_view encrypted_data, std::string_view nonce,
                                                      std::string_view encrypted_dek, std::string_view dek_nonce) {
  auto dek = unwrap_with_device_key(encrypted_dek, dek_nonce);
  if (!dek) return std::unexpected(dek.error());
  return open_section(encrypted_data, nonce, *dek);
}

Result<DecryptedSection> decrypt_suggestion(std::string_view encrypted_suggestion, std::string_view nonce,
                                            std::string_view encrypted_dek, std::string_view dek_nonce) {
  return decrypt_section_from_storage(encrypted_suggestion, nonce, encrypted_dek, dek_nonce);
}

Result<SharedDek> encrypt_dek_for_sharing(std::string_view encrypted_dek, std::string_view dek_nonce,
                                          std::string_view recipient_public_key) {
  // The data key is in the clear only here: it is unwrapped with the device key, then rewrapped
  // with this user's pair against the recipient's public key.
  auto dek = unwrap_with_device_key(encrypted_dek, dek_nonce);
  if (!dek) return std::unexpected(dek.error());
  auto own = get_private_signing_key();
  if (!own) return std::unexpected(own.error());
  auto wrapped = wrap_dek_for_recipient(*dek, recipient_public_key, *own);
  if (!wrapped) return std::unexpected(wrapped.error());
  return SharedDek{std::move(*wrapped)};
}

Result<DecryptedSection> decrypt_shared_section(std::string_view encrypted_data, std::string_view nonce,
                                                std::string_view encrypted_dek, std::string_view owner_public_key) {
  // Here encrypted_dek is the recipient-wrapped form, which carries its own nonce inside the
  // Base64, so no dek_nonce is taken.
  auto dek = unwrap_from_owner(encrypted_dek, owner_public_key);
  if (!dek) return std::unexpected(dek.error());
  return open_section(encrypted_data, nonce, *dek);
}

Result<EncryptedSection> encrypt_suggestion(std::string_view suggestion_data, std::string_view encrypted_dek,
                                            std::string_view owner_public_key) {
  auto dek = unwrap_from_owner(encrypted_dek, owner_public_key);
  if (!dek) return std::unexpected(dek.error());
  auto sealed = aes_gcm_encrypt(as_bytes(suggestion_data), *dek);
  if (!sealed) return std::unexpected(sealed.error());
  // dek_nonce is left empty because the owner-wrapped key carries its nonce inside itself.
  return sealed_section(*sealed, std::string(encrypted_dek), "");
}

}  // namespace orvanel
