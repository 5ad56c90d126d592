// XDG base directories (a variable counts only when it holds an absolute path, as the XDG rules say), and
// folders of the owner's only.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/folders.h"

#include "common/os_error.h"

namespace orvanel::platform {
namespace {

constexpr std::string_view kResolveFailure = "failed to resolve app data dir";

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// $<variable> when absolute, else $HOME/<fallback>. A relative or empty HOME is no home: every path of the
// data tree must be absolute.
Result<std::filesystem::path> base_dir(const char* variable, std::string_view fallback, std::string_view failure) {
  if (auto dir = absolute_env(variable)) return *dir;
  if (auto home = absolute_env("HOME")) return *home / fallback;
  return fail(std::string(failure));
}

}  // namespace

Result<std::filesystem::path> roaming_data_dir() { return base_dir("XDG_DATA_HOME", ".local/share", kResolveFailure); }

Result<std::filesystem::path> config_dir() {
  return base_dir("XDG_CONFIG_HOME", ".config", "failed to resolve config dir");
}

Result<std::filesystem::path> cache_dir() { return base_dir("XDG_CACHE_HOME", ".cache", "failed to resolve cache dir"); }

Result<std::filesystem::path> app_identifier_dir() {
  auto data = roaming_data_dir();
  if (!data) return std::unexpected(data.error());
  return *data / "com.orvanel.app";
}

Result<void> make_private_folder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  return {};
}

}  // namespace orvanel::platform
