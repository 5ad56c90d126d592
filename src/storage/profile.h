#pragma once
// The information profile (one JSON text in profile row 1, stored as given) and the stability snapshots:
// byte copies of the database once the profile has stayed unchanged for some days.
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "paths/app_paths.h"
#include "storage/database.h"

namespace orvanel {

// The most days whose length in seconds fits a signed 64-bit count.
inline constexpr int64_t kMaxStableDays = 106'751'991'167'300;

// The profile text, or nullopt when row 1 does not exist.
Result<std::optional<std::string>> load_profile(const AppPaths& paths, const StoreEnv& env = {});
Result<std::optional<std::string>> load_profile(Database& db);
// Replaces the profile text, then stamps last_profile_change_at.
Result<void> save_profile(const AppPaths& paths, std::string_view profile_json, const StoreEnv& env = {});
Result<void> save_profile(Database& db, std::string_view profile_json, const StoreEnv& env = {});
// Copies the database to backups/snapshot_<time>.db when the profile has been unchanged for `stable_days`
// (below 0 counts as 0) and has no snapshot yet: the copy's full path, or nullopt when none was due.
Result<std::optional<std::string>> maybe_snapshot(const AppPaths& paths, int64_t stable_days,
                                                  const StoreEnv& env = {});

// "snapshot_2026-03-01T09-05-07.5Z.db": the time as stored, with every ':' made '-'.
std::string snapshot_file_name(const Timestamp& at);

}  // namespace orvanel
