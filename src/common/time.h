#pragma once
// RFC 3339 timestamps in UTC, as every stored time is written.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orvanel {

// A point in time as seconds since the Unix epoch plus nanoseconds (0..999'999'999). Wider than
// std::chrono's nanosecond clock so that far-away times compare without overflow.
struct Timestamp {
  int64_t seconds = 0;
  uint32_t nanos = 0;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// The clock seam: tests replace it; the program reads the system clock.
using Clock = std::function<Timestamp()>;
Timestamp system_now();

// "2026-03-01T09:05:07.1234567Z": UTC, `Z`, a fraction only when it is not zero, trailing zeros stripped,
// at most 9 digits; "unknown" when the year falls outside 0..9999.
std::string format_timestamp(const Timestamp& t);
std::string now_timestamp(const Clock& clock = system_now);

// Parses RFC 3339 date-time text: `T`/`t` between date and time, `Z`/`z` or a ±hh:mm offset, a fraction of
// any length (kept to the nanosecond). Anything else fails with "not a time".
Result<Timestamp> parse_timestamp(std::string_view text);

}  // namespace orvanel
