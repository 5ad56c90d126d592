/*
 * Reaches a folder below the data folder by opening one path component at a time with openat and
 * O_NOFOLLOW, starting from a descriptor of the data folder, so no link on the way is followed. A
 * TreeFolder owns the descriptor of the folder it reached and keeps its path only for messages.
 * Listing, file removal and empty-folder removal all act by name relative to that descriptor.
 * remove_empty_tree_folder opens the parent of the target, or the parent of the data folder
 * itself, and removes only the last component.
 */
#include "platform/tree_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "common/os_error.h"
#include "platform/folders.h"

namespace orvanel::platform {
namespace {

// A final link fails with ELOOP and a non-folder fails with ENOTDIR; absent() treats both as
// nothing there.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::unexpected<Error> not_removed(const std::filesystem::path& path, int error) {
  return fail("Could not remove " + path_to_display_text(path) + ": " + os_error_text(error));
}

// Not there, a link (O_NOFOLLOW answers ELOOP) or not a folder: nothing of ours to walk.
bool absent(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<std::optional<TreeFolder>> TreeFolder::open(const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& folder) {
  int fd = ::open(data_dir.c_str(), kFolderFlags);
  if (fd < 0) {
    if (absent(errno)) return std::nullopt;
    return not_removed(data_dir, errno);
  }
  TreeFolder at(fd, data_dir);
  // For data_dir "/d" and folder "/d/a/b" the parts are "a" then "b". For folder "/d" the only
  // part is ".", so the data folder itself is returned.
  for (const auto& part : folder.lexically_relative(data_dir)) {
    if (part == ".") continue;
    const std::filesystem::path below = at.path_ / part;
    fd = ::openat(at.fd_, part.c_str(), kFolderFlags);
    if (fd < 0) {
      if (absent(errno)) return std::nullopt;
      return not_removed(below, errno);
    }
    // Move-assignment closes the previous level's descriptor first, so the walk holds one
    // descriptor at a time.
    at = TreeFolder(fd, below);
  }
  return std::optional<TreeFolder>(std::move(at));
}

TreeFolder::TreeFolder(TreeFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

TreeFolder& TreeFolder::operator=(TreeFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

TreeFolder::~TreeFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::vector<std::string>> TreeFolder::regular_files() const {
  // The listing reads from a descriptor of its own, so that this one stays at the folder's start.
  const int listed = ::openat(fd_, ".", kFolderFlags);
  if (listed < 0) return not_removed(path_, errno);
  // On success the DIR owns `listed` and closedir closes it; on failure it is closed by hand.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listed));
  if (!dir) {
    const int error = errno;
    ::close(listed);
    return not_removed(path_, error);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, so errno is reset before each call to
  // tell the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    // An entry that vanished or cannot be stat'ed is skipped rather than failing the whole
    // listing.
    if (::fstatat(fd_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
      names.emplace_back(name);
    }
    errno = 0;
  }
  if (errno != 0) return not_removed(path_, errno);
  return names;
}

Result<bool> TreeFolder::remove_file(const std::string& name) const {
  struct stat status {};
  if (::fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone before the check, or gone between the check and the unlink, both answer false rather
    // than an error.
    if (errno == ENOENT) return false;
    return not_removed(path_ / name, errno);
  }
  if (!S_ISREG(status.st_mode)) return false;
  if (::unlinkat(fd_, name.c_str(), 0) != 0) {
    if (errno == ENOENT) return false;
    return not_removed(path_ / name, errno);
  }
  return true;
}

Result<void> TreeFolder::remove_empty_folder(const std::string& name) const {
  // A link of that name is no folder to unlinkat (ENOTDIR), and one that holds anything stays.
  if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST &&
      errno != ENOTDIR) {
    // Besides ENOTEMPTY, rmdir may report a non-empty folder as EEXIST.
    return not_removed(path_ / name, errno);
  }
  return {};
}

// The fsync result is dropped, so a failed sync goes unreported.
void TreeFolder::sync() const { (void)::fsync(fd_); }

Result<void> remove_empty_tree_folder(const std::filesystem::path& data_dir, const std::filesystem::path& folder) {
  // Below data_dir, the parent is reached through the link-refusing walk; a missing parent means
  // nothing to remove.
  if (folder != data_dir) {
    auto parent = TreeFolder::open(data_dir, folder.parent_path());
    if (!parent) return std::unexpected(parent.error());
    if (!*parent) return {};
    return (*parent)->remove_empty_folder(folder.filename());
  }
  // The data folder's own parent is the person's data folder, wherever they keep it.
  const std::filesystem::path above = data_dir.parent_path();
  // The parent lies outside the tree, so it is opened by its plain path without O_NOFOLLOW.
  const int fd = ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (absent(errno)) return {};
    return not_removed(data_dir, errno);
  }
  // The temporary TreeFolder closes `fd` when this statement ends.
  return TreeFolder(fd, above).remove_empty_folder(data_dir.filename());
}

}  // namespace orvanel::platform
