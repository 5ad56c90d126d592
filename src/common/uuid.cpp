#include "common/uuid.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "common/random_source.h"

namespace orvanel {

std::string new_uuid_v4() {
  std::array<uint8_t, 16> b{};
  // No OS randomness at all: nothing we generate could be trusted.
  if (!fill_from_os(b)) std::abort();
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace orvanel
