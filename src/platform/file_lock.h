#pragma once
// An exclusive lock on a file between processes, held for the life of the object (flock on Linux: the lock
// belongs to the open file, so a second open in the same process waits for the first like any other).
#include <filesystem>
#include <optional>
#include <utility>

#include "common/result.h"

namespace orvanel::platform {

enum class LockWait { until_free, not_at_all };

class FileLock;

// Opens `file` (created 0600 when missing, a symbolic link refused, not inherited by programs we start) and
// takes its lock: waiting until the holder lets go, or not at all (nullopt when another open file holds
// it). Errors: "cannot open <file>: <os error>", "cannot lock <file>: <os error>".
Result<std::optional<FileLock>> lock_file(const std::filesystem::path& file, LockWait wait);

// A held lock: made only by lock_file, released when the object goes (or the process ends).
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  friend Result<std::optional<FileLock>> lock_file(const std::filesystem::path& file, LockWait wait);
  int fd_;
};

}  // namespace orvanel::platform
