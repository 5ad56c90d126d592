#pragma once
// Per-user folders of the desktop (XDG base directories on Linux).
#include <filesystem>

#include "common/result.h"

namespace orvanel::platform {

// $XDG_DATA_HOME when it is absolute, else $HOME/.local/share. Error: "failed to resolve app data dir".
Result<std::filesystem::path> roaming_data_dir();
// $XDG_CONFIG_HOME when absolute, else $HOME/.config.
Result<std::filesystem::path> config_dir();
// $XDG_CACHE_HOME when absolute, else $HOME/.cache.
Result<std::filesystem::path> cache_dir();
// The folder named after the application identifier under the data folder: the web view's data, the
// instance lock and the key-creation lock live here ($XDG_DATA_HOME/com.orvanel.app).
Result<std::filesystem::path> app_identifier_dir();

// Makes the folder `dir`, whose parent is there, open to its owner only (0700, as far as the umask lets);
// one that is there already, or that another process makes meanwhile, is as good. Error: the OS error text.
Result<void> make_private_folder(const std::filesystem::path& dir);

// A path as text for the pages: UTF-8, with U+FFFD for bytes that are not.
std::string path_to_display_text(const std::filesystem::path& path);

}  // namespace orvanel::platform
