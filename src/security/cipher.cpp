/*
 * Seals and opens with AES-256-GCM through OpenSSL's EVP interface, writing results into
 * CipherBytes buffers. Blocks of 1 MiB and more are recycled through a store guarded by a mutex.
 * The one-shot entry points size the output, then seal_into or open_into set up a fresh context
 * from a cipher object fetched once per process, and update_in_chunks feeds it the input.
 * StreamSealer keeps one context across calls: start, then any number of update calls, then finish
 * once. The DEK wrap seals a 32-byte key under a fresh nonce and returns both parts as Base64.
 */
#include "security/cipher.h"

#include <openssl/evp.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/random_source.h"
#include "security/base64.h"
#include "security/cipher_testing.h"

namespace orvanel {

const std::string_view kCipherFailure = "AES-GCM operation failed";

namespace cipher_testing {
// 1 GiB, which is below INT_MAX, so the clamp in update_in_chunks never shortens a production
// piece.
const size_t kDefaultChunkSize = size_t{1} << 30;
}

namespace cipher_memory {
namespace {

constexpr size_t kRecycledFrom = size_t{1} << 20;
// Large blocks are whole huge pages (a hint the kernel may ignore), so a size names its block exactly.
constexpr size_t kHugePage = size_t{2} << 20;
// What the store may keep: a seal and an open of the largest sections at once.
constexpr size_t kKeptBlocks = 4;
// Example: four 48 MiB blocks fill it exactly. A fifth block, or one that would take the total
// past 192 MiB, is freed instead of kept.
constexpr size_t kKeptBytes = size_t{192} << 20;

// Rounds up to a multiple of 2 MiB, which masking can do because 2 MiB is a power of two. For
// example, 3 MiB becomes 4 MiB and exactly 4 MiB stays 4 MiB. allocate and release round the same
// way, so one request size always maps to one stored size.
size_t block_size(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// The kept blocks with their rounded sizes. kept is the sum of those sizes and is checked against
// kKeptBytes. All three are touched only under the mutex.
struct Store {
  std::mutex mutex;
  std::vector<std::pair<void*, size_t>> blocks;
  size_t kept = 0;
};

Store& store() {
  static Store* const instance = new Store;  // never destroyed: blocks may be released during exit
  return *instance;
}

}  // namespace

// Reuse needs an exact size match: a kept 4 MiB block serves any request from just over 2 MiB up
// to 4 MiB, but never a 6 MiB one. Without a match, a fresh block aligned to 2 MiB is taken after
// the lock is released.
void* allocate(size_t bytes) {
  if (bytes < kRecycledFrom) return ::operator new(bytes);
  const size_t size = block_size(bytes);
  {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    for (auto it = s.blocks.begin(); it != s.blocks.end(); ++it) {
      if (it->second != size) continue;
      // The block is read before the erase, which invalidates `it`. The total then drops by the
      // same rounded size that release added.
      void* block = it->first;
      s.kept -= size;
      s.blocks.erase(it);
      return block;
    }
  }
  void* block = ::operator new(size, std::align_val_t{kHugePage});
  ::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

// Must get the same byte count as the matching allocate, so that the threshold and the rounding
// pick the same path and the aligned delete pairs with the aligned new.
void release(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kRecycledFrom) {
    ::operator delete(block);
    return;
  }
  const size_t size = block_size(bytes);
  {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // Both limits apply. A block that fails either one goes back to the heap with the alignment it
    // was allocated with.
    if (s.blocks.size() < kKeptBlocks && s.kept + size <= kKeptBytes) {
      s.blocks.emplace_back(block, size);
      s.kept += size;
      return;
    }
  }
  ::operator delete(block, std::align_val_t{kHugePage});
}

}  // namespace cipher_memory

namespace {

using cipher_testing::kDefaultChunkSize;
using NonceView = std::span<const uint8_t, kNonceSize>;

// GCM's own limit for one message: 2^39 - 256 bits of plaintext.
constexpr uint64_t kMaxPlaintext = (uint64_t{1} << 36) - 32;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Fetched once: the implicit fetch behind EVP_aes_256_gcm() repeats a provider lookup on every init.
// OpenSSL picks the AES-NI/VAES or software code path for this process when it is first used.
const EVP_CIPHER* aes_256_gcm() {
  // Null if the fetch fails, and every user checks for that. The static makes the fetch run once,
  // and the object is never freed.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

// A result buffer of `size` bytes, left for the cipher to fill.
CipherBytes output_buffer(size_t size) { return CipherBytes(size); }

std::unexpected<Error> cipher_failure() { return fail(std::string(kCipherFailure)); }

// EVP counts in int: long inputs go through in pieces of at most `chunk` bytes.
bool update_in_chunks(EVP_CIPHER_CTX* ctx, bool encrypt, const uint8_t* in, size_t size, uint8_t* out,
                      size_t chunk) {
  // Example: 3 GiB with a 1 GiB chunk goes in three calls. A chunk of 0 would never advance the
  // loop, so seal_into and open_into refuse it.
  chunk = std::min<size_t>(chunk, INT_MAX);
  for (size_t done = 0; done < size;) {
    const int piece = static_cast<int>(std::min(chunk, size - done));
    int written = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + done, &written, in + done, piece)
                           : EVP_DecryptUpdate(ctx, out + done, &written, in + done, piece);
    // GCM is a stream mode, so each update writes exactly as many bytes as it reads. Any other
    // count is treated as a failure.
    if (ok != 1 || written != piece) return false;
    done += static_cast<size_t>(piece);
  }
  return true;
}

// Writes ciphertext then tag to `out` (plaintext.size() + 16 bytes).
Result<void> seal_into(ByteView plaintext, const Key32& key, NonceView nonce, uint8_t* out, size_t chunk) {
  if (plaintext.size() > kMaxPlaintext || chunk == 0) return cipher_failure();
  const EVP_CIPHER* cipher = aes_256_gcm();
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx || EVP_EncryptInit_ex2(ctx.get(), cipher, key.data(), nonce.data(), nullptr) != 1) {
    return cipher_failure();
  }
  int final_len = 0;
  // The tag goes right after the ciphertext. GCM's final step emits no bytes, so final_len stays 0
  // and GET_TAG then fills those 16 bytes.
  uint8_t* tag = out + plaintext.size();
  if (!update_in_chunks(ctx.get(), true, plaintext.data(), plaintext.size(), out, chunk) ||
      EVP_EncryptFinal_ex(ctx.get(), tag, &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, tag) != 1) {
    return cipher_failure();
  }
  return {};
}

// Opens ciphertext-with-tag into `out` (ciphertext.size() - 16 bytes). On failure the unauthenticated
// output is wiped.
Result<void> open_into(ByteView ciphertext, const Key32& key, NonceView nonce, uint8_t* out, size_t chunk) {
  // An input shorter than a tag cannot be a message. Checking this first keeps the subtraction
  // below from wrapping.
  if (ciphertext.size() < kTagSize || chunk == 0) return cipher_failure();
  const size_t size = ciphertext.size() - kTagSize;
  if (size > kMaxPlaintext) return cipher_failure();
  std::array<uint8_t, kTagSize> tag;
  // The tag is the last 16 bytes, copied into a writable array for the SET_TAG control call.
  std::copy_n(ciphertext.data() + size, kTagSize, tag.begin());
  const EVP_CIPHER* cipher = aes_256_gcm();
  Ctx ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  // The expected tag has to be set before the final step, which compares it. A mismatch fails
  // there, after every plaintext byte has already been written to out.
  if (!cipher || !ctx || EVP_DecryptInit_ex2(ctx.get(), cipher, key.data(), nonce.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag.data()) != 1 ||
      !update_in_chunks(ctx.get(), false, ciphertext.data(), size, out, chunk) ||
      EVP_DecryptFinal_ex(ctx.get(), out + size, &final_len) != 1) {
    // Wipes the whole output length, because those bytes are not authenticated, even when the
    // failure came before any update.
    wipe(out, size);
    return cipher_failure();
  }
  return {};
}

Result<CipherBytes> seal_bytes(ByteView plaintext, const Key32& key, NonceView nonce, size_t chunk) {
  if (plaintext.size() > kMaxPlaintext) return cipher_failure();
  // Example: 100 bytes of plaintext give a 116-byte buffer. The size check comes first, so an
  // oversized request allocates nothing.
  CipherBytes sealed = output_buffer(plaintext.size() + kTagSize);
  if (auto ok = seal_into(plaintext, key, nonce, sealed.data(), chunk); !ok) return std::unexpected(ok.error());
  return sealed;
}

Result<CipherBytes> open_bytes(ByteView ciphertext, const Key32& key, NonceView nonce, size_t chunk) {
  if (ciphertext.size() < kTagSize) return cipher_failure();
  CipherBytes plain = output_buffer(ciphertext.size() - kTagSize);
  if (auto ok = open_into(ciphertext, key, nonce, plain.data(), chunk); !ok) return std::unexpected(ok.error());
  return plain;
}

}  // namespace

Result<Nonce> fresh_nonce() {
  Nonce nonce;
  if (auto filled = fill_from_os(nonce); !filled) return std::unexpected(filled.error());
  return nonce;
}

namespace cipher_testing {

Result<CipherBytes> seal_with_nonce(ByteView plaintext, const Key32& key, NonceView nonce, size_t chunk_size) {
  return seal_bytes(plaintext, key, nonce, chunk_size);
}

Result<CipherBytes> open_with_chunks(ByteView ciphertext, const Key32& key, NonceView nonce, size_t chunk_size) {
  return open_bytes(ciphertext, key, nonce, chunk_size);
}

}  // namespace cipher_testing

Result<Sealed> aes_gcm_encrypt(ByteView plaintext, const Key32& key) {
  auto nonce = fresh_nonce();
  if (!nonce) return fail("Encryption failed: ", nonce.error());
  // The nonce is stored first and sealing uses the stored copy, so the returned nonce is the one
  // the ciphertext was made under.
  Sealed sealed{.ciphertext = {}, .nonce = *nonce};
  auto ciphertext = seal_bytes(plaintext, key, sealed.nonce, kDefaultChunkSize);
  if (!ciphertext) return fail("Encryption failed: ", ciphertext.error());
  sealed.ciphertext = std::move(*ciphertext);
  return sealed;
}

Result<CipherBytes> aes_gcm_decrypt(ByteView ciphertext, const Key32& key, std::span<const uint8_t, kNonceSize> nonce) {
  auto plain = open_bytes(ciphertext, key, nonce, kDefaultChunkSize);
  if (!plain) return fail("Decryption failed: ", plain.error());
  return plain;
}

Result<CipherBytes> seal_joined(ByteView plaintext, const Key32& key, const Nonce& nonce) {
  if (plaintext.size() > kMaxPlaintext) return cipher_failure();
  // Example: 100 bytes of plaintext give 128 bytes. The nonce is copied in first, then the cipher
  // fills the rest in place.
  CipherBytes joined = output_buffer(kNonceSize + plaintext.size() + kTagSize);
  std::copy(nonce.begin(), nonce.end(), joined.begin());
  if (auto ok = seal_into(plaintext, key, nonce, joined.data() + kNonceSize, kDefaultChunkSize); !ok) {
    return std::unexpected(ok.error());
  }
  return joined;
}

Result<CipherBytes> open_joined(ByteView joined, const Key32& key) {
  if (joined.size() < kNonceSize) return cipher_failure();
  // Inputs of 12 to 27 bytes pass this check and then fail in open_bytes as shorter than a tag.
  // For example, 20 bytes leave only 8 after the nonce.
  return open_bytes(joined.subspan(kNonceSize), key, joined.first<kNonceSize>(), kDefaultChunkSize);
}

void StreamSealer::CtxFree::operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }

