#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/os_error.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

TEST(AtomicFile, ReplacesWholeFileWithMode0600AndLeavesNoTemp) {
  TempDir dir;
  auto path = dir.path() / "f.bin";
  ASSERT_TRUE(write_file_atomic(path, std::string_view("a much longer first content")));
  ASSERT_TRUE(write_file_atomic(path, std::string_view("short")));
  EXPECT_EQ(read_file(path).value(), "short");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, ErrorsAreOsTexts) {
  TempDir dir;
  auto missing = write_file_atomic(dir.path() / "no" / "f", std::string_view("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir.path() / "none").error().message, os_error_text(ENOENT));
}

}  // namespace
}  // namespace orvanel
