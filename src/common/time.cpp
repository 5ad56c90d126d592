/*
 * Converts between Timestamp values and RFC 3339 UTC text. Formatting splits the seconds into
 * whole days and the second of the day, turns the days into a civil date and writes the digits
 * into a fixed buffer. Parsing walks the text with Reader, checks the field ranges, turns the date
 * into days and subtracts the zone offset in seconds.
 */
#include "common/time.h"

namespace orvanel {
namespace {

// Howard Hinnant's civil-calendar conversions, valid far beyond the years we format.
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years counted from March put the leap day last. Example: 1970-01-01 gives y 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

// 719468 moves day 0 from 1970-01-01 to 0000-03-01, so eras of 146097 days (400 years) begin on a
// March 1st.
constexpr Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Rounds toward negative infinity: one second before the epoch is day -1 at second 86399, not day
// 0 at second -1.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  // pos_ moves only on success, so a failed read leaves the position and out untouched.
  bool digits(size_t n, unsigned& out) {
    if (pos_ + n > s_.size()) return false;
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += n;
    out = v;
    return true;
  }
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool take_any(std::string_view set, char& got) {
    if (pos_ < s_.size() && set.find(s_[pos_]) != std::string_view::npos) {
      got = s_[pos_++];
      return true;
    }
    return false;
  }
  bool peek_digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  char next() { return s_[pos_++]; }
  bool done() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

Timestamp system_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

std::string format_timestamp(const Timestamp& t) {
  // 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z; outside them the day arithmetic below could overflow.
  constexpr int64_t kFirstSecond = -62'167'219'200, kLastSecond = 253'402'300'799;
  if (t.seconds < kFirstSecond || t.seconds > kLastSecond) return "unknown";
  const int64_t days = floor_div(t.seconds, 86400);
  const int64_t secs = t.seconds - days * 86400;
  const Civil c = civil_from_days(days);
  // Digit by digit into one buffer: listings write two of these an item, and printf and a growing string cost
  // more than the rest of the item.
  char buf[32];
  char* p = buf;
  auto digits = [&p](uint64_t value, int width) {
    // Fills right to left with zero padding to the fixed width.
    for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
    p += width;
  };
  auto put = [&p](char ch) { *p++ = ch; };
  digits(static_cast<uint64_t>(c.year), 4);
  put('-');
  digits(c.month, 2);
  put('-');
  digits(c.day, 2);
  put('T');
  digits(static_cast<uint64_t>(secs / 3600), 2);
  put(':');
  digits(static_cast<uint64_t>(secs / 60 % 60), 2);
  put(':');
  digits(static_cast<uint64_t>(secs % 60), 2);
  if (t.nanos != 0) {
    put('.');
    // Example: nanos 120000000 writes "120000000", and the trailing zeros are dropped to leave
    // ".12".
    digits(t.nanos, 9);
    while (p[-1] == '0') --p;
  }
  put('Z');
  return std::string(buf, p);
}

std::string now_timestamp(const Clock& clock) { return format_timestamp(clock()); }

Result<Timestamp> parse_timestamp(std::string_view text) {
  Reader r(text);
  unsigned year, month, day, hour, minute, second;
  char sep;
  if (!r.digits(4, year) || !r.take('-') || !r.digits(2, month) || !r.take('-') || !r.digits(2, day) ||
      !r.take_any("Tt", sep) || !r.digits(2, hour) || !r.take(':') || !r.digits(2, minute) || !r.take(':') ||
      !r.digits(2, second)) {
    return fail("not a time");
  }
  // Second 60 is admitted for a leap second and counts as second 0 of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return fail("not a time");
  }
  uint32_t nanos = 0;
  if (r.take('.')) {
    if (!r.peek_digit()) return fail("not a time");
    // Each digit weighs a tenth of the one before: ".5" gives 500000000. From the tenth digit on,
    // scale is 0, so further digits are read but add nothing.
    unsigned scale = 100'000'000;
    while (r.peek_digit()) {
      unsigned digit = static_cast<unsigned>(r.next() - '0');
      nanos += digit * scale;
      scale /= 10;
    }
  }
  int64_t offset = 0;
  char zone;
  if (r.take_any("Zz", zone)) {
  } else if (r.take_any("+-", zone)) {
    unsigned oh, om;
    if (!r.digits(2, oh) || !r.take(':') || !r.digits(2, om) || oh > 23 || om > 59) return fail("not a time");
    // Example: "+02:00" gives offset 7200, which is subtracted, so 12:00+02:00 becomes 10:00 UTC.
    offset = (static_cast<int64_t>(oh) * 60 + om) * 60 * (zone == '-' ? -1 : 1);
  } else {
    return fail("not a time");
  }
  if (!r.done()) return fail("not a time");
  const int64_t days = days_from_civil(year, month, day);
  const int64_t seconds = days * 86400 + static_cast<int64_t>(hour) * 3600 + minute * 60 + second - offset;
  return Timestamp{seconds, nanos};
}

}  // namespace orvanel
