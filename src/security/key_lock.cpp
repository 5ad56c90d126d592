#include "security/key_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "paths/app_paths.h"
#include "platform/folders.h"

namespace orvanel {
namespace {

// flock locks belong to the open file, so a second open on the thread that holds the lock would wait for
// itself.
thread_local int lock_depth = 0;

int open_locked() {
  auto dir = platform::app_identifier_dir();
  if (!dir || !ensure_dir(*dir)) return -1;
  const auto path = *dir / "keys.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

KeyCreationLock::KeyCreationLock() {
  if (lock_depth == 0) fd_ = open_locked();
  ++lock_depth;
}

KeyCreationLock::~KeyCreationLock() {
  --lock_depth;
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace orvanel
