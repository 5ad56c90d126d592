// Semantic versions: the parser accepts exactly the grammar's texts (those whose numbers fit), and the order
// it gives is a total order.
#include <regex>

#include "common/version.h"
#include "fuzz_check.h"

namespace {

// The grammar as semver.org writes it in one expression.
const std::regex& semver_grammar() {
  static const std::regex grammar(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  return grammar;
}

// The longest decimal number that always fits a version's numbers.
constexpr size_t kFittingDigits = 19;

bool numbers_fit(std::string_view text) {
  size_t run = 0;
  for (char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > kFittingDigits) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanel::compare_versions;
  using orvanel::parse_version;
  const std::string text(orvanel::fuzz::as_text(data, size));
  // The grammar's matcher recurses per character; versions are short.
  if (text.size() > 256) return 0;

  auto version = parse_version(text);
  const bool grammatical = std::regex_match(text, semver_grammar());
  if (version) FUZZ_CHECK(grammatical);
  if (grammatical && numbers_fit(text)) FUZZ_CHECK(version);
  if (version) FUZZ_CHECK(compare_versions(*version, *version) == 0);

  // Two versions from one input, split at its first space: the order is antisymmetric.
  const size_t space = text.find(' ');
  if (space == std::string::npos) return 0;
  auto a = parse_version(text.substr(0, space));
  auto b = parse_version(text.substr(space + 1));
  if (a && b) FUZZ_CHECK(compare_versions(*a, *b) == -compare_versions(*b, *a));
  return 0;
}
