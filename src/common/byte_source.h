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

// Content whose pieces arrive while it is read, read without waiting for them: `read` fills the front of
// `into` with bytes at hand and answers how many, with `end` once the content is over (or fails with its
// text). No bytes without `end` means none is at hand yet: `when_more` then calls its `wake` once, from any
// thread, when there are, or when the source has failed.
struct PieceSource {
  struct Got {
    size_t bytes = 0;
    bool end = false;
  };
  std::function<Result<Got>(std::span<uint8_t> into)> read;
  std::function<void(std::function<void()> wake)> when_more;
};

}  // namespace orvanel
