#pragma once
// The kernel's random source (getrandom), the one place that reads it. Long-lived secrets (the
// credential-store keys, the signing seed) come straight from here rather than from a user-space generator.
#include <cstdint>
#include <span>

#include "common/result.h"

namespace orvanel {

// Fills `out` whole. Error: the OS error text, "<message> (os error <n>)".
Result<void> fill_from_os(std::span<uint8_t> out);

// fill_from_os that stops the process when the kernel cannot deliver, as a weak key must never be made.
void os_random_bytes(std::span<uint8_t> out);

}  // namespace orvanel
