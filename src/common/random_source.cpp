/*
 * Fills a span from getrandom; os_random_bytes aborts the process instead of returning when that
 * fails.
 */
#include "common/random_source.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/os_error.h"

namespace orvanel {

Result<void> fill_from_os(std::span<uint8_t> out) {
  while (!out.empty()) {
    // A short read only shrinks the span, and the loop asks again for the rest.
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    out = out.subspan(static_cast<size_t>(n));
  }
  return {};
}

void os_random_bytes(std::span<uint8_t> out) {
  if (!fill_from_os(out)) {
    std::fputs("orvanel: the kernel's random source failed\n", stderr);
    std::abort();
  }
}

}  // namespace orvanel
