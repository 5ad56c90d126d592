// The commands about this computer's copy of an account: its data folder, who it belongs to, and its deletion.
#include <gtest/gtest.h>

#include "command_bodies_fixture.h"
#include "platform/instance_channel.h"
#include "security/keys.h"
#include "security/signing_key.h"
#include "storage/owner.h"
#include "storage/profile.h"
#include "test_support/scoped_env.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using keychain::Operation;

TEST_F(CommandBodies, GetDataDirMakesTheTreeAndTouchesNeitherKeysNorDatabase) {
  EXPECT_EQ(ok("get_data_dir_cmd"), paths_.data_dir.string());
  EXPECT_TRUE(fs::is_directory(paths_.uploads_dir));
  EXPECT_FALSE(fs::exists(paths_.db_path));
  EXPECT_FALSE(fs::exists(paths_.public_key_path));
  for (auto op : {Operation::read, Operation::write, Operation::remove}) EXPECT_EQ(store_->calls(op), 0);

  EXPECT_EQ(ok("open_data_dir_cmd"), paths_.data_dir.string());
  EXPECT_EQ(opened_, std::vector<std::string>{paths_.data_dir.string()});
}

// The deletion of this computer's data and its claim by one account. The instance lock lives below a data
// folder of the test's own.
class LocalDataCommands : public CommandBodies {
 protected:
  LocalDataCommands() { ScopedEnv::set("XDG_DATA_HOME", (dir_.path() / "xdg").c_str()); }

  // Everything a used account leaves: keys, a profile, an upload, an export and a page's token.
  void fill() {
    ok("initialize_app");
    ok("save_profile_data", R"({"profileJson":"{\"personal.fullName\":\"Ada\"}"})");
    ok("save_upload", R"({"args":[[1,2,3],"a.txt","document",null,null]})");
    ok("export_profile_csv_cmd");
    ok("store_credential", R"({"service":"Orvanel:ov_refresh_token","account":"default_user","password":"r"})");
  }
  // What the next start of the program finds: nothing decided yet, and no key held.
  void restart() {
    state_.data_gate.store(AppState::DataGate::unknown);
    forget_cached_keys();
  }
  size_t files_below(const fs::path& dir) {
    if (!fs::exists(dir)) return 0;
    return std::distance(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator());
  }

  ScopedEnv env_;
};

TEST_F(LocalDataCommands, DeletionLeavesNoFileKeyOrCellAndTheNextAccountsDataIsSealedUnderNewKeys) {
  fill();
  const std::string first_public_key = ok("get_public_key");
  const std::string old_db_key = store_->get("db_key.Orvanel")->secret;
  ASSERT_GT(files_below(paths_.uploads_dir), 2u);

  EXPECT_EQ(ok("delete_local_data_cmd"), nullptr);
  EXPECT_FALSE(fs::exists(paths_.data_dir)) << "every folder was left empty, so none stays";
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_FALSE(state_.keys_loaded);
  EXPECT_FALSE(get_private_signing_key());

  // A sign-up in the same process: new keys everywhere, and the profile opens with the key now stored.
  ordered_json renewed = ok("initialize_app");
  EXPECT_NE(renewed["public_key_b64"], first_public_key);
  ok("save_profile_data", R"({"profileJson":"{\"personal.fullName\":\"Bob\"}"})");
  ASSERT_TRUE(store_->get("db_key.Orvanel"));
  EXPECT_NE(store_->get("db_key.Orvanel")->secret, old_db_key);
  KeyCell restarted("db_key");  // what the next start of the program reads
  StoreEnv next_start;
  next_start.db_key = [&] { return restarted.get(*store_); };
  auto profile = load_profile(paths_, next_start);
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(*profile, std::optional<std::string>(R"({"personal.fullName":"Bob"})"));
}

