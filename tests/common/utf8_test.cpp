// The first fault of UTF-8 text with the words that name it, and the text's UTF-16 length.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/hex.h"

namespace orvanel {
namespace {

TEST(Utf8, FirstFaultIsNamedWithItsLengthAndIndex) {
  const std::pair<const char*, const char*> cases[] = {
      {"", nullptr},
      {"61e282ac", nullptr},                // a€
      {"f09f9880", nullptr},                // an emoji
      {"ff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"61e282", "incomplete utf-8 byte sequence from index 1"},
      {"e28241", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"eda080", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"f09f98", "incomplete utf-8 byte sequence from index 0"},
      {"c0af", "invalid utf-8 sequence of 1 bytes from index 0"},    // overlong
      {"f4908080", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"f09f9841", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"6161c3", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& [hex, fault] : cases) {
    SCOPED_TRACE(hex);
    auto error = utf8_error(from_hex(hex));
    if (fault) {
      ASSERT_TRUE(error);
      EXPECT_EQ(*error, fault);
    } else {
      EXPECT_FALSE(error) << *error;
    }
  }
}

TEST(Utf16Length, CountsCodeUnitsAndGivesNothingForWhatIsNotUtf8) {
  const std::pair<std::string, std::optional<size_t>> cases[] = {
      {"", 0},
      {"abc", 3},
      {"é€", 2},
      {"a\xF0\x9F\x98\x80" "b", 4},  // an astral character is a surrogate pair
      {"\xED\xA0\x80", std::nullopt},  // a surrogate
      {"ab\xE2\x82", std::nullopt},    // cut short
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(utf16_length(as_bytes(text)), units) << text;
}

}  // namespace
}  // namespace orvanel
