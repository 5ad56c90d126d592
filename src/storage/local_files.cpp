/*
 * Clears this computer's copy of the account out of the data tree in two passes.
 * remove_local_files pairs each folder with a test that tells which of its names are ours.
 * remove_own_files opens each folder under the data tree, lists its regular files and deletes the
 * ones the test accepts. Only after every folder's files are gone does the second pass remove the
 * folders left empty. The first failure ends the call.
 */
#include "storage/local_files.h"

#include <string>
#include <string_view>

#include "platform/tree_folder.h"
#include "storage/own_names.h"

namespace orvanel {
namespace {

// Matched by exact name, covering the database and the side files SQLite keeps beside it.
bool is_database_file(std::string_view name) {
  for (std::string_view own : {"user_data.db", "user_data.db-wal", "user_data.db-shm", "user_data.db-journal"}) {
    if (name == own) return true;
  }
  return false;
}

// Goes through written_name first, so "<uuid>.bin.tmp-<uuid>", an upload cut off mid-write, counts
// as the upload too.
bool is_upload_file(std::string_view name) { return is_sealed_upload_name(written_name(name)); }

bool is_snapshot_file(std::string_view name) { return is_snapshot_name(name) || is_snapshot_part_name(name); }

bool is_export_file(std::string_view name) {
  name = written_name(name);
  return name == "information_profile.csv" || name == "information_profile.pdf";
}

bool is_key_file(std::string_view name) {
  name = written_name(name);
  return name == "public_key.bin" || name == "encrypted_private_key.bin";
}

bool is_log_file(std::string_view name) { return name == "app.log"; }

// A folder and its name test. The folder points into `paths`, so the table must not outlive it.
struct OwnFiles {
  const std::filesystem::path* folder;
  bool (*ours)(std::string_view name);
};

// Only a regular file goes: a link or a folder of the same name is not ours, nor a folder that is a link.
Result<void> remove_own_files(const AppPaths& paths, const OwnFiles& own) {
  auto folder = platform::TreeFolder::open(paths.data_dir, *own.folder);
  if (!folder) return std::unexpected(folder.error());
  // An empty answer means there is no folder to clear, which counts as done.
  if (!*folder) return {};
  auto names = (*folder)->regular_files();
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    if (!own.ours(name)) continue;
    // Files removed before a failure stay removed, and the rest wait for the next call.
    if (auto removed = (*folder)->remove_file(name); !removed) return std::unexpected(removed.error());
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
    // A failed file pass returns before the folder pass, so a call that left a file behind never
    // removes a folder.
    if (auto removed = remove_own_files(paths, own); !removed) return removed;
  }
  // Children before their parents; a folder that still holds something of someone else's stays.
  for (const auto* dir : {&paths.documents_dir, &paths.images_dir, &paths.uploads_dir, &paths.db_dir, &paths.keys_dir,
                          &paths.exports_dir, &paths.backups_dir, &paths.logs_dir, &paths.data_dir}) {
    // data_dir comes last, so it goes only once every folder under it is gone.
    if (auto removed = platform::remove_empty_tree_folder(paths.data_dir, *dir); !removed) return removed;
  }
  return {};
}

}  // namespace orvanel
