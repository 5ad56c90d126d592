#pragma once
// Long-lived secrets (the credential-store keys, the signing seed) come straight from the kernel's random
// source rather than from a user-space generator.
#include <cstdint>
#include <span>

namespace orvanel {

// getrandom(2); stops the process when the kernel cannot deliver, as a weak key must never be made.
void os_random_bytes(std::span<uint8_t> out);

}  // namespace orvanel
