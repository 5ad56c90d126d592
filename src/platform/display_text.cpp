// Paths are bytes; the pages get UTF-8, with U+FFFD for each maximal invalid subpart.
#include "common/utf8.h"
#include "platform/folders.h"

namespace orvanel::platform {

std::string path_to_display_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace orvanel::platform
