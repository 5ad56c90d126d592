// initialize_app and the profile and key commands: the tree, the keys and the database they make, and
// which bodies set the database up.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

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

// Every command of the dispatcher's table, each on a data tree of its own that has no database yet and with
// arguments it accepts: only initialize_app, the profile's load and save and the claim of the data leave the
// database set up (its tables made, so that the folder listing answers); no other body makes its tables.
TEST_F(CommandBodies, OnlyTheProfileBodiesAndTheClaimSetUpTheDatabase) {
  ok("get_data_dir_cmd");
  EXPECT_FALSE(error("list_folders_cmd").empty());
  EXPECT_TRUE(ok("load_profile_data").is_string());  // init_db seeds the profile row
  EXPECT_EQ(ok("list_folders_cmd"), ordered_json::array());

  const std::string credential = R"({"service":"Orvanel:x","account":"default_user")";
  const std::tuple<const char*, std::string, bool> commands[] = {
      {"save_upload", R"({"args":[[1,2,3],"a.txt","document",null,null]})", false},
      {"move_file_cmd", R"({"fileId":1,"folderId":null})", false},
      {"initialize_app", "{}", true},
      {"list_files_cmd", "{}", false},
      {"get_public_key", "{}", false},
      {"get_credential", credential + "}", false},
      {"delete_file_cmd", R"({"fileId":1})", false},
      {"count_files_cmd", "{}", false},
      {"list_folders_cmd", "{}", false},
      {"get_data_dir_cmd", "{}", false},
      {"store_credential", credential + R"(,"password":"p"})", false},
      {"load_profile_data", "{}", true},
      {"save_profile_data", R"({"profileJson":"{}"})", true},
      {"create_folder_cmd", R"({"name":"Deeds","parentId":null,"category":"property"})", false},
      {"rename_folder_cmd", R"({"folderId":1,"name":"x"})", false},
      {"delete_folder_cmd", R"({"folderId":1})", false},
      {"open_data_dir_cmd", "{}", false},
      {"delete_credential", credential + "}", false},
      {"encrypt_suggestion", R"({"suggestionData":"s","encryptedDek":"AA==","ownerPublicKey":"AA=="})", false},
      {"decrypt_suggestion", R"({"encryptedSuggestion":"AA==","nonce":"AA==","encryptedDek":"AA==","dekNonce":"AA=="})",
       false},
      {"open_profile_csv_cmd", "{}", false},
      {"open_profile_pdf_cmd", "{}", false},
      {"claim_local_data_cmd", R"({"accountId":"a-1","email":"ada@example.com"})", true},
      {"local_data_owner_cmd", "{}", false},
      {"set_folder_shares_cmd", R"({"folderId":1,"shares":[]})", false},
      {"delete_local_data_cmd", "{}", false},
      {"list_folder_shares_cmd", R"({"folderId":1})", false},
      {"export_profile_csv_cmd", "{}", false},
      {"export_profile_pdf_cmd", "{}", false},
      {"authenticate_biometric", R"({"message":"m"})", false},
      {"decrypt_shared_section", R"({"encryptedData":"AA==","nonce":"AA==","encryptedDek":"AA==","ownerPublicKey":"AA=="})",
       false},
      {"encrypt_dek_for_sharing", R"({"encryptedDek":"AA==","dekNonce":"AA==","recipientPublicKey":"AA=="})", false},
      {"encrypt_section_with_key", R"({"sectionData":"s","encryptedDek":"AA==","dekNonce":"AA=="})", false},
      {"maybe_snapshot_profile_cmd", R"({"stableDays":0})", false},
      {"ensure_category_folder_cmd", R"({"category":"wills","defaultName":"Wills"})", false},
      {"encrypt_section_for_storage", R"({"sectionData":"s"})", false},
      {"check_biometric_availability", "{}", false},
      {"decrypt_section_from_storage", R"({"encryptedData":"AA==","nonce":"AA==","encryptedDek":"AA==","dekNonce":"AA=="})",
       false},
  };
  state_.holds_instance_lock = true;  // as the program does, so that the deletion runs
  for (const auto& [name, args, sets_up] : commands) {
    paths_ = app_paths_for(dir_.path() / name);
    ok("get_data_dir_cmd");
    auto answer = call(name, args);
    ASSERT_TRUE(answer || answer.error().message != "Command " + std::string(name) + " not found") << name;
    EXPECT_EQ(static_cast<bool>(call("list_folders_cmd")), sets_up) << name;
  }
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
