#include "paths/app_paths.h"

#include <system_error>
#include <vector>

#include "platform/folders.h"

namespace orvanel {
namespace {

bool answers_status(const std::filesystem::path& path) {
  std::error_code unreadable;  // then it counts as missing, and making it gives the answer
  return std::filesystem::exists(path, unreadable);
}

}  // namespace

AppPaths app_paths_for(const std::filesystem::path& data_dir) {
  AppPaths p;
  p.data_dir = data_dir;
  p.db_dir = data_dir / "database";
  p.db_path = p.db_dir / "user_data.db";
  p.keys_dir = data_dir / "keys";
  p.public_key_path = p.keys_dir / "public_key.bin";
  p.private_key_path = p.keys_dir / "encrypted_private_key.bin";
  p.exports_dir = data_dir / "exports";
  p.pdf_path = p.exports_dir / "information_profile.pdf";
  p.uploads_dir = data_dir / "uploads";
  p.documents_dir = p.uploads_dir / "documents";
  p.images_dir = p.uploads_dir / "images";
  p.backups_dir = data_dir / "backups";
  p.logs_dir = data_dir / "logs";
  p.log_path = p.logs_dir / "app.log";
  return p;
}

Result<AppPaths> resolve_app_paths() {
  auto roaming = platform::roaming_data_dir();
  if (!roaming) return std::unexpected(roaming.error());
  return app_paths_for(*roaming / "Orvanel" / "data");
}

// Anything that answers a status query counts as present, a file too. Missing parents are made 0700 like
// the folder itself; a folder that another process makes meanwhile (EEXIST) is as good as our own.
Result<void> ensure_dir(const std::filesystem::path& dir) {
  if (answers_status(dir)) return {};
  std::vector<std::filesystem::path> missing{dir};
  for (auto parent = dir.parent_path(); !parent.empty() && parent != parent.root_path() && !answers_status(parent);
       parent = parent.parent_path()) {
    missing.push_back(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto made = platform::make_private_folder(*it); !made) return made;
  }
  return {};
}

Result<void> ensure_app_dirs(const AppPaths& paths) {
  for (const auto* dir : {&paths.data_dir, &paths.db_dir, &paths.keys_dir, &paths.exports_dir, &paths.uploads_dir,
                          &paths.documents_dir, &paths.images_dir, &paths.backups_dir, &paths.logs_dir}) {
    if (auto made = ensure_dir(*dir); !made) return made;
  }
  return {};
}

}  // namespace orvanel
