/*
 * Parses semantic version text into Version and orders two versions by precedence. Parsing checks
 * the build identifiers after '+' and drops them, collects the pre-release identifiers after the
 * first '-', then requires exactly three numeric core fields. Comparison goes by the core numbers
 * first, then by the pre-release lists.
 */
#include "common/version.h"

#include <charconv>
#include <optional>

namespace orvanel {
namespace {

std::optional<unsigned long> numeric_identifier(std::string_view text) {
  // Empty text and leading zeros are refused, so "0" passes and "01" does not; from_chars must
  // also consume every character and fit the value in unsigned long.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    // Empty pieces are kept: "1..2" gives "1", "" and "2", which the callers then refuse.
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const auto invalid = [&] { return fail("invalid version: " + std::string(text)); };
  std::string_view rest = text.substr(0, text.find('+'));
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                              std::string_view::npos) {
        return invalid();
      }
    }
  }
  Version version;
  // The first dash starts the pre-release; any later dash belongs to its identifiers, since '-' is
  // in the allowed set.
  const size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                              std::string_view::npos) {
        return invalid();
      }
      // Only all-digit identifiers face the leading-zero rule, so "alpha-01" stays text.
      if (all_digits(part) && !numeric_identifier(part)) return invalid();
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return invalid();
  unsigned long* fields[] = {&version.major, &version.minor, &version.patch};
  for (size_t i = 0; i < 3; ++i) {
    auto number = numeric_identifier(core[i]);
    if (!number) return invalid();
    *fields[i] = *number;
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  // Example: 1.2.0 against 1.10.0 differs at minor, and 2 < 10 gives -1 without reading the
  // pre-release.
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release ranks below its release; identifiers compare numerically when both are numbers, numbers
  // below text, and a longer list above its prefix.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      const auto xv = *numeric_identifier(x), yv = *numeric_identifier(y);
      if (xv != yv) return xv < yv ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // Equal up to the shorter list, so 1.0.0-alpha ranks below 1.0.0-alpha.1.
  if (a.pre_release.size() != b.pre_release.size()) return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
  return 0;
}

}  // namespace orvanel
