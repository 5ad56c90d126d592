#pragma once
// What both exports start from: the stored profile text and its JSON reading.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "host/app_paths.h"

namespace orvanel::export_detail {

// The stored profile text, "{}" when there is no profile row yet.
Result<std::string> load_profile_text(const AppPaths& paths);

// The profile as JSON; text that does not parse reads as null, never as an error.
nlohmann::json parse_profile_or_null(std::string_view text);

}  // namespace orvanel::export_detail
