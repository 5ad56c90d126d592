#pragma once
// Whether the desktop's OpenGL is drawn by a GPU, for how the web view paints.
#include <filesystem>

namespace orvanel::platform {

// True when OpenGL here can only be drawn in software: no GPU render node (/dev/dri/renderD*), or
// LIBGL_ALWAYS_SOFTWARE asks for it.
bool opengl_is_software();
// The same decision over a folder of device nodes and that variable's value (null when unset).
bool opengl_is_software(const std::filesystem::path& device_dir, const char* always_software);

}  // namespace orvanel::platform
