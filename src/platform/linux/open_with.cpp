#include "platform/open_with.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "common/os_error.h"

extern char** environ;

namespace orvanel::platform {

Result<void> open_with_shell(const std::string& path) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp reports a failed exec (not found, not executable) as its result, before returning.
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc == ENOENT) return fail(std::string(kNoOpenerText));
  if (rc != 0) return fail(os_error_text(rc));
  // Not waited for here; a detached thread collects its exit status so that it leaves no zombie. It
  // waits for this one child only, so other child watchers of the process are unaffected.
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays unreaped until the process ends, which beats blocking the window.
  }
  return {};
}

}  // namespace orvanel::platform
