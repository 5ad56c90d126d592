/*
 * Turns the first fault that scan_utf8 finds into the text given to the pages, keeping a sequence
 * cut short by the end apart from a malformed one.
 */
#include "security/utf8.h"

#include "common/utf8.h"

namespace orvanel {

std::optional<std::string> utf8_error(ByteView bytes) {
  const Utf8Scan scan = scan_utf8(bytes);
  if (!scan.fault) return std::nullopt;
  const std::string index = std::to_string(scan.fault->index);
  if (scan.fault->incomplete()) return "incomplete utf-8 byte sequence from index " + index;
  return "invalid utf-8 sequence of " + std::to_string(scan.fault->length) + " bytes from index " + index;
}

}  // namespace orvanel
