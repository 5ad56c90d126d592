// Paths are bytes; the pages get UTF-8. Invalid sequences become U+FFFD, one per maximal invalid subpart
// (the Unicode recommendation), so the text has the same shape every other UTF-8 decoder would show.
#include <string>
#include <string_view>

#include "platform/folders.h"

namespace orvanel::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at text[i], or 0 with `consumed` set to the bytes that form the
// maximal invalid subpart.
size_t sequence_length(std::string_view text, size_t i, size_t& consumed) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    consumed = 1;
    return 0;
  }
  size_t k = 1;
  for (; k <= need && i + k < text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < low || b > high) break;
    low = 0x80;
    high = 0xBF;
  }
  if (k == need + 1) return k;
  consumed = k;
  return 0;
}

}  // namespace

std::string path_to_display_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      text += bytes[i++];
      continue;
    }
    size_t consumed = 0;
    if (size_t length = sequence_length(bytes, i, consumed)) {
      text.append(bytes, i, length);
      i += length;
    } else {
      text += kReplacement;
      i += consumed;
    }
  }
  return text;
}

}  // namespace orvanel::platform
