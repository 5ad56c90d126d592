/*
 * Checks that parse_version and compare_versions follow semantic versioning precedence and reject
 * malformed texts.
 */
#include "common/version.h"

#include <gtest/gtest.h>

#include <tuple>

namespace orvanel {
namespace {

TEST(VersionOrder, SemanticVersionPrecedence) {
  // Each entry compares below the next: a pre-release ranks below its release, numeric identifiers
  // compare as numbers (beta.2 before beta.11), and a shorter identifier list ranks lower.
  const char* ascending[] = {"0.9.9",       "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",            "1.0.1",
                             "1.9.0",        "1.10.0",        "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]);
    auto b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare_versions(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(*b, *a), 0);
  }
  // Build metadata after '+' plays no part in comparison.
  EXPECT_EQ(compare_versions(*parse_version("1.0.0+build.7"), *parse_version("1.0.0")), 0);
  auto fields = parse_version("2.10.3-beta.1+build.7");
  ASSERT_TRUE(fields);
  EXPECT_EQ(std::tuple(fields->major, fields->minor, fields->patch), std::tuple(2ul, 10ul, 3ul));
  EXPECT_EQ(fields->pre_release, (std::vector<std::string>{"beta", "1"}));
  // Rejected: a wrong part count, empty or non-numeric parts, leading zeros, a 'v' prefix and an
  // empty pre-release or build.
  for (const char* bad : {"1.0", "1.0.0.0", "1..0", "a.b.c", "01.0.0", "1.0.0-", "v1.0.0", "1.0.0-01", "1.0.0-a..b",
                          "1.0.0+", "", "1.0.x"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvanel
