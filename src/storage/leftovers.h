#pragma once
// What an interrupted write leaves in the data tree: temporary files of atomic writes, snapshot copies not
// yet renamed, and sealed uploads whose row was never inserted. Removed once at start, before any command
// can begin a write of its own.
#include <filesystem>
#include <vector>

#include "paths/app_paths.h"
#include "storage/database.h"

namespace orvanel {

// Removes the leftovers of our own naming in the uploads, exports, backups and keys folders and answers
// the files removed. Sealed uploads are taken only when the file list could be read: a list that cannot
// be had never counts as one without rows. Files of any other name stay.
std::vector<std::filesystem::path> sweep_leftovers(const AppPaths& paths, const StoreEnv& env = {});

}  // namespace orvanel
