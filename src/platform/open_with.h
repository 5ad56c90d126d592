#pragma once
// Handing a file or folder to the desktop, which opens it in the user's default application.
#include <string>

#include "common/result.h"

namespace orvanel::platform {

// Starts the desktop's opener (xdg-open on Linux) with the path as its one argument, never through a
// shell, so nothing in the path is interpreted. Returns as soon as it has started, without waiting; the
// child is reaped in the background. Only a failure to start is an error: the OS error text, e.g.
// "No such file or directory (os error 2)". Callers pass absolute paths.
Result<void> open_with_shell(const std::string& path);

}  // namespace orvanel::platform
