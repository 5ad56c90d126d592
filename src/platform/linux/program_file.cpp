/*
 * Resolves the /proc/self/exe link to the running program's path, turning a failed read into an
 * error text.
 */
#include "platform/program_file.h"

#include <system_error>

namespace orvanel::platform {

Result<std::filesystem::path> running_program_file() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program file: " + ec.message());
  return path;
}

}  // namespace orvanel::platform
