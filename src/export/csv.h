#pragma once
// The profile as a two-column spreadsheet file: one row per leaf field, key and value as text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "paths/app_paths.h"
#include "storage/database.h"

namespace orvanel {

using KeyValuePairs = std::vector<std::pair<std::string, std::string>>;

// Depth first, members in ascending byte order of their names (the default json map's order), array items
// in index order. Keys join with "."; a top-level array item is "[i]". Null gives an empty value, an empty
// array or object gives no pair at all. The CSV writes these pairs for the same text, read by a faster
// reader of its own; this walk of nlohmann's tree is the reference it is held to.
KeyValuePairs flatten_json(std::string_view prefix, const nlohmann::json& value);

// Whether a spreadsheet program would take the field for a formula: it begins with =, +, -, @, a tab or CR.
bool starts_like_formula(std::string_view field);

// The whole file for a profile text: "key,value" header, one row per pair, LF after every row, a field in
// double quotes when it holds a comma, a quote, CR or LF. A field that starts like a formula is written as
// text: a ' before it, and in quotes. Text that is not JSON exports as null.
std::string profile_csv_text(std::string_view profile_text);

// Writes <exports_dir>/information_profile.csv from the stored profile ("{}" when there is none) and
// returns its path as text. The file replaces the previous export whole, mode 0600; nothing is written
// when the profile cannot be read.
Result<std::string> export_profile_csv(const AppPaths& paths, const StoreEnv& env = {});

}  // namespace orvanel
