#pragma once
// What the bodies of the data commands share: the data tree as they may reach it, and the JSON forms of
// their answers. Only the command bodies include this.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_bodies.h"
#include "platform/folders.h"

namespace orvanel::commands {

inline std::unexpected<Error> pass(const Error& error) { return std::unexpected(error); }

// Fails unless the data may be reached now (see AppState::data_gate); the first call of a process reads the
// stored outcome of the last claim, and a read that fails keeps the data closed.
Result<void> check_data_gate(CommandContext& context, const AppPaths& paths);

// While another account is signed in, nothing of the owner's data is read or changed.
inline Result<AppPaths> paths_of(CommandContext& context) {
  auto paths = resolved_paths(context);
  if (!paths) return paths;
  if (auto open = check_data_gate(context, *paths); !open) return pass(open.error());
  return paths;
}

inline std::string path_text(const std::filesystem::path& path) { return platform::path_to_display_text(path); }

template <typename Record>
nlohmann::ordered_json list_json(const std::vector<Record>& records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& record : records) list.push_back(record);
  return list;
}

template <typename T>
Answer record_answer(const Result<T>& result) {
  if (!result) return pass(result.error());
  return nlohmann::ordered_json(*result);
}

template <typename T>
Answer list_answer(const Result<std::vector<T>>& result) {
  if (!result) return pass(result.error());
  return list_json(*result);
}

inline Answer null_answer(const Result<void>& result) {
  if (!result) return pass(result.error());
  return nullptr;
}

// The body of a command that reads nothing: resolve the tree, then `steps`.
template <typename Steps>
Answer with_paths(CommandContext& context, Steps&& steps) {
  auto paths = paths_of(context);
  if (!paths) return pass(paths.error());
  return steps(*paths);
}

}  // namespace orvanel::commands
