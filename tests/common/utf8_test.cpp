// UTF-16 lengths of UTF-8 text; the faults themselves are tabled with their texts in security's utf8 test.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanel {
namespace {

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