Result<StreamSealer> StreamSealer::start(const Key32& key, const Nonce& nonce) {
  StreamSealer sealer;
  sealer.nonce_ = nonce;
  sealer.ctx_.reset(EVP_CIPHER_CTX_new());
  const EVP_CIPHER* cipher = aes_256_gcm();
  if (!cipher || !sealer.ctx_ ||
      EVP_EncryptInit_ex2(sealer.ctx_.get(), cipher, key.data(), sealer.nonce_.data(), nullptr) != 1) {
    return cipher_failure();
  }
  return sealer;
}

Result<void> StreamSealer::update(ByteView plaintext, uint8_t* out) {
  // sealed_ totals the plaintext over all updates, so the GCM limit covers the whole stream. The
  // check is written as a subtraction so the sum cannot overflow. After finish the context is
  // null, and every call is refused.
  if (!ctx_ || plaintext.size() > kMaxPlaintext - sealed_) return cipher_failure();
  if (!update_in_chunks(ctx_.get(), true, plaintext.data(), plaintext.size(), out, kDefaultChunkSize)) {
    return cipher_failure();
  }
  sealed_ += plaintext.size();
  return {};
}

Result<std::array<uint8_t, kTagSize>> StreamSealer::finish() {
  std::array<uint8_t, kTagSize> tag{};
  int final_len = 0;
  if (!ctx_ || EVP_EncryptFinal_ex(ctx_.get(), tag.data(), &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, tag.data()) != 1) {
    return cipher_failure();
  }
  ctx_.reset();
  return tag;
}

