// Wrapping data keys between two users, with the RFC 8032 test keys as the two users.
#include "security/recipient_wrap.h"

#include <gtest/gtest.h>

#include "security/base64.h"
#include "security/cipher.h"
#include "test_support/hex.h"
#include "test_support/run_tool.h"

namespace orvanel {
namespace {

// Each seed is 32 bytes in hex, and each public key is 44 base64 characters, which decode to 32
// bytes. kPublicC has no seed here, so it serves only as a third party that holds no share of the
// A-B secret.
constexpr const char* kSeedA = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr const char* kPublicA = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
constexpr const char* kSeedB = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
constexpr const char* kPublicB = "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";
constexpr const char* kPublicC = "/FHNjmIYoaONpH7QAjDwWAgW7RO6MwOsXeuRFUiQgCU=";
// These are the X25519 secret and the wrapping key derived from it. Both directions of the
// agreement must arrive at these same two values.
constexpr const char* kSharedAB = "5166f24a6918368e2af831a4affadd97af0ac326bdf143596c045967cc00230e";
constexpr const char* kWrappingKeyAB = "44d8537634d37ece69d9f54b2efdcf5f9f27083b467d514412afe55efa39dc00";
// DEK 00..1f wrapped by A for B under nonce 00..0b.
constexpr const char* kWrappedAToB = "AAECAwQFBgcICQoL8rtHoRKyyruDvFSdso4/vm27o0GReOeHcYUVe0RLK0VBJCdHOI4J937Xwfhvev3S";

// Builds a pair from the given values without deriving the public key from the seed, so each test
// pair carries exactly the public key string passed in.
SigningKeyPair pair(const char* seed_hex, const char* public_b64) {
  SigningKeyPair pair;
  auto seed = from_hex(seed_hex);
  std::copy(seed.begin(), seed.end(), pair.seed.data());
  auto pub = base64_decode(public_b64).value();
  std::copy(pub.begin(), pub.end(), pair.public_key.begin());
  return pair;
}

// A DEK whose bytes are 0, 1, ..., 31. kWrappedAToB must decrypt to this value.
Key32 counting_dek() {
  Key32 dek;
  for (size_t i = 0; i < 32; ++i) dek.data()[i] = static_cast<uint8_t>(i);
  return dek;
}

// Re-encodes a hex point as base64, because the wrap functions take public keys in base64.
std::string b64_of_hex(const std::string& hex) { return base64_encode(from_hex(hex)); }

TEST(RecipientWrap, BothSidesDeriveTheKnownSharedSecretAndWrappingKey) {
  // Runs A against B's public key and B against A's. Only own.seed enters the derivation, so the
  // public key given to pair() here has no effect. Since the agreement is symmetric, both
  // directions must give kSharedAB.
  for (auto [seed, peer] : {std::pair{kSeedA, kPublicB}, std::pair{kSeedB, kPublicA}}) {
    auto own = pair(seed, kPublicA);
    auto peer_bytes = base64_decode(peer).value();
    // The peer's Ed25519 public key is mapped to its Montgomery u-coordinate before X25519 can use
    // it.
    auto u = sharing::montgomery_u_from_ed25519(std::span<const uint8_t, 32>(peer_bytes.data(), 32));
    ASSERT_TRUE(u);
    auto shared = sharing::x25519_shared_secret(own.seed, *u);
    ASSERT_TRUE(shared);
    EXPECT_EQ(to_hex(shared->span()), kSharedAB);
    auto key = sharing::wrapping_key_from_shared_secret(*shared);
    ASSERT_TRUE(key);
    EXPECT_EQ(to_hex(key->span()), kWrappingKeyAB);
  }
}

TEST(RecipientWrap, KnownWrappingOpensAtBothEndsAndNowhereElse) {
  const auto a = pair(kSeedA, kPublicA);
  const auto b = pair(kSeedB, kPublicB);
  // The wrapping key depends only on the two keys involved. B opens the wrapping by naming A as
  // sender, and A opens its own wrapping by naming B. When B names C instead, another key is
  // derived and the authenticated open refuses.
  auto at_b = unwrap_dek_from_sender(kWrappedAToB, kPublicA, b);
  ASSERT_TRUE(at_b) << at_b.error().message;
  EXPECT_EQ(*at_b, counting_dek());
  auto at_a = unwrap_dek_from_sender(kWrappedAToB, kPublicB, a);
  ASSERT_TRUE(at_a) << at_a.error().message;
  EXPECT_EQ(*at_a, counting_dek());
  auto third = unwrap_dek_from_sender(kWrappedAToB, kPublicC, b);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "Decryption failed: " + std::string(kCipherFailure));
}

TEST(RecipientWrap, FreshWrappingsDifferAndRoundTripIncludingToOneself) {
  const auto a = pair(kSeedA, kPublicA);
  const auto b = pair(kSeedB, kPublicB);
  Key32 dek;
  random_bytes(dek.span());
  // Each wrap draws a fresh nonce, so two wrappings of the same DEK differ and yet both open.
  auto first = wrap_dek_for_recipient(dek, kPublicB, a);
  auto second = wrap_dek_for_recipient(dek, kPublicB, a);
  ASSERT_TRUE(first && second);
  // 80 base64 characters are 60 bytes: a 12-byte nonce, the 32-byte DEK and a 16-byte tag.
  EXPECT_EQ(first->size(), 80u);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(unwrap_dek_from_sender(*first, kPublicA, b).value(), dek);
  EXPECT_EQ(unwrap_dek_from_sender(*second, kPublicA, b).value(), dek);
  // Wrapping for oneself pairs one's own seed with one's own public key, and it still round-trips.
  auto self = wrap_dek_for_recipient(dek, kPublicA, a);
  ASSERT_TRUE(self);
  EXPECT_EQ(unwrap_dek_from_sender(*self, kPublicA, a).value(), dek);
}

// The identity, the point of order 2, the two of order 4 and the four of order 8.
const char* const kSmallOrder[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

// y = p and y = p + 1 (non-canonical), the identity with its sign bit set, and y = 2 (no point).
const char* const kNotPoints[] = {
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0100000000000000000000000000000000000000000000000000000000000080",
    "0200000000000000000000000000000000000000000000000000000000000000",
};

// Small-order points decompress but are refused by the order check, which names recipient or
// sender. The kNotPoints values fail decompression itself, giving the same text for wrap and
// unwrap.
TEST(RecipientWrap, PublicKeysAreCheckedForFormInOrder) {
  const auto a = pair(kSeedA, kPublicA);
  const Key32 dek = counting_dek();
  for (const char* hex : kSmallOrder) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(wrap_dek_for_recipient(dek, b64_of_hex(hex), a).error().message,
              "Invalid recipient public key: small-order point");
    EXPECT_EQ(unwrap_dek_from_sender(kWrappedAToB, b64_of_hex(hex), a).error().message,
              "Invalid sender public key: small-order point");
  }
  for (const char* hex : kNotPoints) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(wrap_dek_for_recipient(dek, b64_of_hex(hex), a).error().message, "Failed to decompress Ed25519 public key");
    EXPECT_EQ(unwrap_dek_from_sender(kWrappedAToB, b64_of_hex(hex), a).error().message,
              "Failed to decompress Ed25519 public key");
  }
  // Base64 is checked before length: "abc" fails on padding, while 31 well-formed bytes reach the
  // length check.
  EXPECT_EQ(wrap_dek_for_recipient(dek, "abc", a).error().message,
            "Invalid recipient public key base64: Invalid padding");
  EXPECT_EQ(wrap_dek_for_recipient(dek, base64_encode(Bytes(31, 1)), a).error().message,
            "Invalid recipient public key length");
}

