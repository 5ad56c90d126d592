#include "export/profile_source.h"

#include "common/atomic_file.h"
#include "platform/folders.h"
#include "storage/profile.h"

namespace orvanel::export_detail {

Result<std::string> load_profile_text(const AppPaths& paths, const StoreEnv& env) {
  auto stored = load_profile(paths, env);
  if (!stored) return std::unexpected(stored.error());
  return stored->value_or("{}");
}

Result<std::string> write_export(const std::filesystem::path& target, std::string_view content) {
  if (auto written = write_file_atomic(target, content, 0600); !written) return std::unexpected(written.error());
  return platform::path_to_display_text(target);
}

nlohmann::json parse_profile_or_null(std::string_view text) {
  // Without exceptions: a failed parse is the discarded value. Duplicate member names keep the last one.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return nullptr;
  return value;
}

}  // namespace orvanel::export_detail
