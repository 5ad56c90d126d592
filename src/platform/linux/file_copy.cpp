#include "platform/file_copy.h"

#include <sys/sendfile.h>

#include <cerrno>
#include <cstddef>

#include "common/os_error.h"

namespace orvanel::platform {

// sendfile moves at most about 2 GiB per call.
constexpr size_t kMostPerCall = size_t{1} << 30;

Result<void> copy_file_bytes(int source, int target) {
  for (;;) {
    const ssize_t n = ::sendfile(target, source, nullptr, kMostPerCall);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return {};
  }
}

}  // namespace orvanel::platform