TEST(RecipientWrap, WrappedKeyIsCheckedBeforeTheSendersKey) {
  const auto b = pair(kSeedB, kPublicB);
  const Bytes all = base64_decode(kWrappedAToB).value();
  // One base64 character carries only six bits, too few to form a byte.
  EXPECT_EQ(unwrap_dek_from_sender("A", kPublicA, b).error().message,
            "Invalid encrypted DEK base64: Encoded text cannot have a 6-bit remainder.");
  // 11 bytes are refused as too short even though the sender key is not base64. The wrapped key is
  // therefore judged first, and 12 bytes is the least it accepts.
  EXPECT_EQ(unwrap_dek_from_sender(base64_encode(ByteView(all).first(11)), "not base64!", b).error().message,
            "Encrypted DEK too short");
  // 12 bytes (a bare nonce) and 27 bytes (a nonce plus 15, short of a 16-byte tag) both pass the
  // length check and fail only when decrypting.
  EXPECT_EQ(unwrap_dek_from_sender(base64_encode(ByteView(all).first(12)), kPublicA, b).error().message,
            "Decryption failed: " + std::string(kCipherFailure));
  EXPECT_EQ(unwrap_dek_from_sender(base64_encode(ByteView(all).first(27)), kPublicA, b).error().message,
            "Decryption failed: " + std::string(kCipherFailure));
  // Only the prefix is compared, because the rest of the message comes from the base64 decoder.
  EXPECT_EQ(unwrap_dek_from_sender(kWrappedAToB, "not base64!", b).error().message.rfind(
                "Invalid sender public key base64: ", 0),
            0u);
  EXPECT_EQ(unwrap_dek_from_sender(kWrappedAToB, base64_encode(Bytes(33, 1)), b).error().message,
            "Invalid sender public key length");
}

// 16 bytes sealed under the real A-B wrapping key decrypt correctly, so the only fault left is
// that the length is not 32.
TEST(RecipientWrap, DecryptedValueMustBeAKey) {
  const auto b = pair(kSeedB, kPublicB);
  Key32 key;
  auto bytes = from_hex(kWrappingKeyAB);
  std::copy(bytes.begin(), bytes.end(), key.data());
  auto joined = seal_joined(Bytes(16, 9), key, fresh_nonce().value()).value();
  EXPECT_EQ(unwrap_dek_from_sender(base64_encode(joined), kPublicA, b).error().message,
            "Invalid DEK length after decryption");
}

// node's crypto agrees on X25519 over the mapped point and on HKDF, for keys we did not pick.
TEST(RecipientWrap, NodeAgreesOnTheKeyAgreement) {
  // Three random private scalars are run against the three public keys. The node script must print
  // the shared secret and the wrapping key in hex, separated by a space and ending with a newline.
  for (int round = 0; round < 3; ++round) {
    Key32 own;
    random_bytes(own.span());
    const char* peer = round == 0 ? kPublicA : round == 1 ? kPublicB : kPublicC;
    auto peer_bytes = base64_decode(peer).value();
    auto u = sharing::montgomery_u_from_ed25519(std::span<const uint8_t, 32>(peer_bytes.data(), 32)).value();
    auto shared = sharing::x25519_shared_secret(own, u).value();
    auto key = sharing::wrapping_key_from_shared_secret(shared).value();

    auto node = run_tool({"node", ORVANEL_SOURCE_DIR "/tests/security/x25519_hkdf.mjs", to_hex(own.span()),
                          to_hex(peer_bytes)});
    ASSERT_EQ(node.exit_code, 0);
    const std::string& text = node.out;
    EXPECT_EQ(text, to_hex(shared.span()) + " " + to_hex(key.span()) + "\n");
  }
}

}  // namespace
}  // namespace orvanel
