#pragma once
// AES-256-GCM with 12-byte nonces, 16-byte tags and no associated data: every symmetric encryption of the
// host outside the database.
#include <openssl/types.h>

#include <array>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

namespace cipher_memory {
// Blocks of 1 MiB and more come from a small store of blocks freed earlier: the kernel's fresh pages cost
// more than the cipher that fills them.
void* allocate(size_t bytes);
void release(void* block, size_t bytes) noexcept;
}  // namespace cipher_memory

// Leaves new elements uninitialised (the cipher writes every byte of its result) and recycles large blocks.
template <typename T>
struct CipherAllocator {
  using value_type = T;
  CipherAllocator() = default;
  template <typename U>
  CipherAllocator(const CipherAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(cipher_memory::allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { cipher_memory::release(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const CipherAllocator<U>&) const noexcept {
    return true;
  }
};

// A cipher result. Reads as a ByteView; `Bytes(b.begin(), b.end())` where a vector is wanted.
using CipherBytes = std::vector<uint8_t, CipherAllocator<uint8_t>>;

struct Sealed {
  CipherBytes ciphertext;  // ciphertext followed by the 16-byte tag
  Nonce nonce;
};

// Seals under a fresh nonce. Errors: "Encryption failed: " + the random source's text or kCipherFailure.
Result<Sealed> aes_gcm_encrypt(ByteView plaintext, const Key32& key);
// Opens ciphertext-with-tag. Any failure, a short input included: "Decryption failed: " + kCipherFailure.
Result<CipherBytes> aes_gcm_decrypt(ByteView ciphertext, const Key32& key, std::span<const uint8_t, kNonceSize> nonce);

// A new nonce: 12 bytes from the kernel's random source. Error: its OS text ("<message> (os error <n>)").
Result<Nonce> fresh_nonce();

// The joined layout, nonce || ciphertext || tag (key file, recipient-wrapped keys, uploads), under a nonce of
// fresh_nonce(). The bare cipher errors are kCipherFailure alone, for callers that add their own phrase.
Result<CipherBytes> seal_joined(ByteView plaintext, const Key32& key, const Nonce& nonce);
Result<CipherBytes> open_joined(ByteView joined, const Key32& key);  // caller checks length >= 12

// The joined layout written as it goes, for content that arrives in pieces: the nonce first, then each
// piece's ciphertext, the tag last, under the caller's nonce (one of fresh_nonce()). Errors are kCipherFailure alone.
class StreamSealer {
 public:
  static Result<StreamSealer> start(const Key32& key, const Nonce& nonce);
  const Nonce& nonce() const { return nonce_; }
  // Writes plaintext.size() bytes of ciphertext to `out`.
  Result<void> update(ByteView plaintext, uint8_t* out);
  Result<std::array<uint8_t, kTagSize>> finish();

 private:
  struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const;
  };
  StreamSealer() = default;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx_;
  Nonce nonce_{};
  uint64_t sealed_ = 0;
};

struct WrappedDek {
  std::string encrypted_dek;  // Base64 of 48 bytes: 64 characters
  std::string dek_nonce;      // Base64 of 12 bytes: 16 characters
};

Result<WrappedDek> wrap_dek(const Key32& dek, const Key32& wrapping_key);
// Errors in order: "Invalid base64 for encrypted DEK: …", "Invalid base64 for nonce: …", "Invalid nonce length",
// "Decryption failed: …", "Invalid DEK length after decryption".
Result<Key32> unwrap_dek(std::string_view encrypted_dek, std::string_view dek_nonce, const Key32& wrapping_key);

}  // namespace orvanel
