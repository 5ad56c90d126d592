#pragma once
// One walk over UTF-8 text for every check the host makes of it: the first fault (also as the text that
// names it), and the text's length in UTF-16 code units (what the credential store's limits count).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace orvanel {

struct Utf8Fault {
  size_t index = 0;         // where the faulty sequence starts
  size_t length = 0;        // how many of its bytes are the fault (at least 1); 0 when the text ends inside it
  bool incomplete() const { return length == 0; }
};

struct Utf8Scan {
  std::optional<Utf8Fault> fault;  // none: valid UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF)
  size_t utf16_units = 0;          // of the text before the fault
};

Utf8Scan scan_utf8(ByteView bytes);

// The number of UTF-16 code units of a UTF-8 text; nothing when the text is not valid UTF-8.
inline std::optional<size_t> utf16_length(ByteView bytes) {
  Utf8Scan scan = scan_utf8(bytes);
  if (scan.fault) return std::nullopt;
  return scan.utf16_units;
}

// Nothing when `bytes` are valid UTF-8; otherwise the first fault: "invalid utf-8 sequence of <n> bytes from
// index <i>" or "incomplete utf-8 byte sequence from index <i>" (how decrypted bytes are refused as text).
std::optional<std::string> utf8_error(ByteView bytes);

// The text with every maximal invalid subpart replaced by one U+FFFD (the Unicode recommendation), so it
// has the same shape any other UTF-8 decoder would show.
std::string utf8_lossy(std::string_view text);

}  // namespace orvanel
