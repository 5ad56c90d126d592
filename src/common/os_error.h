#pragma once
#include <string>
#include <system_error>

namespace orvanel {

// The operating system's error text in the form the pages show: "<message> (os error <n>)",
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& code);

}  // namespace orvanel
