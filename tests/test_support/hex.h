#pragma once
// Hex text back to bytes, for readable fixtures (to_hex comes with common/hex.h).
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/hex.h"

namespace orvanel {

inline std::vector<uint8_t> from_hex(std::string_view text) {
  auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return bytes;
}

}  // namespace orvanel
