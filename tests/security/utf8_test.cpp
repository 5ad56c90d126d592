/*
 * Checks utf8_error against byte strings written in hex. A null expectation means the bytes must
 * pass. Otherwise the text must name the first fault, either a bad sequence with its byte count or
 * a sequence cut off at the end, along with the index where it starts.
 */
#include "security/utf8.h"

#include <gtest/gtest.h>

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
      // The message is streamed only when the check fails, which is when error holds a value.
      EXPECT_FALSE(error) << *error;
    }
  }
}

}  // namespace
}  // namespace orvanel
