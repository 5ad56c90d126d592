/*
 * Copies the given bytes into an anonymous in-memory file made with memfd_create. It then seals
 * the file so it can no longer shrink, grow, take writes or take new seals, and returns an owner
 * for its descriptor. The path /proc/self/fd/<fd> opens the file only while that descriptor stays
 * open in this process. A move hands the descriptor over and leaves -1 behind, so only one owner
 * ever closes it.
 */
#include "platform/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/os_error.h"

namespace orvanel::platform {

MemoryFile::MemoryFile(int fd) : fd_(fd), path_("/proc/self/fd/" + std::to_string(fd)) {}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<MemoryFile> memory_file(std::string_view name, ByteView bytes) {
  const std::string label(name);
  const auto failed = [&](int error) { return fail("cannot hold " + label + " in memory: " + os_error_text(error)); };
  const int fd = ::memfd_create(label.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return failed(errno);
  // Wrapped at once, so every failure return below closes the descriptor through the destructor.
  MemoryFile file(fd);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress counts as EIO, so the loop cannot spin on zero.
    if (n <= 0) return failed(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  // Sealing comes last because F_SEAL_WRITE forbids the writes above.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return failed(errno);
  return file;
}

}  // namespace orvanel::platform
