#pragma once
#include <cstdint>
#include <string>

#include "common/time.h"

namespace orvanel::backend {

// Stored times are microseconds since the Unix epoch; answers carry them as RFC 3339 UTC text ending in Z.
inline int64_t to_micros(const Timestamp& t) { return t.seconds * 1'000'000 + t.nanos / 1000; }
inline int64_t now_micros(const Clock& clock) { return to_micros(clock()); }
inline std::string micros_text(int64_t us) {
  int64_t s = us >= 0 ? us / 1'000'000 : -((-us + 999'999) / 1'000'000);
  return format_timestamp(Timestamp{s, static_cast<uint32_t>((us - s * 1'000'000) * 1000)});
}
constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

}  // namespace orvanel::backend
