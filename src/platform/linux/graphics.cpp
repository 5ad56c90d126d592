/*
 * Decides whether OpenGL is software-only: a yes-like value of the variable decides at once,
 * otherwise the answer is whether the device folder lacks any entry named renderD*.
 */
#include "platform/graphics.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace orvanel::platform {
namespace {

constexpr const char* kDeviceDir = "/dev/dri";
constexpr std::string_view kRenderNodePrefix = "renderD";

// Mesa's own reading of a yes/no variable.
bool says_yes(const char* value) {
  if (!value) return false;
  std::string text(value);
  // Lower-cased first, so "TRUE" or "Yes" count, while "on" or "2" do not.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text == "1" || text == "true" || text == "y" || text == "yes";
}

bool has_render_node(const std::filesystem::path& device_dir) {
  std::error_code error;
  // A missing or unlistable folder ends the loop at once and counts as no render node.
  for (std::filesystem::directory_iterator it(device_dir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(kRenderNodePrefix)) return true;
  }
  return false;
}

}  // namespace

bool opengl_is_software(const std::filesystem::path& device_dir, const char* always_software) {
  return says_yes(always_software) || !has_render_node(device_dir);
}

bool opengl_is_software() { return opengl_is_software(kDeviceDir, std::getenv("LIBGL_ALWAYS_SOFTWARE")); }

}  // namespace orvanel::platform
