/*
 * Checks the Base64 codec three ways: against the RFC 4648 vectors, by round-tripping every length
 * from 0 to 100 random bytes, and by pinning the exact error text for each kind of non-canonical
 * input. Because the expected messages are compared whole, the last table also fixes which check
 * fires first when an input breaks more than one rule.
 */
#include "security/base64.h"

#include <gtest/gtest.h>

#include "security/secret.h"

namespace orvanel {
namespace {

// Folds success and failure into one string so each table row needs a single comparison; the "ok:"
// prefix keeps a decoded empty text apart from any error message.
std::string decoded_or_error(std::string_view text) {
  auto bytes = base64_decode(text);
  return bytes ? "ok:" + std::string(as_text(*bytes)) : bytes.error().message;
}

TEST(Base64, EncodesTheRfcVectorsAndDecodesThemBack) {
  // The last pair is the only one whose text contains '+' and '/', which the ASCII words never
  // reach.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(base64_encode(as_bytes(plain)), text);
    EXPECT_EQ(decoded_or_error(text), "ok:" + std::string(plain));
  }
}

TEST(Base64, EveryLengthRoundTripsAndTheKnownLengthsHold) {
  Bytes bytes(100);
  random_bytes(bytes);
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const ByteView part(bytes.data(), n);
    const std::string text = base64_encode(part);
    // Padding always fills the last group, so the length is ceiling(n/3)*4: n = 4 gives (6/3)*4 =
    // 8 characters and n = 0 gives 0.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_TRUE(std::equal(back->begin(), back->end(), part.begin(), part.end())) << text;
  }
  // Key-sized inputs: 32 bytes gives (34/3)*4 = 11*4 = 44 characters.
  for (auto [bytes_len, chars] : {std::pair{12, 16}, {32, 44}, {48, 64}, {60, 80}}) {
    EXPECT_EQ(base64_encode(Bytes(bytes_len)).size(), static_cast<size_t>(chars));
  }
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  // A real 32-byte key's text with its final "=" dropped.
  Bytes key(32);
  random_bytes(key);
  // 32 bytes leave 2 in the last group, so the text ends in one "="; dropping it leaves 43
  // characters, which must fail on padding and not be accepted as unpadded.
  std::string unpadded_key = base64_encode(key);
  unpadded_key.pop_back();

  // Where two checks compete, the row's own comment names which one wins. "AB==" and "AAB=" fail
  // because their last symbol carries nonzero bits that decoding would drop.
  const std::pair<std::string, std::string> cases[] = {
      {"", "ok:"},
      {"abc", "Invalid padding"},
      {unpadded_key, "Invalid padding"},
      {"AB", "Invalid padding"},  // padding is checked before the spare bits of the last symbol
      {"QUFBQUE", "Invalid padding"},
      {"A", "Encoded text cannot have a 6-bit remainder."},
      {"AAAAA", "Encoded text cannot have a 6-bit remainder."},
      {"A!AAA", "Encoded text cannot have a 6-bit remainder."},  // the length rule before the byte scan
      {"AAAA=", "Encoded text cannot have a 6-bit remainder."},  // "=" is not a foreign last byte
      {"AAAA!", "Invalid byte 33, offset 4."},                   // ... but a foreign last byte is named
      {"=AAA", "Invalid byte 61, offset 0."},
      {"A===", "Invalid byte 61, offset 1."},
      {"AA=A", "Invalid byte 61, offset 2."},
      {"AA==AAAA", "Invalid byte 61, offset 2."},  // a run followed by symbols fails at its first "="
      {"AAAA=AAA", "Invalid byte 61, offset 4."},
      {"AA====", "Invalid byte 61, offset 4."},     // "=" opening a group of four
      {"AA==\r\n", "Invalid byte 13, offset 4."},
      {"AB==", "Invalid last symbol 66, offset 1."},
      {"AAB=", "Invalid last symbol 66, offset 2."},
      {"QUFB\r\n", "Invalid byte 13, offset 4."},
      {"AA-A", "Invalid byte 45, offset 2."},
      {"AA_A", "Invalid byte 95, offset 2."},
      {" QUF", "Invalid byte 32, offset 0."},
      {"QU\xC3\xA9", "Invalid byte 195, offset 2."},
      {std::string("QU\0B", 4), "Invalid byte 0, offset 2."},
  };
  // Streaming the input names the failing row.
  for (const auto& [text, expected] : cases) EXPECT_EQ(decoded_or_error(text), expected) << text;
}

}  // namespace
}  // namespace orvanel
