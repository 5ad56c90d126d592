#include "storage/leftovers.h"

#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/folders.h"
#include "platform/tree_folder.h"
#include "storage/own_names.h"
#include "storage/uploads.h"

namespace orvanel {
namespace {

bool is_temp_name(std::string_view name) { return written_name(name).size() < name.size(); }

// Every stored path the rows name, in the form each was written; nullopt when the list cannot be read. A
// missing database is unreadable too: opening it would make an empty one.
std::optional<std::set<std::string>> named_by_rows(const AppPaths& paths, const StoreEnv& env) {
  std::error_code unreadable;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(paths.db_path, unreadable))) {
    return std::nullopt;
  }
  auto files = list_files(paths, std::nullopt, std::nullopt, env);
  if (!files) return std::nullopt;
  std::set<std::string> named;
  for (const FileRecord& file : *files) named.insert(file.stored_path);
  return named;
}

}  // namespace

std::vector<std::filesystem::path> sweep_leftovers(const AppPaths& paths, const StoreEnv& env) {
  std::vector<std::filesystem::path> removed;
  // A folder that is a link, or cannot be read, has nothing of ours to take.
  const auto open = [&](const std::filesystem::path& folder) {
    auto opened = platform::TreeFolder::open(paths.data_dir, folder);
    return opened ? std::move(*opened) : std::nullopt;
  };
  const auto files_in = [](const platform::TreeFolder& folder) {
    auto names = folder.regular_files();
    return names ? std::move(*names) : std::vector<std::string>();
  };
  const auto take = [&](const platform::TreeFolder& folder, const std::string& name) {
    if (auto gone = folder.remove_file(name); gone && *gone) removed.push_back(folder.path() / name);
  };

  for (const std::filesystem::path* path : {&paths.uploads_dir, &paths.documents_dir, &paths.images_dir,
                                            &paths.exports_dir, &paths.backups_dir, &paths.keys_dir}) {
    const auto folder = open(*path);
    if (!folder) continue;
    for (const std::string& name : files_in(*folder)) {
      if (is_temp_name(name) || (path == &paths.backups_dir && is_snapshot_part_name(name))) take(*folder, name);
    }
  }

  // The rows are read only when there is a sealed file to look up, so a data tree without uploads never
  // asks the credential store for the database key at start.
  std::vector<std::pair<platform::TreeFolder, std::vector<std::string>>> sealed;
  for (const std::filesystem::path* path : {&paths.documents_dir, &paths.images_dir}) {
    auto folder = open(*path);
    if (!folder) continue;
    std::vector<std::string> names = files_in(*folder);
    std::erase_if(names, [](const std::string& name) { return !is_sealed_upload_name(name); });
    if (!names.empty()) sealed.emplace_back(std::move(*folder), std::move(names));
  }
  if (sealed.empty()) return removed;
  const auto named = named_by_rows(paths, env);
  if (!named) return removed;
  for (const auto& [folder, names] : sealed) {
    for (const std::string& name : names) {
      const std::filesystem::path file = folder.path() / name;
      const std::string relative = file.lexically_relative(paths.data_dir).generic_string();
      if (!named->contains(relative) && !named->contains(platform::path_to_display_text(file))) take(folder, name);
    }
    folder.sync();
  }
  return removed;
}

}  // namespace orvanel
