#pragma once
// Handing a file or folder to the desktop, which opens it in the user's default application.
#include <string>
#include <string_view>

#include "common/result.h"

namespace orvanel::platform {

// What a person reads when the desktop has no opener at all.
inline constexpr std::string_view kNoOpenerText =
    "No program to open files is installed (xdg-open was not found; it comes with xdg-utils)";

// Starts the desktop's opener (xdg-open on Linux) with the path as its one argument, never through a
// shell, so nothing in the path is interpreted. Returns as soon as it has started, without waiting; the
// child is reaped in the background. Only a failure to start is an error: kNoOpenerText when there is no
// opener on PATH, else the OS error text, e.g. "Permission denied (os error 13)". Callers pass absolute
// paths.
Result<void> open_with_shell(const std::string& path);

}  // namespace orvanel::platform
