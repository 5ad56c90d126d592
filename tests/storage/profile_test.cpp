/*
 * Tests the stored profile text and the snapshot rule through save_profile, load_profile and
 * maybe_snapshot. Saving replaces the single profile row and stamps last_profile_change_at in
 * meta. maybe_snapshot compares that stamp with last_snapshot_at and the fixture clock. When a
 * snapshot is due, it copies the database into the backups folder through a .part file renamed
 * into place, and only afterwards stamps last_snapshot_at. The cases cover byte-exact round trips,
 * how a failed stamp interacts with its transaction, due and not-due boundaries, out-of-range
 * times, links at the copy's name, and a writer in another process waiting on the lock.
 */
#include "storage/profile.h"

#include <gtest/gtest.h>

#include "storage/store_fixture.h"
#include "test_support/hex.h"
#include "test_support/run_tool.h"

namespace orvanel {
namespace {

class ProfileTest : public StoreTest {
 protected:
  // Writes one meta key on its own connection and stops the test on failure.
  void set(std::string_view key, std::string_view value) {
    Database db = connect();
    auto done = set_meta(db, key, value);
    ASSERT_TRUE(done) << done.error().message;
  }
  // Returns the snapshot's path, or nullopt when none was due or the call failed; a failure is
  // also recorded.
  std::optional<std::string> snapshot(int64_t days) {
    auto made = maybe_snapshot(paths, days, env);
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : std::nullopt;
  }
  std::vector<std::string> backups() {
    std::vector<std::string> names;
    // Lists every entry name, sorted, so a leftover .part file or a blocking directory shows up
    // too.
    for (const auto& entry : std::filesystem::directory_iterator(paths.backups_dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void clear_backups() {
    for (const auto& entry : std::filesystem::directory_iterator(paths.backups_dir)) {
      std::filesystem::remove_all(entry.path());
    }
  }
  std::string path_of(std::string_view name) { return (paths.backups_dir / name).string(); }
};

TEST_F(ProfileTest, AnyTextRoundTripsByteForByte) {
  init();
  // Not JSON, with 0xff and 0xfe bytes and a NUL inside: the store must keep the text as raw
  // bytes.
  static constexpr char kText[] = "not json {\"a\": \xff\xfe \0 tail\n";
  const std::string text(kText, sizeof kText - 1);  // the NUL inside, not the one that ends the literal
  ASSERT_TRUE(save_profile(paths, text, env));
  EXPECT_EQ(load_profile(paths, env).value(), std::optional<std::string>(text));
  // An empty text stays distinct from a missing row.
  ASSERT_TRUE(save_profile(paths, "", env));
  EXPECT_EQ(load_profile(paths, env).value(), std::optional<std::string>(""));
}

TEST_F(ProfileTest, SaveAdvancesOnlyTheChangeTime) {
  init();
  set("last_snapshot_at", "2026-03-01T09:05:07Z");
  // 250,000,000 ns is a quarter second; the stamp writes it as .25, with trailing zeros dropped.
  now = {1'772'400'000, 250'000'000};
  ASSERT_TRUE(save_profile(paths, "{\"x\":1}", env));
  EXPECT_EQ(meta("last_profile_change_at"), std::optional<std::string>("2026-03-01T21:20:00.25Z"));
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>("2026-03-01T09:05:07Z"));
  // A new init and a load leave last_snapshot_at untouched.
  init();
  ASSERT_TRUE(load_profile(paths, env));
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>("2026-03-01T09:05:07Z"));
}

// A failing stamp after the text: SQLite ends the whole transaction on a full disk (a trigger raising
// ROLLBACK does the same), and ends only the statement on other errors.
TEST_F(ProfileTest, AFailedStampIsAnsweredAsItselfAndTheTextKeptOnlyWhileItsTransactionIs) {
  // ROLLBACK ends the whole transaction, so the old text survives. ABORT undoes only the failing
  // meta update, so the new text already written stays.
  struct Case {
    const char* raise;
    const char* stored;
  } cases[] = {
      {"ROLLBACK", "{\"x\":\"old\"}"},
      {"ABORT", "{\"x\":\"new\"}"},
  };
  init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raise);
    ASSERT_TRUE(save_profile(paths, "{\"x\":\"old\"}", env));
    // The trigger makes the meta stamp fail after the profile row has been updated.
    exec((std::string("CREATE TRIGGER full BEFORE UPDATE ON meta BEGIN SELECT RAISE(") + c.raise +
          ", 'database or disk is full'); END")
             .c_str());
    auto saved = save_profile(paths, "{\"x\":\"new\"}", env);
    ASSERT_FALSE(saved);
    // The error returned is the stamp's own message.
    EXPECT_EQ(saved.error().message, "database or disk is full");
    exec("DROP TRIGGER full");
    EXPECT_EQ(load_profile(paths, env).value(), std::optional<std::string>(c.stored));
  }
}

TEST_F(ProfileTest, MissingRowLoadsAsNothingAndSavesNothing) {
  init();
  exec("DELETE FROM profile");
  EXPECT_EQ(load_profile(paths, env).value(), std::nullopt);
  // Without the row, save still succeeds but creates no row, so load keeps giving nullopt.
  ASSERT_TRUE(save_profile(paths, "{}", env));
  EXPECT_EQ(load_profile(paths, env).value(), std::nullopt);
}

TEST_F(ProfileTest, FreshDatabaseSnapshotsOncePerStableState) {
  init();
  // Init stamped the change at the current time, so a three-day period has not yet passed, while a
  // zero period is due at once.
  EXPECT_EQ(snapshot(3), std::nullopt);
  EXPECT_EQ(snapshot(0), path_of("snapshot_2026-03-01T09-05-07Z.db"));
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>("2026-03-01T09:05:07Z"));
  // The stamp just written is not before the change, so nothing is due.
  EXPECT_EQ(snapshot(0), std::nullopt);

