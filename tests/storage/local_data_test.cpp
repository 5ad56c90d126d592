// This computer's copy of an account: removing only the program's own files from the data tree, the claim of
// the data by one account, and closing the store while connections are open.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "common/uuid.h"
#include "storage/leftovers.h"
#include "storage/local_files.h"
#include "storage/owner.h"
#include "store_fixture.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& file, std::string_view text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

class LocalData : public StoreTest {};

TEST_F(LocalData, RemovesEveryFileOfOursAndLeavesWhatSomeoneElsePutThere) {
  init();
  const std::string upload = "0f8fad5b-d9cb-469f-a165-70867728950e.bin";
  const std::string temp = ".tmp-7c9e6679-7425-40de-944b-e07fc1f90ae7";
  const fs::path ours[] = {
      paths.db_path,
      fs::path(paths.db_path) += "-wal",
      paths.documents_dir / upload,
      paths.images_dir / upload,
      paths.documents_dir / (upload + temp),
      paths.backups_dir / "snapshot_2026-03-01T09-05-07Z.db",
      paths.backups_dir / "snapshot_2026-03-01T09-05-07Z.db.part",
      paths.exports_dir / "information_profile.csv",
      paths.exports_dir / "information_profile.pdf",
      paths.exports_dir / ("information_profile.csv" + temp),
      paths.public_key_path,
      paths.private_key_path,
      paths.log_path,
  };
  for (const auto& file : ours) {
    if (!fs::exists(file)) put(file);
  }
  const fs::path outside = dir.path() / "outside.txt";
  put(outside, "keep me");
  const fs::path theirs[] = {
      paths.exports_dir / "my notes.txt",          // a person's own file
      paths.documents_dir / "not-a-uuid.bin",      // not a name we give
      paths.backups_dir / "manual.db",
      paths.backups_dir / "snapshot_family-photos.db",  // not the time a snapshot is named by
  };
  for (const auto& file : theirs) put(file);
  // A link that bears one of our names is not ours: neither it nor what it leads to goes.
  fs::create_symlink(outside, paths.images_dir / "7c9e6679-7425-40de-944b-e07fc1f90ae7.bin");

  auto removed = remove_local_files(paths);
  ASSERT_TRUE(removed) << removed.error().message;
  for (const auto& file : ours) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : theirs) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_symlink(paths.images_dir / "7c9e6679-7425-40de-944b-e07fc1f90ae7.bin"));
  EXPECT_TRUE(fs::exists(outside));
  // Emptied folders go; those that still hold something stay.
  for (const auto* gone : {&paths.db_dir, &paths.keys_dir, &paths.logs_dir}) EXPECT_FALSE(fs::exists(*gone)) << *gone;
  for (const auto* kept : {&paths.exports_dir, &paths.documents_dir, &paths.backups_dir, &paths.data_dir}) {
    EXPECT_TRUE(fs::is_directory(*kept)) << *kept;
  }

  // Nothing left of ours, or no tree at all, is no error.
  EXPECT_TRUE(remove_local_files(paths));
  EXPECT_TRUE(remove_local_files(app_paths_for(dir.path() / "never made")));
}

// A person who moved a folder of the tree to another disk left a link in its place: what the link leads to is
// not the program's, whatever its names, for the removal and the start-up sweep alike.
TEST_F(LocalData, NeitherTheRemovalNorTheSweepFollowsAFolderLinkOutOfTheTree) {
  init();
  const std::string temp = ".tmp-" + new_uuid_v4();
  const fs::path elsewhere = dir.path() / "other disk";
  struct Linked {
    const fs::path* folder;
    std::vector<std::string> names;
  } linked[] = {
      {&paths.logs_dir, {"app.log", "app.log" + temp}},
      {&paths.backups_dir, {"snapshot_family-photos.db", "snapshot_2026-03-01T09-05-07Z.db",
                            "snapshot_2026-03-01T09-05-07Z.db.part"}},
      {&paths.exports_dir, {"information_profile.csv", "information_profile.pdf" + temp}},
      {&paths.documents_dir, {new_uuid_v4() + ".bin", "thesis.docx" + temp}},
  };
  std::vector<fs::path> outside;
  for (const Linked& link : linked) {
    const fs::path target = elsewhere / link.folder->filename();
    for (const std::string& name : link.names) put(outside.emplace_back(target / name));
    fs::remove_all(*link.folder);
    fs::create_directory_symlink(target, *link.folder);
  }

  EXPECT_EQ(sweep_leftovers(paths, env), std::vector<fs::path>{});
  auto removed = remove_local_files(paths);
  ASSERT_TRUE(removed) << removed.error().message;
  for (const fs::path& file : outside) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(paths.db_path));
}

TEST_F(LocalData, TheFirstAccountClaimsTheDataAndEveryOtherIsToldWhoseItIs) {
  EXPECT_EQ(local_data_owner(paths, env).value(), std::nullopt);
  EXPECT_FALSE(fs::exists(paths.db_path)) << "asking whose the data is makes no database";

  auto first = claim_local_data(paths, "account-a", "ada@example.com", env);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->ours);
  EXPECT_EQ(meta("owner_account_id"), "account-a");
  EXPECT_EQ(local_data_owner(paths, env).value(), "ada@example.com");

  // The owner again, with a changed address: still ours, and the address shown is the new one.
  auto again = claim_local_data(paths, "account-a", "ada@lovelace.example", env);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->ours);

  auto other = claim_local_data(paths, "account-b", "bob@example.com", env);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_FALSE(other->ours);
  EXPECT_EQ(other->owner_email, "ada@lovelace.example");
  EXPECT_EQ(meta("owner_account_id"), "account-a") << "another account's sign-in changes nothing";

  struct Case {
    std::string id, email, error;
  } refused[] = {
      {"", "x@example.com", "An account id is needed to open this computer's data"},
      {std::string(kMaxAccountIdBytes + 1, 'i'), "x@example.com", "The account id is too long"},
      {"account-a", std::string(kMaxOwnerEmailBytes + 1, 'e'), "The e-mail address is too long"},
  };
  for (const auto& c : refused) {
    auto claim = claim_local_data(paths, c.id, c.email, env);
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error().message, c.error);
  }
}

TEST_F(LocalData, ClosingTheStoreWaitsForOpenConnectionsAndRefusesNewOnesMeanwhile) {
  init();
  {
    Database open = connect();
    auto busy = StoreClosure::close(std::chrono::milliseconds(50));
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message, kStoreBusy);
    EXPECT_TRUE(open_db(paths.db_path, env)) << "a close that gave up leaves the store open";
  }

  std::promise<void> release;
  auto held = std::async(std::launch::async, [&, open = connect()]() mutable {
    release.get_future().wait();
    open = Database();
  });
  auto closing = std::async(std::launch::async, [] { return StoreClosure::close(std::chrono::seconds(30)); });
  // Once the close is waiting, no new connection is opened.
  for (int i = 0; i < 1000 && open_db(paths.db_path, env); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto refused = open_db(paths.db_path, env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kStoreClosed);
  release.set_value();
  held.get();
  {
    auto closed = closing.get();
    ASSERT_TRUE(closed) << closed.error().message;
    EXPECT_FALSE(open_db(paths.db_path, env));
  }
  EXPECT_TRUE(open_db(paths.db_path, env)) << "the store opens again when the closure ends";
}

}  // namespace
}  // namespace orvanel
