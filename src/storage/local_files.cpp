#include "storage/local_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/os_error.h"
#include "platform/folders.h"
#include "storage/own_names.h"

namespace orvanel {
namespace {

bool is_database_file(std::string_view name) {
  for (std::string_view own : {"user_data.db", "user_data.db-wal", "user_data.db-shm", "user_data.db-journal"}) {
    if (name == own) return true;
  }
  return false;
}

bool is_upload_file(std::string_view name) { return is_sealed_upload_name(written_name(name)); }

bool is_snapshot_file(std::string_view name) {
  if (!name.starts_with("snapshot_")) return false;
  return name.ends_with(".db") || name.ends_with(".db.part");
}

bool is_export_file(std::string_view name) {
  name = written_name(name);
  return name == "information_profile.csv" || name == "information_profile.pdf";
}

bool is_key_file(std::string_view name) {
  name = written_name(name);
  return name == "public_key.bin" || name == "encrypted_private_key.bin";
}

bool is_log_file(std::string_view name) { return name == "app.log"; }

struct OwnFiles {
  const std::filesystem::path* folder;
  bool (*ours)(std::string_view name);
};

std::unexpected<Error> not_removed(const std::filesystem::path& path, int error) {
  return fail("Could not remove " + platform::path_to_display_text(path) + ": " + os_error_text(error));
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in `folder`; none when it is not there.
Result<std::vector<std::string>> names_in(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<std::string>();
    return not_removed(folder, errno);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return not_removed(folder, errno);
  return names;
}

// Only a regular file goes: a link or a folder of the same name is not ours.
Result<void> remove_own_files(const OwnFiles& own) {
  auto names = names_in(*own.folder);
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    if (!own.ours(name)) continue;
    const std::filesystem::path file = *own.folder / name;
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      return not_removed(file, errno);
    }
    if (!S_ISREG(status.st_mode)) continue;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return not_removed(file, errno);
  }
  return {};
}

}  // namespace

Result<void> remove_local_files(const AppPaths& paths) {
  const OwnFiles files[] = {
      {&paths.db_dir, is_database_file},     {&paths.documents_dir, is_upload_file},
      {&paths.images_dir, is_upload_file},   {&paths.backups_dir, is_snapshot_file},
      {&paths.exports_dir, is_export_file},  {&paths.keys_dir, is_key_file},
      {&paths.logs_dir, is_log_file},
  };
  for (const OwnFiles& own : files) {
    if (auto removed = remove_own_files(own); !removed) return removed;
  }
  // Children before their parents; a folder that still holds something of someone else's stays.
  for (const auto* dir : {&paths.documents_dir, &paths.images_dir, &paths.uploads_dir, &paths.db_dir, &paths.keys_dir,
                          &paths.exports_dir, &paths.backups_dir, &paths.logs_dir, &paths.data_dir}) {
    if (::rmdir(dir->c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR) {
      return not_removed(*dir, errno);
    }
  }
  return {};
}

}  // namespace orvanel
