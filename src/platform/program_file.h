#pragma once
// Where the running program's file is, for the desktop entry that starts it and the update that replaces it.
#include <filesystem>

#include "common/result.h"

namespace orvanel::platform {

// The running program's file, links resolved (/proc/self/exe on Linux). Error: "cannot find the program
// file: <cause>".
Result<std::filesystem::path> running_program_file();

}  // namespace orvanel::platform
