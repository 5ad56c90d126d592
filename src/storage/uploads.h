#pragma once
// Uploaded documents and images: each one a file under uploads/ sealed with the device key (nonce, then
// AES-256-GCM ciphertext and tag), and a row in `files`.
#include <cstdint>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/byte_source.h"
#include "common/bytes.h"
#include "common/result.h"
#include "paths/app_paths.h"
#include "storage/database.h"

namespace orvanel {

struct FileRecord {
  int64_t id = 0;
  std::string kind;           // "image" or "document"
  std::string original_name;
  std::string stored_path;    // relative to the data directory, '/'-separated: uploads/documents/<uuid>.bin
  std::optional<std::string> mime;
  int64_t size = 0;           // of the content before encryption
  std::string created_at;
  std::optional<int64_t> folder_id;
  friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

void to_json(nlohmann::ordered_json& out, const FileRecord& file);

using UploadSource = ByteSource;
using UploadProgress = ByteProgress;  // told after each sealed piece

// One upload stored as its bytes arrive: each write seals them into a temporary file, `finish` makes that the
// stored file and adds its row. Dropped before, or after a failed finish, it leaves neither a file nor a row.
class UploadWriter {
 public:
  // `kind` "image" (or "images") goes to the images folder, anything else to the documents.
  static Result<UploadWriter> open(const AppPaths& paths, std::string_view kind, const StoreEnv& env = {});
  UploadWriter(UploadWriter&&) noexcept;
  UploadWriter& operator=(UploadWriter&&) noexcept;
  ~UploadWriter();
  // Seals `bytes` in place and appends them.
  Result<void> write(std::span<uint8_t> bytes);
  uint64_t taken() const;
  Result<FileRecord> finish(std::string_view file_name, const std::optional<std::string>& mime,
                            std::optional<int64_t> folder_id, const StoreEnv& env = {});

 private:
  struct State;
  explicit UploadWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The content is sealed piece by piece into a temporary file that becomes the stored file once whole; the
// row follows. Any failure leaves neither a file nor a row.
Result<FileRecord> add_file_streamed(const AppPaths& paths, const UploadSource& source, std::string_view file_name,
                                     std::string_view kind, const std::optional<std::string>& mime,
                                     std::optional<int64_t> folder_id, const StoreEnv& env = {},
                                     const UploadProgress& progress = {});
Result<FileRecord> add_file(const AppPaths& paths, ByteView content, std::string_view file_name, std::string_view kind,
                            const std::optional<std::string>& mime, std::optional<int64_t> folder_id,
                            const StoreEnv& env = {});
// Newest first; a folder id lists only the files directly in it. A negative or absent limit means all.
Result<std::vector<FileRecord>> list_files(const AppPaths& paths, std::optional<int64_t> folder_id,
                                           std::optional<int64_t> limit, const StoreEnv& env = {});
// How many files the store holds, every folder's and the unfiled alike.
Result<int64_t> count_files(const AppPaths& paths, const StoreEnv& env = {});
// Files a record in a folder, or out of every folder with nullopt. The stored file does not move.
Result<void> move_file(const AppPaths& paths, int64_t file_id, std::optional<int64_t> folder_id,
                       const StoreEnv& env = {});
// Deletes the record, then its stored file when the record names one of ours under uploads/.
Result<void> delete_file(const AppPaths& paths, int64_t file_id, const StoreEnv& env = {});

}  // namespace orvanel
