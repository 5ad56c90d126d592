/*
 * Tests uploaded-file storage: add_file and add_file_streamed seal the content with the device key
 * into a uuid-named .bin under the kind's folder and add a row; list_files, move_file and
 * delete_file then work on those rows. Every failure checked must leave neither a stray file nor a
 * row. The fixture initializes the database before each test. open_independently decrypts through
 * an outside Python reader, so the sealed format is checked apart from the library's own code.
 * Directory entry counts show that no temporary file is left behind.
 */
#include "storage/uploads.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>

#include "storage/folders.h"
#include "storage/store_fixture.h"
#include "test_support/hex.h"
#include "test_support/run_tool.h"
#include "test_support/syscall_fault.h"

namespace orvanel {
namespace {

class UploadsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // init needs the directories and keys that the base SetUp provides, so it has to come after.
    init();
  }
  FileRecord add(std::string_view content, std::string_view kind = "document",
                 std::optional<int64_t> folder = std::nullopt) {
    auto added = add_file(paths, as_bytes(content), "name.pdf", kind, std::string("application/pdf"), folder, env);
    EXPECT_TRUE(added) << added.error().message;
    // On failure it returns a default record, so the test goes on and the failure is still
    // recorded.
    return added.value_or(FileRecord{});
  }
  std::vector<int64_t> ids(std::optional<int64_t> folder, std::optional<int64_t> limit) {
    auto files = list_files(paths, folder, limit, env);
    EXPECT_TRUE(files) << files.error().message;
    std::vector<int64_t> out;
    // A failed listing gives an empty vector.
    for (const FileRecord& f : files.value_or(std::vector<FileRecord>{})) out.push_back(f.id);
    return out;
  }
  size_t files_in(const std::filesystem::path& folder) {
    // Counts every entry, temporary files included, so any leftover changes the count.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
  // Opens a stored file with a reader of its own, as anyone holding the device key could.
  std::string open_independently(const FileRecord& file) {
    const std::filesystem::path out = dir.path() / "plain";
    ToolRun opened = run_tool({"python3", ORVANEL_SOURCE_DIR "/tests/storage/sqlcipher_reader.py", "upload",
                               to_hex(device_key.span()), (paths.data_dir / file.stored_path).string(), out.string()});
    EXPECT_EQ(opened.exit_code, 0) << opened.out;
    return file_bytes(out);
  }
};

TEST_F(UploadsTest, KindChoosesFolderAndStoredKind) {
  struct Case {
    const char* kind;
    const char* stored;
    const char* folder;
  };
  // Matching is exact and case-sensitive: only "image" and "images" go to the images folder, while
  // "Image", "img", "documents" and the empty string all become documents.
  for (const Case& c : {Case{"image", "image", "uploads/images/"}, Case{"images", "image", "uploads/images/"},
                        Case{"Image", "document", "uploads/documents/"}, Case{"img", "document", "uploads/documents/"},
                        Case{"documents", "document", "uploads/documents/"},
                        Case{"", "document", "uploads/documents/"}}) {
    SCOPED_TRACE(c.kind);
    const FileRecord file = add("x", c.kind);
    EXPECT_EQ(file.kind, c.stored);
    // rfind(prefix, 0) == 0 checks that the path starts with the prefix.
    EXPECT_EQ(file.stored_path.rfind(c.folder, 0), 0u) << file.stored_path;
  }
}

TEST_F(UploadsTest, StoredFileIsTheContentSealedWithTheDeviceKey) {
  // The explicit length of 26 keeps the embedded NUL byte; without it the string would end after
  // "\n".
  const std::string content("%PDF-1.7\n\x00\xff binary content", 26);
  const FileRecord file = add(content);
  EXPECT_EQ(file.size, static_cast<int64_t>(content.size()));
  EXPECT_EQ(file.mime, std::optional<std::string>("application/pdf"));
  EXPECT_EQ(file.created_at, "2026-03-01T09:05:07Z");
  // uploads/documents/<36-character uuid>.bin
  ASSERT_EQ(file.stored_path.size(), std::string("uploads/documents/").size() + 36 + 4) << file.stored_path;
  EXPECT_EQ(file.stored_path.substr(file.stored_path.size() - 4), ".bin");
  // The sealed file is the content plus a fixed 28 bytes; the empty upload below is exactly 28.
  EXPECT_EQ(file_bytes(paths.data_dir / file.stored_path).size(), content.size() + 28);
  EXPECT_EQ(open_independently(file), content);

  const FileRecord empty = add("");
  EXPECT_EQ(empty.size, 0);
  EXPECT_EQ(file_bytes(paths.data_dir / empty.stored_path).size(), 28u);
  EXPECT_EQ(open_independently(empty), "");

  // The same content stored twice gets a different path and different sealed bytes.
  const FileRecord twin = add(content);
  EXPECT_NE(twin.stored_path, file.stored_path);
  EXPECT_NE(file_bytes(paths.data_dir / twin.stored_path), file_bytes(paths.data_dir / file.stored_path));
  EXPECT_EQ(open_independently(twin), content);
  EXPECT_EQ(files_in(paths.documents_dir), 3u) << "no temporary file stays behind";

  // Serializing keeps this field order, and an unset folder appears as null.
  nlohmann::ordered_json json = empty;
  EXPECT_EQ(json.dump(), "{\"id\":" + std::to_string(empty.id) + ",\"kind\":\"document\",\"original_name\":"
                             "\"name.pdf\",\"stored_path\":\"" + empty.stored_path +
                             "\",\"mime\":\"application/pdf\",\"size\":0,\"created_at\":\"2026-03-01T09:05:07Z\","
                             "\"folder_id\":null}");
}

TEST_F(UploadsTest, FailuresBeforeOrAtTheInsertLeaveNoFile) {
  // Folder 4242 does not exist, so the database's foreign key check refuses the row and no file
  // remains.
  auto unknown_folder = add_file(paths, as_bytes("abc"), "a.txt", "document", std::nullopt, 4242, env);
  ASSERT_FALSE(unknown_folder);
  EXPECT_EQ(unknown_folder.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(files_in(paths.documents_dir), 0u);

  // The overriding key source fails, and its message comes back unchanged.
  env.device_key = [] { return Result<Key32>(fail("Credential store locked")); };
  auto no_key = add_file(paths, as_bytes("abc"), "a.txt", "image", std::nullopt, std::nullopt, env);
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message, "Credential store locked");
  EXPECT_EQ(files_in(paths.images_dir), 0u);
  EXPECT_TRUE(ids(std::nullopt, std::nullopt).empty());

  // Clearing the override lets the key be found again, so the next failure comes from the missing
  // images folder.
  env.device_key = nullptr;
  std::filesystem::remove_all(paths.images_dir);
  auto no_folder = add_file(paths, as_bytes("abc"), "a.png", "image", std::nullopt, std::nullopt, env);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(ids(std::nullopt, std::nullopt).empty());
}

// Content that arrives in uneven pieces, across the sealer's own pieces, is stored as if it came whole; a
// source that fails part-way leaves no file, temporary or not, and no row.
TEST_F(UploadsTest, StreamedContentIsSealedWholeOrNotAtAll) {
  // 5 MiB plus 3 is 5,242,883 bytes, so the last piece is a partial one.
  std::string content(5 * 1024 * 1024 + 3, '\0');
  // The byte pattern changes with position, so a piece stored out of order would change the
  // decrypted result.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  // Each source hands out at most `piece` bytes per call and fails once its own counter `at`
  // reaches fail_after; SIZE_MAX means it never fails.
  const auto source_of = [&content](size_t piece, size_t fail_after) {
    return [&content, piece, fail_after, at = size_t{0}](std::span<uint8_t> into) mutable -> Result<size_t> {
      if (at >= fail_after) return fail("failed to read the upload: gone");
      // When nothing is left, it returns 0.
      const size_t n = std::min({piece, into.size(), content.size() - at});
      std::copy_n(content.data() + at, n, into.data());
      at += n;
      return n;
    };
  };
  std::vector<uint64_t> taken;
  // Pieces of 1,048,583 bytes do not line up with power-of-two sizes; the callback records each
  // progress count.
  auto added = add_file_streamed(paths, source_of(1024 * 1024 + 7, SIZE_MAX), "big.bin", "document", std::nullopt,
                                 std::nullopt, env, [&](uint64_t n) { taken.push_back(n); });
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->size, static_cast<int64_t>(content.size()));
  EXPECT_EQ(open_independently(*added), content);
  ASSERT_FALSE(taken.empty());
  // Progress counts never go down, and the last one is the full size.
  EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
  EXPECT_EQ(taken.back(), content.size());

