#pragma once
// The documents vault's folder tree and each folder's share list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "paths/app_paths.h"
#include "storage/database.h"

namespace orvanel {

struct FolderRecord {
  int64_t id = 0;
  std::string name;
  std::optional<int64_t> parent_id;
  std::optional<std::string> category;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const FolderRecord&, const FolderRecord&) = default;
};

struct FolderShareRecord {
  int64_t folder_id = 0;
  std::string principal;
  std::string permission;
  std::string created_at;
  friend bool operator==(const FolderShareRecord&, const FolderShareRecord&) = default;
};

// One entry of a share list as the page sent it.
struct SharePrincipal {
  std::string principal;
  std::string permission;
};

// The records as the pages get them: snake_case keys in field order.
void to_json(nlohmann::ordered_json& out, const FolderRecord& folder);
void to_json(nlohmann::ordered_json& out, const FolderShareRecord& share);

// Every folder, all levels in one list, by name without regard to ASCII case.
Result<std::vector<FolderRecord>> list_folders(const AppPaths& paths, const StoreEnv& env = {});
Result<FolderRecord> create_folder(const AppPaths& paths, std::string_view name, std::optional<int64_t> parent_id,
                                   const std::optional<std::string>& category, const StoreEnv& env = {});
Result<FolderRecord> rename_folder(const AppPaths& paths, int64_t folder_id, std::string_view name,
                                   const StoreEnv& env = {});
// Deletes the folder with its sub-folders and their shares; refused while any of them holds a file.
Result<void> delete_folder(const AppPaths& paths, int64_t folder_id, const StoreEnv& env = {});
// The folder of a category, created top-level with `default_name` on first use.
Result<FolderRecord> ensure_category_folder(const AppPaths& paths, std::string_view category,
                                            std::string_view default_name, const StoreEnv& env = {});
// Replaces the share list as one unit and answers the new list.
Result<std::vector<FolderShareRecord>> set_folder_shares(const AppPaths& paths, int64_t folder_id,
                                                         const std::vector<SharePrincipal>& shares,
                                                         const StoreEnv& env = {});
Result<std::vector<FolderShareRecord>> list_folder_shares(const AppPaths& paths, int64_t folder_id,
                                                          const StoreEnv& env = {});

}  // namespace orvanel
