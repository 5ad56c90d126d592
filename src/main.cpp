// Entry point; the host's start-up grows here as the shell lands. For now it shows where the data lives.
#include <cstdio>

#include "host/app_paths.h"
#include "platform/folders.h"

int main() {
  auto paths = orvanel::resolve_app_paths();
  if (!paths) {
    std::fprintf(stderr, "orvanel: %s\n", paths.error().message.c_str());
    return 101;
  }
  std::printf("%s\n", orvanel::platform::path_to_display_text(paths->data_dir).c_str());
  return 0;
}