  // Pieces of 64 KiB succeed 48 times, reaching 3,145,728 bytes, and then the source fails.
  auto failed = add_file_streamed(paths, source_of(64 * 1024, 3 * 1024 * 1024), "cut.bin", "document", std::nullopt,
                                  std::nullopt, env);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "failed to read the upload: gone");
  // Only the first upload's file is left.
  EXPECT_EQ(files_in(paths.documents_dir), 1u);
  EXPECT_EQ(ids(std::nullopt, std::nullopt), std::vector<int64_t>{added->id});
}

TEST_F(UploadsTest, KernelRefusalsAtTheNonceOrTheFolderSyncLeaveNoFile) {
  add("the key is in its cell now");
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"nonce", [] { fail_syscall(SYS_getrandom, EIO); }},
      // sync_directory's open; the directory listing's own open (O_NONBLOCK) still works.
      {"folder sync", [] { fail_syscall(SYS_openat, EIO, 2, O_DIRECTORY | O_NONBLOCK, O_DIRECTORY); }},
  };
  // EXPECT_EXIT runs each body in a child process, so the injected syscall fault never reaches the
  // parent.
  for (const auto& [what, refuse] : cases) {
    EXPECT_EXIT(
        {
          refuse();
          auto added = add_file(paths, as_bytes("abc"), "a.txt", "document", std::nullopt, std::nullopt, env);
          std::fprintf(stderr, "[%s]\n", added ? "written" : added.error().message.c_str());
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "\\[Input/output error \\(os error 5\\)\\]")
        << what;
    // Checked in the parent after each child: there is still the one file and one row from the
    // first add.
    EXPECT_EQ(files_in(paths.documents_dir), 1u) << what;
    EXPECT_EQ(ids(std::nullopt, std::nullopt).size(), 1u) << what;
  }
}

