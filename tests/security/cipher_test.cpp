/*
 * Tests AES-GCM sealing and opening, the joined layout of nonce, ciphertext and tag, and the
 * wrapping of a 32-byte data key under a device key in Base64 text form. Known answers under a
 * fixed key and nonce pin the output bytes. The cipher_testing seams split the input into pieces
 * of any size, so the tests can show that piecewise EVP calls give the same bytes as one call. The
 * failure tests check that each listed opening failure yields one identical message, and that
 * unwrap_dek reports a bad Base64 text, a bad nonce length, a failed decryption and a bad key
 * length in that order.
 */
#include "security/cipher.h"

#include <gtest/gtest.h>

#include "security/base64.h"
#include "security/cipher_testing.h"
#include "test_support/hex.h"

namespace orvanel {
namespace {

using cipher_testing::kDefaultChunkSize;
using cipher_testing::open_with_chunks;
using cipher_testing::seal_with_nonce;

// aes_gcm_decrypt prefixes kCipherFailure with this text, while open_joined returns kCipherFailure
// bare, as the joined-layout test expects.
const std::string kDecryptionFailure = "Decryption failed: " + std::string(kCipherFailure);

// Every byte of the key is fill; the wrap fixture uses 0x11.
Key32 key_of(uint8_t fill) {
  Key32 key;
  std::fill_n(key.data(), key.size(), fill);
  return key;
}

Key32 random_key() {
  Key32 key;
  random_bytes(key.span());
  return key;
}

// Reduces any Result to "ok" or its error message, so cases of different value types compare as
// plain strings.
std::string error_of(const auto& result) { return result ? "ok" : result.error().message; }

TEST(Cipher, KnownAnswersWithZeroKeyAndNonceInEveryChunkSize) {
  const Key32 key;
  const Nonce nonce{};
  // Empty input seals to the tag alone (32 hex digits); 16 input bytes give 16 ciphertext bytes
  // followed by the tag (64 hex digits).
  const std::pair<Bytes, std::string> cases[] = {
      {{}, "530f8afbc74536b9a963b4f1c4cb738b"},
      {Bytes(16), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
  };
  for (const auto& [plain, sealed_hex] : cases) {
    // Chunks of 1 and 5 bytes split the input across many update calls, even inside a single
    // block, and must still give the same bytes.
    for (size_t chunk : {size_t{1}, size_t{5}, kDefaultChunkSize}) {
      auto sealed = seal_with_nonce(plain, key, nonce, chunk);
      ASSERT_TRUE(sealed);
      EXPECT_EQ(to_hex(*sealed), sealed_hex) << "chunk " << chunk;
      auto opened = open_with_chunks(*sealed, key, nonce, chunk);
      ASSERT_TRUE(opened);
      EXPECT_EQ(Bytes(opened->begin(), opened->end()), plain);
    }
  }
}

// The pieces handed to EVP must add up to the whole input whatever their size: the seam stands in for the
// 2 GiB int limit, which a test cannot afford to cross.
TEST(Cipher, ChunkSizeNeverChangesTheResult) {
  const Key32 key = random_key();
  Nonce nonce;
  random_bytes(nonce);
  Bytes plain(10'000);
  random_bytes(plain);
  // This one seal at the default chunk size is the reference that every other chunk size is
  // compared against.
  const auto whole = seal_with_nonce(plain, key, nonce, kDefaultChunkSize);
  ASSERT_TRUE(whole);
  // One byte, a size that is not a multiple of 16, one block, one byte short of the input and the
  // whole input: the last piece ends up short, exact or covering everything.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{16}, size_t{4095}, size_t{9'999}, size_t{10'000}}) {
    auto sealed = seal_with_nonce(plain, key, nonce, chunk);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, *whole) << "chunk " << chunk;
    // Opening always starts from the reference bytes, so a chunk size that sealed and opened in
    // the same wrong way still fails the comparison above.
    auto opened = open_with_chunks(*whole, key, nonce, chunk);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Bytes(opened->begin(), opened->end()), plain) << "chunk " << chunk;
  }
}

TEST(Cipher, SealsUnderAFreshNonceAndOpensBack) {
  const Key32 key = random_key();
  // Empty plaintext seals to a bare tag, and opening it succeeds with an empty result rather than
  // failing.
  auto empty = aes_gcm_encrypt({}, key);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->ciphertext.size(), kTagSize);
  auto opened_empty = aes_gcm_decrypt(empty->ciphertext, key, empty->nonce);
  ASSERT_TRUE(opened_empty);
  EXPECT_TRUE(opened_empty->empty());