  now.nanos = 500'000'000;
  ASSERT_TRUE(save_profile(paths, "{\"x\":1}", env));
  // The save moved the change half a second on. A negative period has always passed, and the file
  // name keeps the .5 fraction.
  EXPECT_EQ(snapshot(-5), path_of("snapshot_2026-03-01T09-05-07.5Z.db"));
  EXPECT_EQ(snapshot(-5), std::nullopt);
  EXPECT_EQ(backups(), (std::vector<std::string>{"snapshot_2026-03-01T09-05-07.5Z.db",
                                                 "snapshot_2026-03-01T09-05-07Z.db"}));
}

// Stored history → due or not, at 2026-03-01T09:05:07Z.
TEST_F(ProfileTest, SnapshotIsDueOnlyWhenStableAndNotYetTaken) {
  struct Case {
    const char* what;
    const char* change;
    const char* snapshot;
    int64_t days;
    bool due;
  };
  // A snapshot is due when now minus the change is at least the period, with the bound inclusive,
  // and no readable snapshot stamp at or after the change exists. A change time with an offset is
  // compared as the same instant in UTC. An unreadable change time is never due, while an
  // unreadable snapshot stamp is treated as none.
  const Case cases[] = {
      {"exactly the period", "2026-02-26T09:05:07Z", "", 3, true},
      {"one nanosecond short", "2026-02-26T09:05:07.000000001Z", "", 3, false},
      {"offset, exactly the period", "2026-02-26T11:05:07+02:00", "", 3, true},
      {"offset, half a second short", "2026-02-26T04:05:07.5-05:00", "", 3, false},
      {"change in the future", "2026-03-01T09:05:08Z", "", 0, false},
      {"no change time", "", "", 0, false},
      {"change time not a time", "yesterday", "", 0, false},
      {"snapshot equal to change", "2026-02-01T00:00:00Z", "2026-02-01T00:00:00Z", 0, false},
      {"snapshot after change", "2026-02-01T00:00:00Z", "2026-02-02T00:00:00Z", 0, false},
      {"snapshot before change", "2026-02-01T00:00:00Z", "2026-01-31T23:59:59.999Z", 0, true},
      {"snapshot not a time", "2026-02-01T00:00:00Z", "soon", 0, true},
      {"negative period", "2026-03-01T09:05:07Z", "", -5, true},
  };
  init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set("last_profile_change_at", c.change);
    set("last_snapshot_at", c.snapshot);
    // Each case starts with an empty backups folder, so a copy left by the previous case cannot be
    // mistaken for a new one.
    clear_backups();
    auto made = snapshot(c.days);
    if (c.due) {
      EXPECT_EQ(made, path_of("snapshot_2026-03-01T09-05-07Z.db"));
      EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>("2026-03-01T09:05:07Z"));
      EXPECT_EQ(backups(), std::vector<std::string>{"snapshot_2026-03-01T09-05-07Z.db"});
    } else {
      EXPECT_EQ(made, std::nullopt);
      // When nothing is due, the snapshot stamp stays as the case set it.
      EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>(c.snapshot));
      EXPECT_TRUE(backups().empty());
    }
  }
}

