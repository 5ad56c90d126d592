#pragma once
// This computer's copy of an account, as files: the database, uploads, snapshots, exports and key files of
// the data tree. Only files the program writes are ever removed; anything else a person put there stays.
#include "common/result.h"
#include "paths/app_paths.h"

namespace orvanel {

// Removes every file of ours in the data tree (never following a link), then each of its folders that is
// left empty. A folder or file that is not there is no error. Error: "Could not remove <path>: <os error>",
// for the first file or folder that could not go; the rest is left for another attempt.
Result<void> remove_local_files(const AppPaths& paths);

}  // namespace orvanel
