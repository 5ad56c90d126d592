/*
 * Checks how the app's folder tree is resolved from HOME and XDG_DATA_HOME and then created on
 * disk. Each fixture test points HOME at its own empty temporary folder and resolves an AppPaths
 * with resolve_app_paths. Where needed, it then hands those paths to ensure_app_dirs or
 * ensure_dir. The tests pin down five rules: resolving only computes paths; creation makes every
 * folder owner-only; a repeat call touches nothing; the first failure stops the run; concurrent
 * callers all succeed.
 */
#include "paths/app_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

// The folders below the data directory that ensure_app_dirs must create; the empty name stands for
// the data directory itself.
const char* const kTreeDirs[] = {"",       "database",          "keys",           "exports", "uploads",
                                 "uploads/documents", "uploads/images", "backups", "logs"};

class AppPathsTest : public ::testing::Test {
 protected:
  // Every test starts with HOME set to its own empty temporary folder, so the default data
  // directory lies under it.
  AppPathsTest() { ScopedEnv::set("HOME", home_.path().c_str()); }

  // The expected default is HOME plus .local/share/Orvanel/data, used when XDG_DATA_HOME does not
  // hold an absolute path.
  fs::path data_dir() const { return home_.path() / ".local/share/Orvanel/data"; }

  // When resolving fails, this records a failure with the error text and returns a default
  // AppPaths, so the test can go on.
  AppPaths resolved() const {
    auto paths = resolve_app_paths();
    EXPECT_TRUE(paths) << paths.error().message;
    return paths.value_or(AppPaths{});
  }

  static void touch(const fs::path& file) { std::ofstream(file) << "x"; }

  // Declared before home_, so it is built first and destroyed after the temporary folder.
  ScopedEnv env_;
  TempDir home_;
};

// Modification times of every folder from the home down, to see whether a call created anything.
std::map<fs::path, timespec> folder_times(const fs::path& home) {
  // The iterator skips the home folder itself and lists only what lies beneath it.
  std::map<fs::path, timespec> times;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    struct stat st;
    if (entry.is_directory() && ::stat(entry.path().c_str(), &st) == 0) times[entry.path()] = st.st_mtim;
  }
  return times;
}

bool same_times(const std::map<fs::path, timespec>& a, const std::map<fs::path, timespec>& b) {
  // A created or removed folder changes the count; an added child also moves its parent's time.
  if (a.size() != b.size()) return false;
  for (const auto& [path, time] : a) {
    auto it = b.find(path);
    if (it == b.end() || it->second.tv_sec != time.tv_sec || it->second.tv_nsec != time.tv_nsec) return false;
  }
  return true;
}

TEST_F(AppPathsTest, FourteenPathsBelowTheDataDirectory) {
  const AppPaths p = resolved();
  const fs::path d = data_dir();
  const std::pair<fs::path, fs::path> expected[] = {
      {p.data_dir, d},
      {p.db_dir, d / "database"},
      {p.db_path, d / "database/user_data.db"},
      {p.keys_dir, d / "keys"},
      {p.public_key_path, d / "keys/public_key.bin"},
      {p.private_key_path, d / "keys/encrypted_private_key.bin"},
      {p.exports_dir, d / "exports"},
      {p.pdf_path, d / "exports/information_profile.pdf"},
      {p.uploads_dir, d / "uploads"},
      {p.documents_dir, d / "uploads/documents"},
      {p.images_dir, d / "uploads/images"},
      {p.backups_dir, d / "backups"},
      {p.logs_dir, d / "logs"},
      {p.log_path, d / "logs/app.log"},
  };
  for (const auto& [got, want] : expected) EXPECT_EQ(got, want);
  EXPECT_FALSE(fs::exists(home_.path() / ".local")) << "resolving must not touch the file system";
}

TEST_F(AppPathsTest, CreatesTheTreeAndMissingParentsPrivateThenNothingMore) {
  const AppPaths p = resolved();
  ASSERT_TRUE(ensure_app_dirs(p));
  // Parents that did not exist before (.local, .local/share and Orvanel) are made owner-only too,
  // not just the tree itself.
  for (const fs::path& dir : {home_.path() / ".local", home_.path() / ".local/share", data_dir().parent_path()}) {
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << dir;
  }
  for (const char* name : kTreeDirs) {
    const fs::path dir = data_dir() / name;
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << dir;
  }
  // Only folders are made; the log file is not created.
  EXPECT_FALSE(fs::exists(p.log_path));

  // A second call on a complete tree must create nothing, so no folder's modification time may
  // move.
  const auto before = folder_times(home_.path());
  ASSERT_TRUE(ensure_app_dirs(p));
  EXPECT_TRUE(same_times(before, folder_times(home_.path())));

  // A folder the user deleted comes back on the next call.
  fs::remove(p.backups_dir);
  ASSERT_TRUE(ensure_app_dirs(p));
  EXPECT_TRUE(fs::is_directory(p.backups_dir));
}

