#pragma once
#include <cstddef>
#include <filesystem>
#include <span>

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

// fsync of a folder, so that a rename or a new entry in it survives a crash.
Result<void> sync_directory(const std::filesystem::path& dir);

// Reads a whole file. Errors are OS error texts ("No such file or directory (os error 2)").
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace orvanel
