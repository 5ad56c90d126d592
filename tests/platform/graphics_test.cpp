/*
 * Checks when OpenGL counts as software rendering, given a device folder and an optional override
 * value.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/graphics.h"
#include "test_support/temp_dir.h"

namespace orvanel::platform {
namespace {

TEST(Graphics, SoftwareUnlessARenderNodeAndNoSoftwareAsked) {
  TempDir with_gpu;
  // with_gpu holds both a card and a render node, display_only holds only a card, and the last
  // case names a folder that does not exist.
  TempDir display_only;
  std::ofstream(with_gpu.path() / "card0");
  std::ofstream(with_gpu.path() / "renderD128");
  std::ofstream(display_only.path() / "card0");
  struct Case {
    std::filesystem::path dir;
    const char* always_software;
    bool software;
  };
  // Unset, empty, 0 and false leave hardware rendering on; 1, TRUE and yes force software. A
  // folder without a render node, or no folder at all, also means software.
  const Case cases[] = {
      {with_gpu.path(), nullptr, false},
      {with_gpu.path(), "", false},
      {with_gpu.path(), "0", false},
      {with_gpu.path(), "false", false},
      {with_gpu.path(), "1", true},
      {with_gpu.path(), "TRUE", true},
      {with_gpu.path(), "yes", true},
      {display_only.path(), nullptr, true},
      {with_gpu.path() / "missing", nullptr, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opengl_is_software(c.dir, c.always_software), c.software)
        << c.dir << " " << (c.always_software ? c.always_software : "(unset)");
  }
}

}  // namespace
}  // namespace orvanel::platform