TEST_F(AppPathsTest, AFileWhereAFolderBelongsCountsAsPresent) {
  const AppPaths p = resolved();
  ASSERT_TRUE(ensure_dir(p.data_dir));
  // A plain file sits where the keys folder belongs; the run treats it as present and goes on to
  // later folders such as logs.
  touch(p.keys_dir);
  auto made = ensure_app_dirs(p);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(fs::is_regular_file(p.keys_dir));
  EXPECT_TRUE(fs::is_directory(p.logs_dir));
}

// Tests run as root, so a read-only parent would not stop mkdir; a plain file named `uploads` does.
TEST_F(AppPathsTest, FirstFailureEndsTheRunWithTheOsText) {
  const AppPaths p = resolved();
  ASSERT_TRUE(ensure_dir(p.data_dir));
  touch(p.uploads_dir);
  auto made = ensure_app_dirs(p);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "Not a directory (os error 20)");
  // The folders that come before uploads in the tree's order were made, and those after it were
  // never tried.
  for (const auto& dir : {p.data_dir, p.db_dir, p.keys_dir, p.exports_dir}) EXPECT_TRUE(fs::is_directory(dir)) << dir;
  for (const auto& dir : {p.images_dir, p.backups_dir, p.logs_dir}) EXPECT_FALSE(fs::exists(dir)) << dir;
}

TEST_F(AppPathsTest, RelativeXdgDataHomeIsIgnored) {
  // A relative value falls back to the HOME default, while an absolute one replaces .local/share.
  ScopedEnv::set("XDG_DATA_HOME", "relative/share");
  EXPECT_EQ(resolved().data_dir, data_dir());
  ScopedEnv::set("XDG_DATA_HOME", (home_.path() / "xdg").c_str());
  EXPECT_EQ(resolved().data_dir, home_.path() / "xdg/Orvanel/data");
}

TEST_F(AppPathsTest, NonUtf8HomeWorksOnDiskAndShowsReplacementCharacter) {
  // The home name is not valid UTF-8. Creation must use the raw bytes, while the display text puts
  // the replacement sequence in their place.
  const fs::path home = home_.path() / "caf\xFF";
  ScopedEnv::set("HOME", home.c_str());
  const AppPaths p = resolved();
  ASSERT_TRUE(ensure_app_dirs(p));
  EXPECT_TRUE(fs::is_directory(home / ".local/share/Orvanel/data/uploads/images"));
  EXPECT_EQ(platform::path_to_display_text(p.data_dir),
            home_.path().string() + "/caf\xEF\xBF\xBD/.local/share/Orvanel/data");
}

TEST_F(AppPathsTest, NoHomeAndNoXdgDataHome) {
  ScopedEnv::set("HOME", nullptr);
  // With HOME unset, resolving fails, and the error carries this fixed text.
  auto paths = resolve_app_paths();
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error().message, "failed to resolve app data dir");
}

// Several processes may start at once; a folder another one has just made is a success, not an error.
TEST_F(AppPathsTest, ConcurrentCreationOfTheSameTreeSucceedsEverywhere) {
  // Twenty rounds, each with a fresh four-level chain under its own numbered folder, so every
  // round races again on creating the parents.
  for (int round = 0; round < 20; ++round) {
    const fs::path dir = home_.path() / std::to_string(round) / "a/b/c/d";
    std::vector<std::thread> threads;
    // One error slot per thread, so no two threads write the same string.
    std::vector<std::string> errors(8);
    for (auto& error : errors) {
      threads.emplace_back([&dir, &error] {
        if (auto made = ensure_dir(dir); !made) error = made.error().message;
      });
    }
    for (auto& thread : threads) thread.join();
    // An empty slot means that thread's ensure_dir succeeded.
    for (const auto& error : errors) EXPECT_EQ(error, "") << "round " << round;
    EXPECT_TRUE(fs::is_directory(dir));
  }
}

}  // namespace
}  // namespace orvanel
