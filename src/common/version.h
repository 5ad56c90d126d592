#pragma once
// Semantic versions: the program's own version and the releases the updater is offered.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orvanel {

struct Version {
  unsigned long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
};
// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" as semantic versioning writes it; build metadata is dropped.
Result<Version> parse_version(std::string_view text);
// Precedence: <0, 0, >0.
int compare_versions(const Version& a, const Version& b);

}  // namespace orvanel