TEST_F(UploadsTest, ListingFiltersByFolderAndLimits) {
  const int64_t folder = create_folder(paths, "f", std::nullopt, std::nullopt, env)->id;
  const int64_t a = add("a").id;
  const int64_t b = add("b", "image", folder).id;
  const int64_t c = add("c").id;
  // The listing is newest first.
  EXPECT_EQ(ids(std::nullopt, std::nullopt), (std::vector<int64_t>{c, b, a}));
  EXPECT_EQ(ids(std::nullopt, 2), (std::vector<int64_t>{c, b}));
  // A limit of 0 gives nothing, while a negative limit gives everything.
  EXPECT_EQ(ids(std::nullopt, 0), std::vector<int64_t>{});
  EXPECT_EQ(ids(std::nullopt, -3), (std::vector<int64_t>{c, b, a}));
  EXPECT_EQ(ids(folder, std::nullopt), std::vector<int64_t>{b});

  ASSERT_TRUE(move_file(paths, a, folder, env));
  EXPECT_EQ(ids(folder, std::nullopt), (std::vector<int64_t>{b, a}));
  // folder + 7 names no folder, so the move is refused and `a` stays where it was.
  auto nowhere = move_file(paths, a, folder + 7, env);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(ids(folder, std::nullopt), (std::vector<int64_t>{b, a}));
  // nullopt takes the file out of every folder.
  ASSERT_TRUE(move_file(paths, a, std::nullopt, env));
  EXPECT_EQ(ids(folder, std::nullopt), std::vector<int64_t>{b});
  EXPECT_TRUE(move_file(paths, 9999, folder, env)) << "an unknown file id changes nothing";
}

TEST_F(UploadsTest, LegacyTableWithoutFolderIdListsEverythingUnfiled) {
  // Swaps in a files table that has no folder_id column.
  exec(
      "DROP TABLE files;"
      "CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, original_name TEXT NOT NULL,"
      " stored_path TEXT NOT NULL, mime TEXT, size INTEGER NOT NULL, created_at TEXT NOT NULL);"
      "INSERT INTO files (kind, original_name, stored_path, size, created_at)"
      " VALUES ('document', 'a', 'uploads/documents/a.bin', 1, 't'), ('image', 'b', 'uploads/images/b.bin', 2, 't');");
  // With that table the folder filter is ignored: limit 1 returns the newest row (id 2), with a
  // null folder_id and a null mime.
  auto files = list_files(paths, 5, 1, env);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].id, 2);
  EXPECT_EQ((*files)[0].folder_id, std::nullopt);
  EXPECT_EQ((*files)[0].mime, std::nullopt);
}

