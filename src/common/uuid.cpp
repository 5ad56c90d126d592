#include "common/uuid.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "common/hex.h"
#include "common/random_source.h"

namespace orvanel {

std::string new_uuid_v4() {
  std::array<uint8_t, 16> b{};
  // No OS randomness at all: nothing we generate could be trusted.
  if (!fill_from_os(b)) std::abort();
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  const std::string digits = to_hex(b);
  return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' + digits.substr(16, 4) +
         '-' + digits.substr(20);
}

}  // namespace orvanel
