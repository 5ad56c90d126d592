#include "common/os_error.h"

#include <cstring>

namespace orvanel {

std::string os_error_text(int errno_value) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be into buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errno_value) + ")";
}

std::string os_error_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os_error_text(code.value());
  }
  return code.message();
}

}  // namespace orvanel
