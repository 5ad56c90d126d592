#pragma once
// Copying one open file's bytes into another in the kernel, without passing them through the program.
#include "common/result.h"

namespace orvanel::platform {

// Copies what `source` holds from its offset to its end into `target` at its offset (sendfile on Linux).
// Both descriptors stay the caller's. Error: the OS error text, "<message> (os error <n>)".
Result<void> copy_file_bytes(int source, int target);

}  // namespace orvanel::platform
