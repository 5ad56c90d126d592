#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/temp_dir.h"

namespace orvanel::platform {
namespace {

// The key lock and the instance lock live in one folder; neither follows a link planted in its place.
TEST(FileLock, ALinkInTheLocksPlaceIsRefused) {
  TempDir tmp;
  const auto file = tmp.path() / "keys.lock";
  std::filesystem::create_symlink(tmp.path() / "elsewhere", file);
  auto lock = lock_file(file, LockWait::until_free);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, "cannot open " + file.string() + ": Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "elsewhere"));
}

}  // namespace
}  // namespace orvanel::platform
