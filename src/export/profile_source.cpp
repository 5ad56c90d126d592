#include "export/profile_source.h"

namespace orvanel::export_detail {

nlohmann::json parse_profile_or_null(std::string_view text) {
  // Without exceptions: a failed parse is the discarded value. Duplicate member names keep the last one.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return nullptr;
  return value;
}

}  // namespace orvanel::export_detail
