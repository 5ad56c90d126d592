#pragma once
// Registers the program as the current user's handler of a URL scheme (the desktop's form: a desktop entry
// and the default in mimeapps.list).
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orvanel::platform {

// Writes $XDG_DATA_HOME/applications/<desktop_id> naming `executable` and sets it as the default handler of
// x-scheme-handler/<scheme> under [Default Applications] in $XDG_CONFIG_HOME/mimeapps.list, both atomically,
// every other line of mimeapps.list kept. Error: "failed to register the <scheme> URL scheme: <cause>".
Result<void> register_url_scheme(std::string_view scheme, std::string_view desktop_id, std::string_view name,
                                 const std::filesystem::path& executable);

// One argument of an Exec line, quoted by the Desktop Entry rules and escaped as a string value. Error: a
// byte the format cannot carry (a control character).
Result<std::string> desktop_exec_argument(std::string_view argument);

// `existing` (a mimeapps.list, possibly empty) with `mime`=`desktop_id` as the only entry for that type in
// [Default Applications]; the group is added when missing.
std::string with_default_application(std::string_view existing, std::string_view mime, std::string_view desktop_id);

}  // namespace orvanel::platform
