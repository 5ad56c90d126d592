#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "common/result.h"

namespace orvanel {

// Writes `bytes` as the whole new content of `path`: a temporary file in the same folder, fsync, rename over
// the target, fsync of the folder. A crash leaves either the old file or the new one, never a short one.
// The file gets `mode` (0600 unless told). Errors are OS error texts; the temporary file never stays behind.
Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const std::byte> bytes,
                               unsigned mode = 0600);
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view text, unsigned mode = 0600);
// The same for a file that is new: should the folder's fsync after the rename fail, the file is removed
// again, so a failure leaves nothing behind.
Result<void> create_file_atomic(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                unsigned mode = 0600);

// The same write for content that arrives in pieces: the temporary file is opened at once, each piece
// appended, and `commit` renames it over the target. A writer destroyed without a commit removes its
// temporary file, so a failed or abandoned write leaves nothing behind.
class AtomicFileWriter {
 public:
  // Looks at the whole temporary file, durable and closed, before it may replace the target; a failure
  // removes the temporary file and is commit's answer.
  using Check = std::function<Result<void>(const std::filesystem::path& temp)>;

  // `temp` names the temporary file, which must not exist yet; by default "<path>.tmp-<uuid>", the form
  // the start-up sweep knows.
  static Result<AtomicFileWriter> open(const std::filesystem::path& path, unsigned mode = 0600,
                                       std::filesystem::path temp = {});
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  ~AtomicFileWriter();

  // Appends; every MiB or so written starts that part's writeback, so that commit waits less.
  Result<void> write(std::span<const std::byte> bytes);
  // Appends what `source` holds from its offset to its end. The descriptor stays the caller's.
  Result<void> copy_from(int source);
  // fsync, the check if any, rename over the target, fsync of the folder.
  Result<void> commit(const Check& check = {});

 private:
  AtomicFileWriter(std::filesystem::path path, std::filesystem::path temp, int fd);
  void abandon();

  std::filesystem::path path_;
  std::filesystem::path temp_;
  int fd_ = -1;
  uint64_t written_ = 0;  // bytes written so far
  uint64_t handed_ = 0;   // of those, the bytes whose writeback has been started
};

// fsync of a folder, so that a rename or a new entry in it survives a crash.
Result<void> sync_directory(const std::filesystem::path& dir);

// Whether anything is at `path`, a link followed. ENOENT and ENOTDIR mean "no"; any other failure to look
// is an error (its OS error text), never a "no".
Result<bool> path_exists(const std::filesystem::path& path);

// Reads a whole file. Errors are OS error texts ("No such file or directory (os error 2)").
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace orvanel