Result<WrappedDek> wrap_dek(const Key32& dek, const Key32& wrapping_key) {
  auto sealed = aes_gcm_encrypt(dek.span(), wrapping_key);
  if (!sealed) return std::unexpected(sealed.error());
  // A 32-byte DEK seals to 48 bytes of ciphertext plus tag, which encode as 64 characters. The
  // 12-byte nonce encodes as 16.
  return WrappedDek{.encrypted_dek = base64_encode(sealed->ciphertext), .dek_nonce = base64_encode(sealed->nonce)};
}

Result<Key32> unwrap_dek(std::string_view encrypted_dek, std::string_view dek_nonce, const Key32& wrapping_key) {
  auto ciphertext = base64_decode(encrypted_dek);
  if (!ciphertext) return fail("Invalid base64 for encrypted DEK: ", ciphertext.error());
  auto nonce = base64_decode(dek_nonce);
  if (!nonce) return fail("Invalid base64 for nonce: ", nonce.error());
  // This has to hold before the fixed-extent span below is built from the decoded bytes.
  if (nonce->size() != kNonceSize) return fail("Invalid nonce length");
  auto plain = aes_gcm_decrypt(*ciphertext, wrapping_key, std::span<const uint8_t, kNonceSize>(nonce->data(), kNonceSize));
  if (!plain) return std::unexpected(plain.error());
  // Starts as the length error and is replaced only for a 32-byte plaintext, so the wipe below
  // runs on both outcomes.
  Result<Key32> dek = fail("Invalid DEK length after decryption");
  if (plain->size() == Key32::size()) dek = Key32(std::span<const uint8_t, 32>(plain->data(), 32));
  wipe(plain->data(), plain->size());
  return dek;
}

}  // namespace orvanel
