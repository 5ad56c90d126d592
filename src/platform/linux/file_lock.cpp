/*
 * Opens the file and takes an exclusive flock on it. The FileLock owns the descriptor from the
 * open on, so every failing return closes it; a failed open leaves -1, which the destructor skips.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace orvanel::platform {

// Closing the last descriptor of the open file releases the lock.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<FileLock>> lock_file(const std::filesystem::path& file, LockWait wait) {
  FileLock lock(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd_ < 0) return fail("cannot open " + file.string() + ": " + os_error_text(errno));
  const int operation = wait == LockWait::until_free ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(lock.fd_, operation) != 0) {
    if (errno == EINTR) continue;
    // Only the non-waiting mode ends up here; the empty optional means another open file holds the
    // lock.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return fail("cannot lock " + file.string() + ": " + os_error_text(errno));
  }
  return std::optional<FileLock>(std::move(lock));
}

}  // namespace orvanel::platform
