#pragma once
// Bytes of the program's own as a read-only file that other libraries open by name (fontconfig, HarfBuzz and
// cairo read a font only from a file name). The file lives in memory, is sealed against change and goes
// with its owner; no file is written to any disk.
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace orvanel::platform {

class MemoryFile {
 public:
  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&& other) noexcept;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // A name that opens the file within this process only.
  const std::string& path() const { return path_; }

 private:
  explicit MemoryFile(int fd);
  friend Result<MemoryFile> memory_file(std::string_view name, ByteView bytes);

  int fd_ = -1;
  std::string path_;
};

// `name` only labels the file for the system's tools. Error: "cannot hold <name> in memory: <cause>".
Result<MemoryFile> memory_file(std::string_view name, ByteView bytes);

}  // namespace orvanel::platform
