#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/os_error.h"
#include "common/uuid.h"

namespace orvanel {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Result<void> write_all(int fd, const std::byte* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Result<void> sync_directory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  return {};
}

namespace {

// Everything up to the rename: the folder's fsync is the caller's.
Result<void> write_and_rename(const std::filesystem::path& path, std::span<const std::byte> bytes, unsigned mode) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + new_uuid_v4();
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(os_error_text(errno));
  auto cleanup_fail = [&](int err) {
    fd.close();
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  };
  // The umask may have narrowed the mode; the caller's mode is what the file must have.
  if (::fchmod(fd.get(), mode) != 0) return cleanup_fail(errno);
  if (auto written = write_all(fd.get(), bytes.data(), bytes.size()); !written) {
    fd.close();
    ::unlink(temp.c_str());
    return written;
  }
  if (::fsync(fd.get()) != 0) return cleanup_fail(errno);
  if (fd.close() != 0) return cleanup_fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  return {};
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const std::byte> bytes, unsigned mode) {
  if (auto written = write_and_rename(path, bytes, mode); !written) return written;
  return sync_directory(path.parent_path());
}

Result<void> create_file_atomic(const std::filesystem::path& path, std::span<const std::byte> bytes, unsigned mode) {
  if (auto written = write_and_rename(path, bytes, mode); !written) return written;
  if (auto synced = sync_directory(path.parent_path()); !synced) {
    // A new entry that may not survive a crash is not reported as written, so it must not stay.
    ::unlink(path.c_str());
    return synced;
  }
  return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view text, unsigned mode) {
  return write_file_atomic(path, std::as_bytes(std::span(text.data(), text.size())), mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  std::string content;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

}  // namespace orvanel
