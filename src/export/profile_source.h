#pragma once
// What both exports start from: the stored profile text and its JSON reading.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "paths/app_paths.h"
#include "storage/database.h"

namespace orvanel::export_detail {

// The stored profile text, "{}" when there is no profile row yet.
Result<std::string> load_profile_text(const AppPaths& paths, const StoreEnv& env);

// The profile as JSON; text that does not parse reads as null, never as an error.
nlohmann::json parse_profile_or_null(std::string_view text);

// Writes an export file whole (temp file beside it, then rename) with mode 0600 and returns its path as
// text: the file is the profile in plain text, and a failed export must leave the previous one intact.
Result<std::string> write_export(const std::filesystem::path& target, std::string_view content);

}  // namespace orvanel::export_detail
