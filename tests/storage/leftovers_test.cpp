// The start-up sweep: what interrupted writes leave goes, every file of another name stays, and sealed
// uploads stay whenever the file list cannot be read.
#include "storage/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/uuid.h"
#include "storage/profile.h"
#include "storage/store_fixture.h"
#include "storage/uploads.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

// Each test starts from an initialised database, so the sweep can read the file list.
class LeftoversTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    init();
  }
  fs::path put(const fs::path& file) {
    // Writes a one-byte regular file and returns its path, so the lists below can be built inline.
    std::ofstream(file) << "x";
    return file;
  }
  // Sorted so the comparison does not depend on the order in which the sweep found files.
  std::vector<fs::path> sweep(const StoreEnv& with) {
    auto removed = sweep_leftovers(paths, with);
    std::sort(removed.begin(), removed.end());
    return removed;
  }
  static std::vector<fs::path> sorted(std::vector<fs::path> files) {
    std::sort(files.begin(), files.end());
    return files;
  }
  // One new UUID per test, used as the suffix that marks a temporary file.
  const std::string id = new_uuid_v4();
};

TEST_F(LeftoversTest, OurTempPartAndUnnamedSealedFilesGoAndNothingElse) {
  auto kept = add_file(paths, as_bytes("kept"), "kept.pdf", "document", std::nullopt, std::nullopt, env);
  ASSERT_TRUE(kept) << kept.error().message;
  // A row may name its file by the absolute path, as older stores wrote it.
  const fs::path absolute = put(paths.images_dir / (new_uuid_v4() + ".bin"));
  // This row's stored_path is absolute; the file must still count as listed and stay.
  exec(("INSERT INTO files (kind, original_name, stored_path, size, created_at) VALUES ('image', 'a.png', '" +
        absolute.string() + "', 1, 'now')")
           .c_str());

  // Expected to go: files ending in .tmp- plus a UUID in the covered folders, a snapshot .part
  // file in backups, and .bin uploads with new UUID names that no row lists.
  const std::vector<fs::path> ours = {
      put(paths.documents_dir / (new_uuid_v4() + ".bin.tmp-" + id)),
      put(paths.images_dir / (new_uuid_v4() + ".bin.tmp-" + id)),
      put(paths.exports_dir / ("information_profile.pdf.tmp-" + id)),
      put(paths.exports_dir / ("information_profile.csv.tmp-" + id)),
      put(paths.keys_dir / ("encrypted_private_key.bin.tmp-" + id)),
      put(paths.backups_dir / "snapshot_2026-03-01T09-05-07Z.db.part"),
      put(paths.documents_dir / (new_uuid_v4() + ".bin")),
      put(paths.images_dir / (new_uuid_v4() + ".bin")),
  };
  // An upper-case UUID is not a name new_uuid_v4 writes, so a file with that name stays.
  std::string upper = new_uuid_v4();
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // Expected to stay: listed uploads, other names, UUIDs of the wrong shape, temp suffixes without
  // a valid UUID, a .part file outside backups or not named by a time, and temp files in folders
  // the sweep does not cover.
  const std::vector<fs::path> others = {
      paths.data_dir / kept->stored_path,
      absolute,
      put(paths.documents_dir / "notes.txt"),
      put(paths.documents_dir / (upper + ".bin")),
      put(paths.documents_dir / (new_uuid_v4() + ".bin.bak")),
      put(paths.documents_dir / (new_uuid_v4() + "x.bin")),
      // Version digit right, variant digit one new_uuid_v4 never writes.
      put(paths.documents_dir / "0123abcd-0123-4567-0000-0123456789ab.bin"),
      put(paths.images_dir / "0123abcd-0123-4567-c000-0123456789ab.bin"),
      put(paths.exports_dir / "information_profile.pdf.tmp-0123abcd-0123-4567-7000-0123456789ab"),
      put(paths.documents_dir / (".tmp-" + id)),
      put(paths.exports_dir / "report.pdf.tmp-1234"),
      put(paths.exports_dir / "snapshot_2026-03-01T09-05-07Z.db.part"),
      put(paths.backups_dir / "snapshot_2026-03-01T09-05-07Z.db"),
      put(paths.backups_dir / "snapshot_mine.db.part"),
      put(paths.db_dir / ("user_data.db.tmp-" + id)),
      put(paths.logs_dir / ("app.log.tmp-" + id)),
      put(paths.data_dir / ("stray.tmp-" + id)),
  };
  // A directory and a symlink under upload-style names are not regular files and must survive.
  fs::create_directory(paths.documents_dir / (new_uuid_v4() + ".bin"));
  fs::create_symlink(paths.documents_dir / "notes.txt", paths.documents_dir / (new_uuid_v4() + ".bin"));

  EXPECT_EQ(sweep(env), sorted(ours));
  for (const fs::path& file : ours) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : others) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(std::distance(fs::directory_iterator(paths.documents_dir), {}), 9);
  // A second sweep finds nothing more to remove.
  EXPECT_EQ(sweep(env), std::vector<fs::path>{});
}

TEST_F(LeftoversTest, AnUnreadableFileListRemovesNoSealedFile) {
  const fs::path sealed = put(paths.documents_dir / (new_uuid_v4() + ".bin"));
  const fs::path temp = put(paths.documents_dir / (new_uuid_v4() + ".bin.tmp-" + id));

  StoreEnv locked = env;
  locked.db_key = [] { return Result<Key32>(fail("the keyring is locked")); };
  // Without a key the file list cannot be read: the temp file still goes, but the unlisted sealed
  // upload stays.
  EXPECT_EQ(sweep(locked), std::vector<fs::path>{temp});
  EXPECT_TRUE(fs::exists(sealed));

  StoreEnv wrong_key = env;
  wrong_key.db_key = [] { return Result<Key32>(Key32{}); };
  // This key cannot read the database either. The temp file already went in the first sweep, so
  // nothing is removed.
  EXPECT_EQ(sweep(wrong_key), std::vector<fs::path>{});
  EXPECT_TRUE(fs::exists(sealed));

  // No database at all is no list either, and the sweep makes none.
  fs::rename(paths.db_path, paths.db_path.string() + ".away");
  EXPECT_EQ(sweep(env), std::vector<fs::path>{});
  EXPECT_TRUE(fs::exists(sealed));
  EXPECT_FALSE(fs::exists(paths.db_path));

  fs::rename(paths.db_path.string() + ".away", paths.db_path);
  // Once the list can be read again, the unlisted upload is removed.
  EXPECT_EQ(sweep(env), std::vector<fs::path>{sealed});
}

}  // namespace
}  // namespace orvanel
