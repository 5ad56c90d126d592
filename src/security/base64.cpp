// Our own decoder because OpenSSL's accepts whitespace, missing padding and non-zero trailing bits; every
// text that reaches us must be the one canonical encoding of its bytes.
#include "security/base64.h"

#include <array>

namespace orvanel {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return table;
}
constexpr auto kTable = make_table();

uint8_t value_of(char c) { return kTable[static_cast<uint8_t>(c)]; }

std::unexpected<Error> invalid_byte(char c, size_t offset) {
  return fail("Invalid byte " + std::to_string(static_cast<uint8_t>(c)) + ", offset " + std::to_string(offset) +
              ".");
}

}  // namespace

std::string base64_encode(ByteView bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += kAlphabet[v & 63];
  }
  if (const size_t rest = bytes.size() - i) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += rest == 2 ? kAlphabet[(v >> 6) & 63] : kPad;
    text += kPad;
  }
  return text;
}

Result<Bytes> base64_decode(std::string_view text) {
  // The length rule comes first, unless the last byte is itself foreign (a stray line break is the usual
  // cause, and naming it helps more than the length).
  if (text.size() % 4 == 1) {
    if (text.back() != kPad && value_of(text.back()) == kInvalid) return invalid_byte(text.back(), text.size() - 1);
    return fail("Encoded text cannot have a 6-bit remainder.");
  }

  // The first offending byte wins: a foreign byte; "=" in the first two places of a group of four; or "=" that
  // symbols follow, reported at the first "=" of its run.
  size_t last_symbol = std::string_view::npos;
  for (size_t i = text.size(); i-- > 0;) {
    if (value_of(text[i]) != kInvalid) {
      last_symbol = i;
      break;
    }
  }
  size_t pads = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != kPad) {
      if (value_of(c) == kInvalid) return invalid_byte(c, i);
    } else if (i % 4 < 2 || (last_symbol != std::string_view::npos && last_symbol > i)) {
      return invalid_byte(c, i);  // scanning from the left, a run followed by symbols fails at its first "="
    } else {
      ++pads;
    }
  }
  // Every "=" now trails, at most two of them, inside the last group.
  if (text.size() % 4 != 0) return fail("Invalid padding");

  Bytes out;
  out.reserve(text.size() / 4 * 3);
  const size_t symbols = text.size() - pads;
  size_t i = 0;
  for (; i + 4 <= symbols; i += 4) {
    const uint32_t v = (uint32_t{value_of(text[i])} << 18) | (uint32_t{value_of(text[i + 1])} << 12) |
                       (uint32_t{value_of(text[i + 2])} << 6) | value_of(text[i + 3]);
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  if (pads > 0) {
    // Two symbols carry one byte (4 spare bits), three carry two (2 spare bits); spare bits must be zero.
    const size_t last = symbols - 1;
    const uint8_t spare_mask = pads == 2 ? 0x0F : 0x03;
    if (value_of(text[last]) & spare_mask) {
      return fail("Invalid last symbol " + std::to_string(static_cast<uint8_t>(text[last])) + ", offset " +
                  std::to_string(last) + ".");
    }
    const uint32_t v = (uint32_t{value_of(text[i])} << 18) | (uint32_t{value_of(text[i + 1])} << 12) |
                       (pads == 1 ? uint32_t{value_of(text[i + 2])} << 6 : 0);
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (pads == 1) out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

}  // namespace orvanel
