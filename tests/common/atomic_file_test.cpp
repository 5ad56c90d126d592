#include "common/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

// The check sees the whole temporary file, durable and closed, with the target still untouched; its
// refusal is the answer and leaves the target as it was, with nothing beside it.
TEST(AtomicFile, CheckBeforeTheRenameDecidesWhetherTheTargetIsReplaced) {
  for (const bool accept : {true, false}) {
    TempDir dir;
    const auto path = dir.path() / "f.bin";
    ASSERT_TRUE(write_file_atomic(path, std::string_view("old")));
    auto writer = AtomicFileWriter::open(path, 0640);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write(std::as_bytes(std::span(std::string_view("new content")))));
    std::string seen, target_then;
    unsigned seen_mode = 0;
    auto committed = writer->commit([&](const std::filesystem::path& temp) -> Result<void> {
      seen = read_file(temp).value_or("<unreadable>");
      target_then = read_file(path).value_or("<unreadable>");
      struct stat st {};
      if (::stat(temp.c_str(), &st) == 0) seen_mode = st.st_mode & 0777;
      if (accept) return {};
      return fail("not this one");
    });
    EXPECT_EQ(seen, "new content");
    EXPECT_EQ(seen_mode, 0640u);
    EXPECT_EQ(target_then, "old");
    EXPECT_EQ(committed.has_value(), accept);
    if (!accept) {
      EXPECT_EQ(committed.error().message, "not this one");
    }
    EXPECT_EQ(read_file(path).value(), accept ? "new content" : "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << accept;
  }
}

// What a descriptor holds from its offset on follows what was written before it, across several reads
// and writeback steps; the descriptor stays open and the caller's.
TEST(AtomicFile, CopyFromADescriptorAppendsFromItsOffset) {
  TempDir dir;
  std::string source_text;
  for (int i = 0; source_text.size() < (size_t{3} << 20); ++i) source_text += std::to_string(i) + ",";
  const auto source_path = dir.path() / "source";
  ASSERT_TRUE(write_file_atomic(source_path, std::string_view(source_text)));
  const int source = ::open(source_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(source, 0);
  ASSERT_EQ(::lseek(source, 5, SEEK_SET), 5);

  const auto path = dir.path() / "copy";
  auto writer = AtomicFileWriter::open(path);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write(std::as_bytes(std::span(std::string_view("head:")))));
  ASSERT_TRUE(writer->copy_from(source));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(read_file(path).value(), "head:" + source_text.substr(5));
  EXPECT_EQ(::close(source), 0);

  // A descriptor that cannot be read fails the copy, and the temporary file goes.
  auto refused = AtomicFileWriter::open(path);
  ASSERT_TRUE(refused);
  const int unreadable = ::open(source_path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(unreadable, 0);
  auto copied = refused->copy_from(unreadable);
  ::close(unreadable);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message, os_error_text(EBADF));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// A temporary file the caller names is made new: whatever stands at that name, a link above all, is
// neither followed nor removed.
TEST(AtomicFile, ANamedTemporaryFileIsNeverAnExistingOne) {
  TempDir dir;
  const auto outside = dir.path() / "outside";
  ASSERT_TRUE(write_file_atomic(outside, std::string_view("keep")));
  const auto path = dir.path() / "f.bin";
  const auto part = dir.path() / "f.bin.part";
  std::filesystem::create_symlink(outside, part);
  auto opened = AtomicFileWriter::open(path, 0600, part);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, os_error_text(EEXIST));
  EXPECT_TRUE(std::filesystem::is_symlink(part));
  EXPECT_EQ(read_file(outside).value(), "keep");

  std::filesystem::remove(part);
  auto writer = AtomicFileWriter::open(path, 0600, part);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write(std::as_bytes(std::span(std::string_view("x")))));
  EXPECT_TRUE(std::filesystem::exists(part));
  ASSERT_TRUE(writer->commit());
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_EQ(read_file(path).value(), "x");
}

}  // namespace
}  // namespace orvanel
