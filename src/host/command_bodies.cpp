// What every command body may use: the data tree, whoever asks, and the desktop's opener.
#include "host/command_bodies.h"

#include "platform/open_with.h"

namespace orvanel::commands {

Result<AppPaths> resolved_paths(CommandContext& context) {
  auto paths = context.services.resolve_paths();
  if (!paths) return fail("failed to resolve app data dir");
  return paths;
}

std::function<Result<void>(const std::string&)> desktop_opener() { return platform::open_with_shell; }

}  // namespace orvanel::commands
