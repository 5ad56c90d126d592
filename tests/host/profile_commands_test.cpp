// initialize_app and the profile and key commands: the tree, the keys and the database they make, and
// which bodies set the database up.
#include <gtest/gtest.h>

#include "command_bodies_fixture.h"
#include "security/base64.h"
#include "security/signing_key.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

TEST_F(CommandBodies, InitializeAppOnAFreshAccountMakesTheTreeKeysAndDatabase) {
  ordered_json answer = ok("initialize_app");
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.begin().key(), "data_dir");
  EXPECT_EQ(answer["data_dir"], paths_.data_dir.string());
  ASSERT_EQ(answer["public_key_b64"].get<std::string>().size(), 44u);
  EXPECT_EQ(fs::file_size(paths_.public_key_path), 32u);
  EXPECT_EQ(fs::file_size(paths_.private_key_path), 60u);
  EXPECT_TRUE(fs::exists(paths_.db_path));
  EXPECT_TRUE(fs::is_empty(paths_.backups_dir));  // the profile has only just been stamped
  EXPECT_TRUE(state_.keys_loaded);
  EXPECT_EQ(ok("get_public_key"), answer["public_key_b64"]);
}

TEST_F(CommandBodies, ASecondInitializeAppLoadsNoKeyUnlessItMadeANewPair) {
  ordered_json first = ok("initialize_app");
  // A damaged private key file would fail any load: the second call must not load.
  fs::resize_file(paths_.private_key_path, 11);
  EXPECT_EQ(ok("initialize_app"), first);

  // A deleted private key file makes a new pair, which the slot must then hold.
  fs::remove(paths_.private_key_path);
  ordered_json renewed = ok("initialize_app");
  EXPECT_NE(renewed["public_key_b64"], first["public_key_b64"]);
  auto pair = get_private_signing_key();
  ASSERT_TRUE(pair);
  EXPECT_EQ(base64_encode(pair->public_key), renewed["public_key_b64"]);
}

TEST_F(CommandBodies, OnlyThreeBodiesSetUpTheDatabase) {
  ok("get_data_dir_cmd");
  EXPECT_FALSE(error("list_folders_cmd").empty());
  EXPECT_TRUE(ok("load_profile_data").is_string());  // init_db seeds the profile row
  EXPECT_EQ(ok("list_folders_cmd"), ordered_json::array());
}

TEST_F(CommandBodies, ProfileAndSnapshotRule) {
  ok("initialize_app");
  EXPECT_EQ(ok("save_profile_data", R"({"profileJson":"{\"a\":1}"})"), nullptr);
  EXPECT_EQ(ok("load_profile_data"), "{\"a\":1}");
  // Absent or null stableDays means three days, so a profile saved just now is not due.
  EXPECT_EQ(ok("maybe_snapshot_profile_cmd"), nullptr);
  EXPECT_EQ(ok("maybe_snapshot_profile_cmd", R"({"stableDays":null})"), nullptr);
  ordered_json snapshot = ok("maybe_snapshot_profile_cmd", R"({"stableDays":0})");
  ASSERT_TRUE(snapshot.is_string());
  EXPECT_TRUE(fs::exists(snapshot.get<std::string>()));
  EXPECT_EQ(error("maybe_snapshot_profile_cmd", R"({"stableDays":"3"})"),
            "invalid args `stableDays` for command `maybe_snapshot_profile_cmd`: invalid type: string \"3\", expected "
            "i64");
}

}  // namespace
}  // namespace orvanel