  const Bytes plain(as_bytes("the same text").begin(), as_bytes("the same text").end());
  auto a = aes_gcm_encrypt(plain, key);
  auto b = aes_gcm_encrypt(plain, key);
  ASSERT_TRUE(a && b);
  // Two seals of the same text must differ in nonce and ciphertext, which shows each call draws
  // its own nonce; the length is 13 plaintext bytes plus kTagSize.
  EXPECT_NE(a->nonce, b->nonce);
  EXPECT_NE(a->ciphertext, b->ciphertext);
  EXPECT_EQ(a->ciphertext.size(), plain.size() + kTagSize);
  auto opened = aes_gcm_decrypt(a->ciphertext, key, a->nonce);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Bytes(opened->begin(), opened->end()), plain);
}

TEST(Cipher, EveryOpeningFailureHasTheOneText) {
  const Key32 key = random_key();
  const Bytes plain(100, 0x42);
  auto sealed = aes_gcm_encrypt(plain, key);
  ASSERT_TRUE(sealed);
  // Each variant changes one thing: one bit of the nonce, one bit at body byte 10, one bit of the
  // last tag byte, or the last byte dropped.
  Nonce other_nonce = sealed->nonce;
  other_nonce[0] ^= 1;
  CipherBytes flipped_body = sealed->ciphertext;
  flipped_body[10] ^= 0x80;
  CipherBytes flipped_tag = sealed->ciphertext;
  flipped_tag.back() ^= 1;
  const Bytes truncated(sealed->ciphertext.begin(), sealed->ciphertext.end() - 1);

  // Every case expects the same text, so the message never reveals whether the input was empty,
  // too short or wrongly authenticated.
  const std::pair<const char*, Result<CipherBytes>> cases[] = {
      {"empty input", aes_gcm_decrypt({}, key, sealed->nonce)},
      {"shorter than a tag", aes_gcm_decrypt(Bytes(15), key, sealed->nonce)},
      {"a bare wrong tag", aes_gcm_decrypt(Bytes(16), key, sealed->nonce)},
      {"other key", aes_gcm_decrypt(sealed->ciphertext, random_key(), sealed->nonce)},
      {"other nonce", aes_gcm_decrypt(sealed->ciphertext, key, other_nonce)},
      {"changed ciphertext", aes_gcm_decrypt(flipped_body, key, sealed->nonce)},
      {"changed tag", aes_gcm_decrypt(flipped_tag, key, sealed->nonce)},
      {"truncated", aes_gcm_decrypt(truncated, key, sealed->nonce)},
  };
  for (const auto& [name, result] : cases) EXPECT_EQ(error_of(result), kDecryptionFailure) << name;
}

TEST(Cipher, JoinedLayoutIsNonceThenCiphertextThenTag) {
  const Key32 key = random_key();
  const Bytes plain(1000, 0x07);
  auto joined = seal_joined(plain, key, fresh_nonce().value());
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->size(), kNonceSize + plain.size() + kTagSize);

  // The same bytes opened through the separate layout prove the order.
  const ByteView nonce(joined->data(), kNonceSize);
  // Opening what follows the nonce through the separate call succeeds only if the nonce comes
  // first and the tag sits at the end of the ciphertext.
  auto separate = aes_gcm_decrypt(ByteView(*joined).subspan(kNonceSize), key, nonce.first<kNonceSize>());
  ASSERT_TRUE(separate);
  EXPECT_EQ(Bytes(separate->begin(), separate->end()), plain);
  auto opened = open_joined(*joined, key);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Bytes(opened->begin(), opened->end()), plain);

  CipherBytes tampered = *joined;
  tampered[3] ^= 1;
  EXPECT_EQ(error_of(open_joined(tampered, key)), kCipherFailure);
  // Inputs too short to hold a nonce and a tag get the same kCipherFailure text, not a separate
  // length message.
  EXPECT_EQ(error_of(open_joined(Bytes(11), key)), kCipherFailure);
  EXPECT_EQ(error_of(open_joined(Bytes(kNonceSize + kTagSize - 1), key)), kCipherFailure);
}

