#pragma once
// Checking decrypted bytes before they go back to the pages as text.
#include <optional>
#include <string>

#include "common/bytes.h"

namespace orvanel {

// Nothing when `bytes` are valid UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF);
// otherwise the first fault: "invalid utf-8 sequence of <n> bytes from index <i>" or
// "incomplete utf-8 byte sequence from index <i>".
std::optional<std::string> utf8_error(ByteView bytes);

}  // namespace orvanel
