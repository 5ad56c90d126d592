// RFC 3339 times: a parsed time is written in the one UTC form and reads back as the same instant; any instant
// is written either as "unknown" or in a form that reads back as itself.
#include <cstring>

#include "common/time.h"
#include "fuzz_check.h"

namespace {

constexpr uint32_t kNanosPerSecond = 1'000'000'000;

void check_written_form(const orvanel::Timestamp& t) {
  const std::string written = orvanel::format_timestamp(t);
  if (written == "unknown") return;
  auto back = orvanel::parse_timestamp(written);
  FUZZ_CHECK(back && *back == t);
  FUZZ_CHECK(orvanel::format_timestamp(*back) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto parsed = orvanel::parse_timestamp(orvanel::fuzz::as_text(data, size))) {
    FUZZ_CHECK(parsed->nanos < kNanosPerSecond);
    check_written_form(*parsed);
  }
  // The first twelve bytes as an instant: seconds, then nanoseconds.
  if (size >= 12) {
    orvanel::Timestamp t;
    std::memcpy(&t.seconds, data, sizeof t.seconds);
    std::memcpy(&t.nanos, data + sizeof t.seconds, sizeof t.nanos);
    t.nanos %= kNanosPerSecond;
    check_written_form(t);
  }
  return 0;
}
