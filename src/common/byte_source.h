#pragma once
// Content that arrives in pieces (an upload's body), read by whoever stores it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "common/result.h"

namespace orvanel {

// Each call fills the front of `into` and answers how many bytes it wrote, 0 at the end of the content.
// Its failure ends the reading with its text.
using ByteSource = std::function<Result<size_t>(std::span<uint8_t> into)>;
// Told the bytes taken so far.
using ByteProgress = std::function<void(uint64_t taken)>;

}  // namespace orvanel
