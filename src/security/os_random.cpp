#include "security/os_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvanel {

void os_random_bytes(std::span<uint8_t> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fputs("orvanel: the kernel's random source failed\n", stderr);
      std::abort();
    }
    out = out.subspan(static_cast<size_t>(n));
  }
}

}  // namespace orvanel
