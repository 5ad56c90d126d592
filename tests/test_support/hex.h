#pragma once
// Hex text of bytes and back, for readable fixtures.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel {

inline std::string to_hex(const auto& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

inline std::vector<uint8_t> from_hex(std::string_view text) {
  auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return bytes;
}

}  // namespace orvanel
