#include "storage/own_names.h"

#include <cstddef>

namespace orvanel {
namespace {

constexpr std::string_view kTempMark = ".tmp-";  // what an atomic write puts before its UUID
constexpr std::string_view kSealedTail = ".bin";
constexpr size_t kUuidLength = 36;

}  // namespace

bool is_our_uuid(std::string_view text) {
  if (text.size() != kUuidLength) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // new_uuid_v4 sets the version (4) and the RFC 4122 variant (8, 9, a or b).
  const char variant = text[19];
  return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

std::string_view written_name(std::string_view name) {
  if (name.size() > kTempMark.size() + kUuidLength) {
    const size_t mark = name.size() - kUuidLength - kTempMark.size();
    if (name.substr(mark, kTempMark.size()) == kTempMark && is_our_uuid(name.substr(mark + kTempMark.size()))) {
      return name.substr(0, mark);
    }
  }
  return name;
}

bool is_sealed_upload_name(std::string_view name) {
  return name.ends_with(kSealedTail) && is_our_uuid(name.substr(0, name.size() - kSealedTail.size()));
}

}  // namespace orvanel