TEST_F(ProfileTest, SnapshotNamesKeepTheFractionAndSayUnknownOutOfRange) {
  // 123,456,700 ns prints as .1234567: trailing zeros are dropped and colons become hyphens.
  EXPECT_EQ(snapshot_file_name({1'772'355'907, 123'456'700}), "snapshot_2026-03-01T09-05-07.1234567Z.db");
  EXPECT_EQ(snapshot_file_name({253'402'300'800, 0}), "snapshot_unknown.db");  // year 10000
}

TEST_F(ProfileTest, LongestPeriodWorksWithoutOverflowAndOneMoreIsRefused) {
  init();
  const Timestamp change{-62'135'596'800, 0};  // 0001-01-01T00:00:00Z
  set("last_profile_change_at", "0001-01-01T00:00:00Z");
  // 106,751,991,167,300 days in nanoseconds is far beyond 64 bits.
  now = {change.seconds + kMaxStableDays * 86'400 - 1, 999'999'999};
  // One nanosecond short of the longest period, nothing is due.
  EXPECT_EQ(snapshot(kMaxStableDays), std::nullopt);
  now = {change.seconds + kMaxStableDays * 86'400, 0};
  // At exactly the period a snapshot is due, but the time lies beyond what a name can show, so
  // both the file name and the stamp say unknown.
  EXPECT_EQ(snapshot(kMaxStableDays), path_of("snapshot_unknown.db"));
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>("unknown"));

  // One day more than the limit is refused, with the limit given in the message.
  auto refused = maybe_snapshot(paths, kMaxStableDays + 1, env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "stable period too long: at most 106751991167300 days");
}

TEST_F(ProfileTest, FailedCopyLeavesNoPartFileAndNoStamp) {
  init();
  std::filesystem::remove_all(paths.backups_dir);
  // Without the backups folder the copy fails with the OS error text, and nothing is stamped.
  auto no_folder = maybe_snapshot(paths, 0, env);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>(""));

  // The rename fails after the copy was written: the copy goes, the transaction rolls back.
  std::filesystem::create_directories(paths.backups_dir / "snapshot_2026-03-01T09-05-07Z.db" / "in-the-way");
  auto blocked = maybe_snapshot(paths, 0, env);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Is a directory (os error 21)");
  // Only the blocking directory remains, so the .part file was removed.
  EXPECT_EQ(backups(), std::vector<std::string>{"snapshot_2026-03-01T09-05-07Z.db"});
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>(""));
  // A save that succeeds shows the snapshot released its lock after failing.
  EXPECT_TRUE(save_profile(paths, "{}", env)) << "the write lock must be gone";
}

// The copy goes only into a file it made itself: a link standing at the copy's name (outside the data
// folder, or dangling) is not written through, and neither it nor its target is taken.
TEST_F(ProfileTest, ALinkAtTheCopysNameIsNotWrittenThrough) {
  init();
  const std::filesystem::path outside = dir.path() / "outside";
  ASSERT_TRUE(write_file_atomic(outside, std::string_view("keep")));
  const std::filesystem::path part = paths.backups_dir / "snapshot_2026-03-01T09-05-07Z.db.part";
  // A symlink already stands at the .part name.
  std::filesystem::create_symlink(outside, part);
  auto made = maybe_snapshot(paths, 0, env);
  ASSERT_FALSE(made);
  // The .part file is created exclusively, so any existing entry, a link included, fails with
  // EEXIST instead of being followed.
  EXPECT_EQ(made.error().message, "File exists (os error 17)");
  EXPECT_EQ(file_bytes(outside), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(part));
  EXPECT_EQ(backups(), std::vector<std::string>{"snapshot_2026-03-01T09-05-07Z.db.part"});
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>(""));
}

// The copy is taken under the write lock: a writer in another process must wait, so the snapshot is the
// database exactly as it was at the copy, and the stamp lands in the database only afterwards.
TEST_F(ProfileTest, SnapshotIsTheDatabaseAtTheCopyWhileWritersWait) {
  init();
  ASSERT_TRUE(save_profile(paths, "{\"state\":\"stable\"}", env));
  std::string at_copy;
  ToolRun writer;
  // The hook runs after the copy, while the snapshot still holds the write lock.
  env.after_snapshot_copy = [&](const std::filesystem::path& copy) {
    // The writer waits 300 ms and must give up with database is locked.
    writer = run_tool({STORAGE_DB_WRITER, paths.db_path.string(), to_hex(db_key.span())});
    // Only now read the database file: opening and closing it here drops this process's locks on it.
    at_copy = file_bytes(paths.db_path);
    EXPECT_EQ(file_bytes(copy), at_copy);
  };
  auto made = maybe_snapshot(paths, 0, env);
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_TRUE(*made);
  EXPECT_EQ(writer.exit_code, 0);
  EXPECT_EQ(writer.out, "database is locked\n");
  // The kept snapshot equals the database as it was at the moment of the copy.
  EXPECT_EQ(file_bytes(**made), at_copy);

  // The snapshot opens like the database and holds the state before its own stamp.
  AppPaths copy_paths = paths;
  copy_paths.db_path = **made;
  EXPECT_EQ(load_profile(copy_paths, env).value(), std::optional<std::string>("{\"state\":\"stable\"}"));
  auto copy = open_db(**made, env);
  ASSERT_TRUE(copy);
  // The copy's own last_snapshot_at is empty, because the stamp went into the live database after
  // copying.
  EXPECT_EQ(get_meta(*copy, "last_snapshot_at").value(), std::optional<std::string>(""));
  EXPECT_EQ(meta("last_snapshot_at"), std::optional<std::string>("2026-03-01T09:05:07Z"));

  // The lock is gone afterwards.
  writer = run_tool({STORAGE_DB_WRITER, paths.db_path.string(), to_hex(db_key.span())});
  EXPECT_EQ(writer.out, "ok\n");
}

}  // namespace
}  // namespace orvanel
