/*
 * Turns bytes into lower-case hex, high nibble first; to_hex sizes the string and lets write_hex
 * fill it.
 */
#include "common/hex.h"

namespace orvanel {

char* write_hex(ByteView bytes, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (uint8_t byte : bytes) {
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0x0f];
  }
  return out;
}

std::string to_hex(ByteView bytes) {
  std::string text(2 * bytes.size(), '\0');
  write_hex(bytes, text.data());
  return text;
}

}  // namespace orvanel
