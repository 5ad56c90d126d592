#pragma once
// Bytes as lower-case hex text, two digits a byte, high half first: database keys, tokens, digests, ids.
#include <string>

#include "common/bytes.h"

namespace orvanel {

// Writes the 2 * bytes.size() digits at `out` and returns the end; for text that must not pass through a
// std::string, such as a key going into a wiped buffer.
char* write_hex(ByteView bytes, char* out);

std::string to_hex(ByteView bytes);

}  // namespace orvanel
