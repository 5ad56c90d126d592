#include "storage/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "platform/folders.h"
#include "storage/own_names.h"
#include "storage/uploads.h"

namespace orvanel {
namespace {

constexpr std::string_view kSnapshotHead = "snapshot_";  // snapshot_<time>.db.part, a copy not yet renamed
constexpr std::string_view kPartTail = ".db.part";

bool is_temp_name(std::string_view name) { return written_name(name).size() < name.size(); }

// The time as snapshot_file_name writes it: digits, '-', 'T', '.', 'Z'.
bool is_part_name(std::string_view name) {
  if (!name.starts_with(kSnapshotHead) || !name.ends_with(kPartTail)) return false;
  const std::string_view stamp =
      name.substr(kSnapshotHead.size(), name.size() - kSnapshotHead.size() - kPartTail.size());
  return !stamp.empty() && std::all_of(stamp.begin(), stamp.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == 'T' || c == '.' || c == 'Z';
  });
}

// The names of the regular files in a folder (never a link, a folder or anything else); none when the
// folder cannot be read.
std::vector<std::string> regular_files(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == std::filesystem::file_type::regular) {
      names.push_back(it->path().filename().string());
    }
  }
  return names;
}

// Every stored path the rows name, in the form each was written; nullopt when the list cannot be read. A
// missing database is unreadable too: opening it would make an empty one.
std::optional<std::set<std::string>> named_by_rows(const AppPaths& paths, const StoreEnv& env) {
  struct stat status {};
  if (::lstat(paths.db_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  auto files = list_files(paths, std::nullopt, std::nullopt, env);
  if (!files) return std::nullopt;
  std::set<std::string> named;
  for (const FileRecord& file : *files) named.insert(file.stored_path);
  return named;
}

}  // namespace

std::vector<std::filesystem::path> sweep_leftovers(const AppPaths& paths, const StoreEnv& env) {
  std::vector<std::filesystem::path> removed;
  const auto take = [&](const std::filesystem::path& file) {
    if (::unlink(file.c_str()) == 0) removed.push_back(file);
  };

  for (const std::filesystem::path* folder : {&paths.uploads_dir, &paths.documents_dir, &paths.images_dir,
                                              &paths.exports_dir, &paths.backups_dir, &paths.keys_dir}) {
    for (const std::string& name : regular_files(*folder)) {
      if (is_temp_name(name) || (folder == &paths.backups_dir && is_part_name(name))) take(*folder / name);
    }
  }

  // The rows are read only when there is a sealed file to look up, so a data tree without uploads never
  // asks the credential store for the database key at start.
  std::vector<std::pair<const std::filesystem::path*, std::string>> sealed;
  for (const std::filesystem::path* folder : {&paths.documents_dir, &paths.images_dir}) {
    for (std::string& name : regular_files(*folder)) {
      if (is_sealed_upload_name(name)) sealed.emplace_back(folder, std::move(name));
    }
  }
  if (sealed.empty()) return removed;
  const auto named = named_by_rows(paths, env);
  if (!named) return removed;
  for (const auto& [folder, name] : sealed) {
    const std::filesystem::path file = *folder / name;
    const std::string relative = file.lexically_relative(paths.data_dir).generic_string();
    if (!named->contains(relative) && !named->contains(platform::path_to_display_text(file))) take(file);
  }
  for (const std::filesystem::path* folder : {&paths.documents_dir, &paths.images_dir}) (void)sync_directory(*folder);
  return removed;
}

}  // namespace orvanel
