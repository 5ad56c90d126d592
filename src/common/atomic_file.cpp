/*
 * Writes files so that a reader sees either the old content or the complete new one.
 * AtomicFileWriter owns a descriptor on a temporary sibling of the target and appends to it. On
 * commit it fsyncs, closes, runs the optional check, renames the file over the target and fsyncs
 * the folder. Every failure path runs abandon, which closes the descriptor and removes the
 * temporary file, and the destructor calls it too, so the file survives only once commit has
 * cleared temp_.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/os_error.h"
#include "common/uuid.h"

namespace orvanel {
namespace {

// Owns one descriptor and closes it when destroyed; -1 means none, so a failed open is held
// harmlessly and close runs at most once.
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

// Loops because write may take fewer bytes than asked; an interrupted call is retried, and any
// other error stops with the earlier bytes already written.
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

// What has been written is handed to the disk in steps of this size as it comes, so that the fsync of a
// large file waits for its last step only and not for the whole of it.
constexpr uint64_t kWritebackStep = uint64_t{1} << 20;

}  // namespace

Result<void> sync_directory(const std::filesystem::path& dir) {
  // An empty parent, as for a bare file name, means the current folder.
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  return {};
}

Result<AtomicFileWriter> AtomicFileWriter::open(const std::filesystem::path& path, unsigned mode,
                                                std::filesystem::path temp) {
  // Example: for "data/a.json" the temporary file is "data/a.json.tmp-" plus a fresh UUID, in the
  // target's own folder.
  if (temp.empty()) {
    temp = path;
    temp += ".tmp-" + new_uuid_v4();
  }
  // O_EXCL makes open fail when the name is taken instead of writing into an existing file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error_text(errno));
  AtomicFileWriter writer(path, std::move(temp), fd);
  // The umask may have narrowed the mode; the caller's mode is what the file must have.
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    writer.abandon();
    return fail(os_error_text(err));
  }
  return writer;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path, std::filesystem::path temp, int fd)
    : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}

// The moved-from writer keeps no descriptor and no temporary name, so its destructor neither
// closes nor removes what this one now owns.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      written_(other.written_),
      handed_(other.handed_) {
  other.fd_ = -1;
  other.temp_.clear();
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

void AtomicFileWriter::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code gone_already;
  if (!temp_.empty()) std::filesystem::remove(temp_, gone_already);
  temp_.clear();
}

Result<void> AtomicFileWriter::write(std::span<const std::byte> bytes) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  auto written = write_all(fd_, bytes.data(), bytes.size());
  if (!written) {
    abandon();
    return written;
  }
  written_ += bytes.size();
  // Example: with handed_ at 0, writes reaching 1.5 MiB start writeback of 0..1.5 MiB and set
  // handed_ to 1.5 MiB; the next start comes after another MiB.
  if (written_ - handed_ >= kWritebackStep) {
    // Only a start: commit's fsync is what makes the bytes durable, so a refusal here changes nothing.
    (void)::sync_file_range(fd_, static_cast<off_t>(handed_), static_cast<off_t>(written_ - handed_),
                            SYNC_FILE_RANGE_WRITE);
    handed_ = written_;
  }
  return written;
}

Result<void> AtomicFileWriter::copy_from(int source) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  std::byte buffer[65536];
  for (;;) {
    // Reads until read answers 0; each piece goes through write, which abandons the writer itself
    // when it fails.
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      abandon();
      return fail(os_error_text(err));
    }
    if (n == 0) return {};
    if (auto written = write(std::span(buffer, static_cast<size_t>(n))); !written) return written;
  }
}

Result<void> AtomicFileWriter::commit(const Check& check) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  const auto failed = [this](int err) {
    abandon();
    return fail(os_error_text(err));
  };
  if (::fsync(fd_) != 0) return failed(errno);
  // fd_ is cleared before the result is checked, so that abandon does not close it a second time.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return failed(errno);
  if (check) {
    if (auto checked = check(temp_); !checked) {
      abandon();
      return checked;
    }
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return failed(errno);
  // From here the file is the target, so temp_ is cleared and neither a failing folder fsync nor
  // the destructor can remove it.
  temp_.clear();
  return sync_directory(path_.parent_path());
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const std::byte> bytes, unsigned mode) {
  auto writer = AtomicFileWriter::open(path, mode);
  if (!writer) return std::unexpected(writer.error());
  // A failed write has already abandoned the writer, and the destructor removes the file whenever
  // commit is not reached.
  if (auto written = writer->write(bytes); !written) return written;
  return writer->commit();
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view text, unsigned mode) {
  return write_file_atomic(path, std::as_bytes(std::span(text.data(), text.size())), mode);
}

Result<bool> path_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A missing path is reported as not_found, so that test runs before the error test.
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (error) return fail(os_error_text(error.value()));
  return true;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  std::string content;
  struct stat st {};
  // The size only sets the reserve; the loop reads to the end whatever fstat said, and a failed
  // fstat just skips the reserve.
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
