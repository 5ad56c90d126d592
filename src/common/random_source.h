#pragma once
// The kernel's random source (getrandom), the one place that reads it.
#include <cstdint>
#include <span>

#include "common/result.h"

namespace orvanel {

// Fills `out` whole. Error: the OS error text, "<message> (os error <n>)".
Result<void> fill_from_os(std::span<uint8_t> out);

}  // namespace orvanel
