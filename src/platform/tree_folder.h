#pragma once
// A folder of the data tree reached from a descriptor of the data folder, one folder at a time, never
// through a link: the removal of this computer's data and the start-up sweep touch only what is inside the
// tree, whatever links a person put in it (a folder moved to another disk leaves one in its place).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace orvanel::platform {

// Every error is "Could not remove <path>: <os error>", for the folder or file that could not be read or go.
class TreeFolder {
 public:
  // `folder` is `data_dir` or below it. Nullopt when it, or a folder on the way, is not there or is a link.
  static Result<std::optional<TreeFolder>> open(const std::filesystem::path& data_dir,
                                                const std::filesystem::path& folder);
  TreeFolder(TreeFolder&& other) noexcept;
  TreeFolder& operator=(TreeFolder&& other) noexcept;
  ~TreeFolder();

  const std::filesystem::path& path() const { return path_; }
  // The names of its regular files: never a link, a folder or anything else.
  Result<std::vector<std::string>> regular_files() const;
  // Removes `name` when it is a regular file (a link of that name stays); answers whether it went.
  Result<bool> remove_file(const std::string& name) const;
  // fsync, so that what went from it stays gone after a crash.
  void sync() const;

 private:
  friend Result<void> remove_empty_tree_folder(const std::filesystem::path&, const std::filesystem::path&);
  TreeFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Result<void> remove_empty_folder(const std::string& name) const;
  int fd_ = -1;
  std::filesystem::path path_;
};

// Removes `folder` (`data_dir` or below it) when it is an empty folder, from its parent's descriptor; a
// link, a file or a folder that still holds something stays.
Result<void> remove_empty_tree_folder(const std::filesystem::path& data_dir, const std::filesystem::path& folder);

}  // namespace orvanel::platform