TEST(WrapDek, WrapsToFixedLengthsAndUnwrapsBack) {
  const Key32 device = random_key();
  const Key32 dek = random_key();
  auto wrapped = wrap_dek(dek, device);
  ASSERT_TRUE(wrapped);
  // 32 key bytes plus a 16-byte tag make 48 bytes, which is 64 Base64 characters; the nonce text
  // of 16 characters is 12 bytes. Both byte counts divide by 3, so neither text has padding.
  EXPECT_EQ(wrapped->encrypted_dek.size(), 64u);
  EXPECT_EQ(wrapped->dek_nonce.size(), 16u);
  EXPECT_EQ(wrapped->encrypted_dek.find('='), std::string::npos);
  EXPECT_EQ(wrapped->dek_nonce.find('='), std::string::npos);
  auto back = unwrap_dek(wrapped->encrypted_dek, wrapped->dek_nonce, device);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == dek);
}

TEST(WrapDek, UnwrapsTheFixture) {
  // A fixed ciphertext and nonce text opened under a key of all 0x11 bytes; this pins the wire
  // format of wrap_dek across builds.
  const auto dek = unwrap_dek("E+K0EH+mM/McsdmUyKL5KdmwEnsBYEQ4sfmlZOFdfTHijx1E5u+T1nRHBlyGrJG9", "AAECAwQFBgcICQoL",
                              key_of(0x11));
  ASSERT_TRUE(dek) << dek.error().message;
  EXPECT_EQ(to_hex(dek->span()), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

TEST(WrapDek, UnwrapChecksInOrder) {
  const Key32 device = random_key();
  auto wrapped = wrap_dek(random_key(), device);
  ASSERT_TRUE(wrapped);
  // A properly sealed 16-byte value passes every check up to decryption and so fails only on the
  // length of the decrypted DEK.
  auto short_value = aes_gcm_encrypt(Bytes(16, 1), device);
  ASSERT_TRUE(short_value);
  const std::string short_ct = base64_encode(short_value->ciphertext);
  const std::string short_nonce = base64_encode(short_value->nonce);
  const std::string eight_byte_nonce = base64_encode(Bytes(8));
  // Garbage that decodes fine: reaching decryption with it would give the decryption text instead.
  const std::string garbage_ct = base64_encode(Bytes(48, 0xEE));

  const Key32 other_key = random_key();

  struct Case {
    const char* name;
    std::string encrypted_dek, dek_nonce;
    // Binds to device or other_key, both of which outlive the case array.
    const Key32& key;
    std::string error;
  };
  // Read in order, the rows fix the sequence of checks: ciphertext Base64, nonce Base64, nonce
  // length before any decryption, then decryption, then the decrypted length.
  const Case cases[] = {
      {"bad ciphertext Base64 wins over a bad nonce", "abc", "!!", device,
       "Invalid base64 for encrypted DEK: Invalid padding"},
      {"bad nonce Base64", wrapped->encrypted_dek, "AAECAwQFBgcICQo", device,
       "Invalid base64 for nonce: Invalid padding"},
      {"nonce length before decryption", garbage_ct, eight_byte_nonce, device, "Invalid nonce length"},
      {"a 16-byte nonce", wrapped->encrypted_dek, base64_encode(Bytes(16)), device, "Invalid nonce length"},
      {"other key", wrapped->encrypted_dek, wrapped->dek_nonce, other_key, kDecryptionFailure},
      {"a sealed 16-byte value", short_ct, short_nonce, device, "Invalid DEK length after decryption"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(unwrap_dek(c.encrypted_dek, c.dek_nonce, c.key)), c.error) << c.name;
}

}  // namespace
}  // namespace orvanel
