/*
 * Checks format_timestamp against fixed UTC texts, parse_timestamp against accepted and rejected
 * RFC 3339 forms, and that a value survives formatting and then parsing.
 */
#include "common/time.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

// The fraction keeps only the digits it needs, so 123456700 ns prints as .1234567 and 500000000 as
// .5, and seconds outside the years 0000 to 9999 print "unknown".
TEST(Timestamp, FormatsUtcWithMinimalFraction) {
  struct Case {
    Timestamp t;
    const char* text;
  } cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{1772355907, 123456700}, "2026-03-01T09:05:07.1234567Z"},
      {{1772355907, 1}, "2026-03-01T09:05:07.000000001Z"},
      {{1772355907, 500000000}, "2026-03-01T09:05:07.5Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{-62167219200, 0}, "0000-01-01T00:00:00Z"},
      {{-62167219201, 0}, "unknown"},
      {{253402300799, 999999999}, "9999-12-31T23:59:59.999999999Z"},
      {{253402300800, 0}, "unknown"},
      {{INT64_MIN, 0}, "unknown"},
      {{INT64_MAX, 999999999}, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_timestamp(c.t), c.text) << c.t.seconds;
}

// Offsets are turned into UTC, so 11:05:07+02:00 and 08:35:07-00:30 both give the seconds of
// 09:05:07Z; lowercase t and z are accepted, and fraction digits beyond nine are dropped, not
// rounded.
TEST(Timestamp, ParsesRfc3339AndRejectsTheRest) {
  struct Case {
    const char* text;
    int64_t seconds;
    uint32_t nanos;
  } good[] = {
      {"2026-03-01T09:05:07.1234567Z", 1772355907, 123456700},
      {"2026-03-01t09:05:07z", 1772355907, 0},
      {"2026-03-01T11:05:07+02:00", 1772355907, 0},
      {"2026-03-01T08:35:07-00:30", 1772355907, 0},
      {"2026-03-01T09:05:07.123456789123Z", 1772355907, 123456789},
      {"2024-02-29T00:00:00Z", 1709164800, 0},
  };
  for (const auto& c : good) {
    auto t = parse_timestamp(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->seconds, c.seconds) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
  }
  // Rejected: no offset, a space separator, a dot with no digits, an offset without a colon,
  // trailing text, a two-digit year and impossible dates such as 29 Feb 2026.
  for (const char* bad : {"", "unknown", "2026-03-01", "2026-03-01 09:05:07Z", "2026-03-01T09:05:07",
                          "2026-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-03-01T24:00:00Z",
                          "2026-03-01T09:05:07.Z", "2026-03-01T09:05:07+0200", "2026-03-01T09:05:07Zx",
                          "26-03-01T09:05:07Z"}) {
    auto t = parse_timestamp(bad);
    ASSERT_FALSE(t) << bad;
    EXPECT_EQ(t.error().message, "not a time");
  }
}

// 120000000 ns formats as .12 and must parse back to the same value.
TEST(Timestamp, FormatThenParseRoundTrips) {
  Timestamp t{1772355907, 120000000};
  auto back = parse_timestamp(format_timestamp(t));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
}

}  // namespace
}  // namespace orvanel
