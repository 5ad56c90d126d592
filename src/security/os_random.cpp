/*
 * Fills the buffer from the kernel's random source, or reports to stderr and aborts.
 */
#include "security/os_random.h"

#include <cstdio>
#include <cstdlib>

#include "common/random_source.h"

namespace orvanel {

void os_random_bytes(std::span<uint8_t> out) {
  if (!fill_from_os(out)) {
    std::fputs("orvanel: the kernel's random source failed\n", stderr);
    std::abort();
  }
}

}  // namespace orvanel