TEST_F(UploadsTest, DeleteRemovesTheRowAndOnlyOurOwnFiles) {
  const FileRecord file = add("content");
  ASSERT_TRUE(delete_file(paths, file.id, env));
  EXPECT_FALSE(std::filesystem::exists(paths.data_dir / file.stored_path));
  EXPECT_TRUE(ids(std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(delete_file(paths, file.id, env)) << "an unknown id is no error";

  const FileRecord gone = add("content");
  // The file is already gone, and the delete still succeeds and drops the row.
  std::filesystem::remove(paths.data_dir / gone.stored_path);
  ASSERT_TRUE(delete_file(paths, gone.id, env));
  EXPECT_TRUE(ids(std::nullopt, std::nullopt).empty());

  // Rows naming anything but a file of our uploads folders lose the row and nothing else.
  const std::filesystem::path outside = dir.path() / "x";
  ASSERT_TRUE(write_file_atomic(outside, std::string_view("keep")));
  ASSERT_TRUE(write_file_atomic(paths.uploads_dir / "x", std::string_view("keep")));
  ASSERT_TRUE(write_file_atomic(paths.data_dir / "x", std::string_view("keep")));
  // These cover going up a level, an absolute path, the wrong folder, dot segments, a folder
  // itself and a doubled slash.
  for (const std::string& stored :
       {std::string("../x"), outside.string(), std::string("uploads/x"), std::string("uploads/documents/../../x"),
        std::string("uploads/documents/./../x"), std::string("uploads/images/.."), std::string("uploads/documents"),
        std::string("uploads//documents/x")}) {
    SCOPED_TRACE(stored);
    exec(("INSERT INTO files (kind, original_name, stored_path, size, created_at) VALUES ('document', 'a', '" +
          stored + "', 1, 't')")
             .c_str());
    // The earlier rows are deleted, so the newest row is the one just inserted.
    const int64_t id = ids(std::nullopt, 1).at(0);
    ASSERT_TRUE(delete_file(paths, id, env));
    EXPECT_TRUE(ids(std::nullopt, std::nullopt).empty());
  }
  EXPECT_EQ(file_bytes(outside), "keep");
  EXPECT_EQ(file_bytes(paths.uploads_dir / "x"), "keep");
  EXPECT_EQ(file_bytes(paths.data_dir / "x"), "keep");
  // The "uploads/documents" row did not remove the folder.
  EXPECT_TRUE(std::filesystem::is_directory(paths.documents_dir));
}

TEST_F(UploadsTest, AFailedRowDeleteKeepsTheFile) {
  const FileRecord file = add("content");
  // The trigger aborts every delete, and its RAISE text becomes the error message.
  exec("CREATE TRIGGER keep_files BEFORE DELETE ON files BEGIN SELECT RAISE(ABORT, 'files are kept'); END");
  auto refused = delete_file(paths, file.id, env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "files are kept");
  // The file still decrypts, so it is removed only after the row delete succeeds.
  EXPECT_EQ(open_independently(file), "content");
}

// A writer this process does not queue (another process, as the command tool would be) keeps the lock past
// the bound: the upload says in words that it was not saved, and leaves no file.
TEST_F(UploadsTest, AWriteThatCannotStartWithinTheBoundSaysSo) {
  // A second connection holding BEGIN IMMEDIATE keeps the write lock, so add_file waits out the
  // bound and then fails.
  Database other = connect();
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
  auto refused = add_file(paths, as_bytes("abc"), "a.txt", "document", std::nullopt, std::nullopt, env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, store_busy_text());
  EXPECT_EQ(store_busy_text(),
            "The store is busy with another change: this one could not start within 10 seconds and was not saved. "
            "Try again.");
  // Releasing the lock lets the checks below read the store.
  other.rollback_quietly();
  EXPECT_EQ(files_in(paths.documents_dir), 0u);
  EXPECT_EQ(ids(std::nullopt, std::nullopt), std::vector<int64_t>{});
}

}  // namespace
}  // namespace orvanel
