#pragma once
// Registers the program as the current user's handler of a URL scheme (the desktop's form: a desktop entry
// and the default in mimeapps.list).
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orvanel::platform {

// The program's icon in the user's hicolor theme: one PNG per size folder ("32x32", …).
struct AppIcons {
  std::string name;  // the icon name, empty for none
  std::vector<std::pair<std::string, std::span<const unsigned char>>> pngs;
};

// Writes $XDG_DATA_HOME/applications/<desktop_id> naming `executable` (with StartupNotify, so that launchers
// hand the program an activation token, and Icon=<icons.name> when there is one) and sets it as the default
// handler of x-scheme-handler/<scheme> under [Default Applications] in $XDG_CONFIG_HOME/mimeapps.list, both
// atomically, every other line of mimeapps.list kept; the icons go to
// $XDG_DATA_HOME/icons/hicolor/<size>/apps/<name>.png. A file that already holds what it should is not
// written; an icon that cannot be written is no error. Error: "failed to register the <scheme> URL scheme:
// <cause>", when the entry or the default could not be put in place.
Result<void> register_url_scheme(std::string_view scheme, std::string_view desktop_id, std::string_view name,
                                 const std::filesystem::path& executable, const AppIcons& icons = {});

// One argument of an Exec line, quoted by the Desktop Entry rules and escaped as a string value. Error: a
// byte the format cannot carry (a control character).
Result<std::string> desktop_exec_argument(std::string_view argument);

// `existing` (a mimeapps.list, possibly empty) with `mime`=`desktop_id` as the only entry for that type in
// [Default Applications]; the group is added when missing.
std::string with_default_application(std::string_view existing, std::string_view mime, std::string_view desktop_id);

}  // namespace orvanel::platform
