// The folder and folder-share commands.
#include <gtest/gtest.h>

#include "command_bodies_fixture.h"

namespace orvanel {
namespace {

// A null name is refused with the key it came from. A second ensure for an existing category
// answers the same folder and ignores its defaultName.
TEST_F(CommandBodies, FoldersAndShares) {
  ok("initialize_app");
  EXPECT_EQ(error("create_folder_cmd", R"({"name":null,"parentId":"x"})"),
            "invalid args `name` for command `create_folder_cmd`: invalid type: null, expected a string");
  ordered_json folder = ok("ensure_category_folder_cmd", R"({"category":"wills","defaultName":"Wills"})");
  EXPECT_EQ(ok("ensure_category_folder_cmd", R"({"category":"wills","defaultName":"Other"})"), folder);
  const std::string id = std::to_string(folder["id"].get<int64_t>());
  EXPECT_EQ(ok("rename_folder_cmd", "{\"folderId\":" + id + ",\"name\":\"Testaments\"}")["name"], "Testaments");
  // Shares accept both the [principal, permission] pair and the object form. The answer lists Ann
  // first, even though bob was given first.
  ordered_json shares = ok("set_folder_shares_cmd", "{\"folderId\":" + id +
                                                        R"(,"shares":[["bob","view"],{"principal":"Ann","permission":"edit"}]})");
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0]["principal"], "Ann");
  EXPECT_EQ(ok("list_folder_shares_cmd", "{\"folderId\":" + id + "}"), shares);
  // An object share without permission is refused.
  EXPECT_TRUE(error("set_folder_shares_cmd", "{\"folderId\":" + id + R"(,"shares":[{"principal":"x"}]})")
                  .ends_with("missing field `permission`"));
  // An empty list removes every share and answers an empty array.
  EXPECT_EQ(ok("set_folder_shares_cmd", "{\"folderId\":" + id + R"(,"shares":[]})"), ordered_json::array());
  EXPECT_EQ(ok("delete_folder_cmd", "{\"folderId\":" + id + "}"), nullptr);
  EXPECT_EQ(ok("list_folders_cmd"), ordered_json::array());
  // An id with no folder answers the database's no-row error.
  EXPECT_EQ(error("rename_folder_cmd", R"({"folderId":999,"name":"x"})"), "Query returned no rows");
}

}  // namespace
}  // namespace orvanel
