// The open command's check of a page's target, for targets up to 1 MiB: it ends in a fixed number of steps
// and never takes the stack; past 8 KiB it refuses as too long; below, it agrees with the pattern as
// std::regex reads it (on short targets, where the regex's recursion is safe) wherever the word character
// is ASCII.
#include <algorithm>
#include <regex>
#include <string>

#include "context/permissions.h"
#include "fuzz_check.h"

namespace {

// The byte at the input's middle repeated up to 1 MiB times (count from its first three bytes), between
// the input's halves: small inputs reach the long targets that once ended the program.
std::string long_target(std::string_view bytes) {
  if (bytes.size() < 4) return std::string(bytes);
  const size_t count = (static_cast<size_t>(static_cast<uint8_t>(bytes[0])) << 16 |
                        static_cast<size_t>(static_cast<uint8_t>(bytes[1])) << 8 | static_cast<uint8_t>(bytes[2])) %
                       ((size_t{1} << 20) + 1);
  const std::string_view rest = bytes.substr(3);
  const size_t middle = rest.size() / 2;
  std::string target(rest.substr(0, middle));
  target.append(count, rest[middle]);
  target += rest.substr(middle);
  return target;
}

bool regex_allows(std::string_view target) {
  static const std::regex pattern(std::string(orvanel::kOpenPattern), std::regex::ECMAScript);
  return std::regex_search(target.begin(), target.end(), pattern);
}

// std::regex knows ASCII word characters only; the check also takes letters and digits of other scripts.
bool word_char_is_ascii(std::string_view target) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (target.starts_with(prefix) && target.size() > prefix.size()) {
      return static_cast<unsigned char>(target[prefix.size()]) < 0x80;
    }
  }
  return true;
}

void check(std::string_view target) {
  const bool allowed = orvanel::open_target_allowed(target);
  // The pattern decides within its first ten bytes ("https://", a word character and one more).
  if (word_char_is_ascii(target)) {
    FUZZ_CHECK(allowed == regex_allows(target.substr(0, 64)));
    if (target.size() <= 1024) FUZZ_CHECK(allowed == regex_allows(target));
  }

  auto checked = orvanel::check_open_target(target);
  if (target.size() > orvanel::kMaxOpenTargetBytes) {
    FUZZ_CHECK(!checked && checked.error().message == "URL too long");
  } else if (allowed) {
    FUZZ_CHECK(checked.has_value());
  } else {
    FUZZ_CHECK(!checked && checked.error().message == orvanel::open_refusal());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = orvanel::fuzz::as_text(data, size);
  check(bytes);
  check(long_target(bytes));
  return 0;
}
