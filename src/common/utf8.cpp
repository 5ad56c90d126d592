#include "common/utf8.h"

namespace orvanel {
namespace {

// Width of a sequence by its lead byte; 0 for bytes that never lead one.
int sequence_width(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The second byte's range depends on the lead: it rules out overlong forms, surrogates and code points
// above U+10FFFF.
bool second_byte_fits(uint8_t lead, uint8_t second) {
  switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return is_continuation(second);
  }
}

}  // namespace

Utf8Scan scan_utf8(ByteView bytes) {
  Utf8Scan scan;
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      ++scan.utf16_units;
      continue;
    }
    const int width = sequence_width(lead);
    if (width == 0) {
      scan.fault = Utf8Fault{i, 1};
      return scan;
    }
    // Byte k of the sequence (k >= 1): missing → incomplete; wrong → the k bytes before it are the fault.
    for (int k = 1; k < width; ++k) {
      if (i + k >= n) {
        scan.fault = Utf8Fault{i, 0};
        return scan;
      }
      const uint8_t b = bytes[i + k];
      const bool fits = k == 1 && width > 2 ? second_byte_fits(lead, b) : is_continuation(b);
      if (!fits) {
        scan.fault = Utf8Fault{i, static_cast<size_t>(k)};
        return scan;
      }
    }
    i += static_cast<size_t>(width);
    scan.utf16_units += width == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
  }
  return scan;
}

std::optional<std::string> utf8_error(ByteView bytes) {
  const Utf8Scan scan = scan_utf8(bytes);
  if (!scan.fault) return std::nullopt;
  const std::string index = std::to_string(scan.fault->index);
  if (scan.fault->incomplete()) return "incomplete utf-8 byte sequence from index " + index;
  return "invalid utf-8 sequence of " + std::to_string(scan.fault->length) + " bytes from index " + index;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Scan scan = scan_utf8(as_bytes(text));
    if (!scan.fault) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, scan.fault->index));
    out += "\xEF\xBF\xBD";
    // A sequence cut off by the end of the text is one fault with everything after its start.
    text.remove_prefix(scan.fault->incomplete() ? text.size() : scan.fault->index + scan.fault->length);
  }
  return out;
}

}  // namespace orvanel
