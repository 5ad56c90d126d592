// The commands over the pages' own credential entries.
#include <gtest/gtest.h>

#include "command_bodies_fixture.h"

namespace orvanel {
namespace {

using keychain::Operation;

// Refused entries must fail before the store is touched; then one allowed entry goes through get,
// store, get and delete twice.
TEST_F(CommandBodies, CredentialsOfThePagesOnly) {
  // The object is left open on purpose: each use appends either "}" or a password field and "}".
  const std::string token = R"({"service":"Orvanel:ov_access_token","account":"default_user")";
  // Refusal depends on the service and account together: lower-case "orvanel" is refused with
  // default_user here, yet accepted with refresh_token below.
  for (const char* refused : {R"({"service":"Orvanel","account":"device_key"})",
                              R"({"service":"Orvanel","account":"db_key"})",
                              R"({"service":"Orvanel:","account":"default_user"})",
                              R"({"service":"Orvanel:a.b","account":"default_user"})",
                              R"({"service":"Orvanel:ok","account":"refresh_token"})",
                              R"({"service":"orvanel","account":"default_user"})"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(error("get_credential", refused), "Failed to create keychain entry: Entry not allowed");
    EXPECT_EQ(error("delete_credential", refused), "Failed to create keychain entry: Entry not allowed");
  }
  EXPECT_EQ(error("store_credential", R"({"service":"Orvanel","account":"device_key","password":"x"})"),
            "Failed to create keychain entry: Entry not allowed");
  // Refusal comes before any store access, so the read, write and remove counters all stay at
  // zero.
  for (auto op : {Operation::read, Operation::write, Operation::remove}) EXPECT_EQ(store_->calls(op), 0);

  EXPECT_EQ(error("get_credential", token + "}"),
            "Failed to retrieve credential: No matching entry found in secure storage");
  EXPECT_EQ(ok("store_credential", token + R"(,"password":"Pässwörd ✓ 🎉"})"), nullptr);
  EXPECT_EQ(ok("get_credential", token + "}"), "Pässwörd ✓ 🎉");
  // The store keys an entry as account, a dot, then service, as the refresh_token entry below also
  // shows.
  EXPECT_TRUE(store_->get("default_user.Orvanel:ov_access_token"));
  EXPECT_EQ(ok("store_credential", R"({"service":"orvanel","account":"refresh_token","password":"r"})"), nullptr);
  EXPECT_TRUE(store_->get("refresh_token.orvanel"));
  EXPECT_EQ(ok("delete_credential", token + "}"), nullptr);
  // Deleting is not idempotent: a second delete of the same entry reports no matching entry.
  EXPECT_EQ(error("delete_credential", token + "}"),
            "Failed to delete credential: No matching entry found in secure storage");

  // 1280 characters is the longest accepted password; 1281 fails with the message naming a
  // 2560-character limit.
  EXPECT_EQ(ok("store_credential", token + ",\"password\":\"" + std::string(1280, 'x') + "\"}"), nullptr);
  EXPECT_EQ(error("store_credential", token + ",\"password\":\"" + std::string(1281, 'x') + "\"}"),
            "Failed to store credential: Attribute 'password' is longer than platform limit of 2560 chars");
  // A missing account is an argument error, reported before the entry rules apply.
  EXPECT_EQ(error("get_credential", R"({"service":"Orvanel:x"})"),
            "invalid args `account` for command `get_credential`: command get_credential missing required key account");
}

}  // namespace
}  // namespace orvanel