TEST_F(LocalDataCommands, AFailedStepIsAnsweredWithItsTextAndTheNextCallFinishesTheDeletion) {
  fill();
  store_->fail(Operation::remove_all, keychain::no_access("The keyring is locked"));
  EXPECT_EQ(error("delete_local_data_cmd"),
            "Could not remove the keyring items: Couldn't access platform secure storage: The keyring is locked");
  EXPECT_FALSE(fs::exists(paths_.db_path));
  EXPECT_GT(store_->size(), 0u);
  store_->fail(Operation::remove_all, std::nullopt);
  EXPECT_EQ(ok("delete_local_data_cmd"), nullptr);
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(LocalDataCommands, NothingIsDeletedWhileAnotherProgramHoldsTheInstanceLock) {
  fill();
  auto other = platform::try_instance_lock(dir_.path() / "xdg" / "com.orvanel.app" / platform::kInstanceLockFile);
  ASSERT_TRUE(other && *other);
  EXPECT_EQ(error("delete_local_data_cmd"),
            "Another Orvanel program is using this computer's data. Close it and try again.");
  EXPECT_TRUE(fs::exists(paths_.db_path));
  EXPECT_GT(store_->size(), 0u);
  // The program itself holds the lock for its whole life.
  state_.holds_instance_lock = true;
  EXPECT_EQ(ok("delete_local_data_cmd"), nullptr);
}

TEST_F(LocalDataCommands, AnotherAccountsClaimClosesTheDataUntilTheOwnerSignsInAgain) {
  EXPECT_EQ(ok("local_data_owner_cmd"), nullptr);
  EXPECT_EQ(ok("claim_local_data_cmd", R"({"accountId":"a-1","email":"ada@example.com"})"),
            (ordered_json{{"ours", true}, {"owner_email", "ada@example.com"}}));
  fill();
  EXPECT_EQ(ok("claim_local_data_cmd", R"({"accountId":"b-2","email":"bob@example.com"})"),
            (ordered_json{{"ours", false}, {"owner_email", "ada@example.com"}}));
  for (const char* command : {"load_profile_data", "list_files_cmd", "export_profile_csv_cmd", "initialize_app"}) {
    EXPECT_EQ(error(command), kDataRefused) << command;
  }
  EXPECT_EQ(ok("local_data_owner_cmd"), "ada@example.com");
  ok("claim_local_data_cmd", R"({"accountId":"a-1","email":"ada@example.com"})");
  EXPECT_EQ(ok("load_profile_data"), R"({"personal.fullName":"Ada"})");

  // Once the data is deleted, the other account claims a fresh store.
  ok("claim_local_data_cmd", R"({"accountId":"b-2","email":"bob@example.com"})");
  restart();
  EXPECT_EQ(error("load_profile_data"), kDataRefused) << "the refusal outlives the process";
  EXPECT_EQ(ok("delete_local_data_cmd"), nullptr);
  EXPECT_EQ(ok("claim_local_data_cmd", R"({"accountId":"b-2","email":"bob@example.com"})")["ours"], true);
  EXPECT_EQ(ok("load_profile_data"), "{}");
}

// Only the owner's claim opens the data: one that could not be made keeps it closed, and at a start the
// last claim's outcome decides until the next.
TEST_F(LocalDataCommands, AClaimThatFailsOrWasRefusedLastKeepsTheDataClosed) {
  const std::string ada = R"({"accountId":"a-1","email":"ada@example.com"})";
  const std::string bob = R"({"accountId":"b-2","email":"bob@example.com"})";
  ok("claim_local_data_cmd", ada);
  fill();
  const std::string too_long = R"({"accountId":")" + std::string(kMaxAccountIdBytes + 1, 'i') + R"(","email":"x"})";
  const std::pair<const char*, std::string> failed[] = {{"an id that is too long", too_long}, {"no id", "{}"}};
  for (const auto& [what, args] : failed) {
    EXPECT_FALSE(call("claim_local_data_cmd", args)) << what;
    EXPECT_EQ(error("load_profile_data"), kDataRefused) << what;
    ok("claim_local_data_cmd", ada);
  }
  store_->fail(Operation::read, keychain::no_access("The keyring is locked"));
  restart();
  EXPECT_FALSE(call("claim_local_data_cmd", ada));
  EXPECT_EQ(error("load_profile_data"), kDataRefused);
  restart();
  EXPECT_NE(error("load_profile_data"), "") << "a start whose check cannot be made opens nothing";
  store_->fail(Operation::read, std::nullopt);

  restart();
  EXPECT_EQ(ok("load_profile_data"), R"({"personal.fullName":"Ada"})") << "the owner was the last to sign in";
  ok("claim_local_data_cmd", bob);
  for (int start = 0; start < 2; ++start) {
    restart();
    for (const char* command : {"load_profile_data", "list_files_cmd", "export_profile_csv_cmd"}) {
      EXPECT_EQ(error(command), kDataRefused) << command;
    }
  }
  ok("claim_local_data_cmd", ada);
  restart();
  EXPECT_EQ(ok("load_profile_data"), R"({"personal.fullName":"Ada"})");
}

}  // namespace
}  // namespace orvanel
