#pragma once
// The host's data tree under the roaming application data folder: <data>/Orvanel/data.
#include <filesystem>

#include "common/result.h"

namespace orvanel {

struct AppPaths {
  std::filesystem::path data_dir;
  std::filesystem::path db_dir;
  std::filesystem::path db_path;
  std::filesystem::path keys_dir;
  std::filesystem::path public_key_path;
  std::filesystem::path private_key_path;
  std::filesystem::path exports_dir;
  std::filesystem::path pdf_path;
  std::filesystem::path uploads_dir;
  std::filesystem::path documents_dir;
  std::filesystem::path images_dir;
  std::filesystem::path backups_dir;
  std::filesystem::path logs_dir;
  std::filesystem::path log_path;
};

// Computes the fourteen paths; never touches the file system. Error: "failed to resolve app data dir".
Result<AppPaths> resolve_app_paths();
// The same tree below a given data directory (tests, the command tool).
AppPaths app_paths_for(const std::filesystem::path& data_dir);
// Creates the nine folders (0700) in order; the first failure ends it with the OS error text.
Result<void> ensure_app_dirs(const AppPaths& paths);
Result<void> ensure_dir(const std::filesystem::path& dir);

}  // namespace orvanel
