// Each account's storage bound counts what it wrote and what is kept: versions by editors are the editor's and
// pruned like the owner's, change records count and are pruned with their versions, suggestions are given back
// once decided or gone; on the engine this program was built for.
#include "backend_fixture.h"
#include "storage_count.h"

namespace orvanel::backend::testing {
namespace {

class StorageBound : public BackendTest {
 protected:
  int64_t number(const std::string& statement, const Params& params = {}) {
    int64_t n = 0;
    database->db().transact(Access::read, [&](Sql& sql) { n = sql.query(statement, params).at(0).integer(0); });
    return n;
  }
  int64_t counted(const Account& who) { return number("SELECT stored_bytes FROM users WHERE id = $1", {who.id}); }
  // What the rows kept for `who` add up to: the versions and change records they wrote and their pending
  // suggestions.
  int64_t kept(const Account& who) {
    return number(
        "SELECT (SELECT COALESCE(SUM(LENGTH(v.encrypted_data) + LENGTH(v.nonce)), 0) FROM section_versions v "
        "  JOIN sections s ON s.id = v.section_id WHERE COALESCE(v.editor_id, s.owner_id) = $1) + "
        "(SELECT COALESCE(SUM(LENGTH(field_path) + LENGTH(editor_email) + LENGTH(editor_name) + $2), 0) "
        "  FROM section_changes WHERE editor_id = $1) + "
        "(SELECT COALESCE(SUM(LENGTH(encrypted_data) + LENGTH(nonce)), 0) FROM suggestions "
        "  WHERE suggester_id = $1 AND state = 'pending')",
        {who.id, kChangeRecordBytes});
  }
  Answer put(const Account& who, const std::string& name, const std::string& data) {
    clock_offset += 1;  // each upload strictly newer than the last
    return send("POST", "/api/v1/sections/upload",
                Json{{"sectionName", name}, {"encryptedData", data}, {"nonce", "AAAAAAAAAAAAAAAA"}}, who.access);
  }
  Answer edit(const Account& who, const std::string& id, const std::string& data, const Json& fields) {
    return send("POST", "/api/v1/sections/" + id + "/update",
                Json{{"encryptedData", data}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", fields}}, who.access);
  }
  // The bytes the database holds: SQLite's pages in use, PostgreSQL's live rows of the tables that grow.
  int64_t store_bytes() {
    if (!database->sqlite_file().empty())
      return number("SELECT (page_count - freelist_count) * page_size FROM pragma_page_count(), "
                    "pragma_freelist_count(), pragma_page_size()");
    int64_t total = 0;
    for (const char* table : {"section_versions", "section_changes", "suggestions", "activity"})
      total += number(std::string("SELECT COALESCE(SUM(pg_column_size(t.*)), 0) FROM ") + table + " t");
    return total;
  }
};

// About 2,000 characters of Base64, and what a version of it counts with its nonce.
const std::string& chunk() {
  static const std::string text = sealed(std::string(1500, 'c'));
  return text;
}
int64_t chunk_bytes() { return static_cast<int64_t>(chunk().size()) + 16; }

TEST_F(StorageBound, AnEditorsUpdatesLeaveTheOwnerRoomForTheNextVersionAndANewSection) {
  settings.max_account_bytes = 30 * chunk_bytes();
  start();
  Account owner = sign_up("owner@example.com"), editor = sign_up("editor@example.com");
  std::string id = upload(owner, "assets", chunk());
  ASSERT_EQ(share(owner, editor, {id}, "editor").status, 200);
  int accepted = 0;
  for (int i = 0; i < 200; ++i) accepted += edit(editor, id, chunk(), {"a"}).status == 200;
  // The editor's versions are the editor's, and the oldest go as the owner's do.
  EXPECT_EQ(accepted, 200);
  EXPECT_EQ(number("SELECT COUNT(*) FROM section_versions WHERE section_id = $1", {id}), kKeptOlderVersions + 1);
  // What the editor's work replaced is no longer kept, so it cannot be reverted.
  auto revert = send("POST", "/api/v1/sections/" + id + "/revert/" + editor.id, Json::object(), owner.access);
  EXPECT_EQ(revert.status, 409) << revert.body.dump();
  EXPECT_EQ(revert.body["error"], "revert_unavailable");
  auto next = put(owner, "assets", chunk());
  EXPECT_EQ(next.status, 201) << next.body.dump();
  EXPECT_EQ(next.body["version"], 202);
  EXPECT_EQ(put(owner, "loans", sealed("l1")).status, 201);
  for (const Account* who : {&owner, &editor}) EXPECT_EQ(counted(*who), kept(*who)) << who->email;

  // What the editor wrote goes with the owner's account, and is given back.
  ASSERT_EQ(send("DELETE", "/api/v1/users/account", Json{{"confirmationText", "DELETE MY ACCOUNT"}}, owner.access).status,
            200);
  EXPECT_EQ(counted(editor), 0);
}

TEST_F(StorageBound, AnUploadThatFreesAsMuchAsItAddsIsTakenAtTheBound) {
  settings.max_account_bytes = (kKeptOlderVersions + 1) * chunk_bytes() + chunk_bytes() / 2;
  start();
  Account owner = sign_up("owner@example.com");
  for (int v = 1; v <= kKeptOlderVersions + 1; ++v) ASSERT_EQ(put(owner, "assets", chunk()).status, 201) << v;
  for (int v = 0; v < 3; ++v) {
    auto next = put(owner, "assets", chunk());
    EXPECT_EQ(next.status, 201) << next.body.dump();
  }
  EXPECT_EQ(put(owner, "loans", chunk()).status, 413);  // one that adds is still refused
  EXPECT_EQ(counted(owner), kept(owner));
}

TEST_F(StorageBound, ChangeRecordsAreChargedAndKeptOnlyWithTheirVersions) {
  Account owner = sign_up("owner@example.com"), editor = sign_up("editor@example.com");
  std::string id = upload(owner, "assets", sealed("v1"));
  ASSERT_EQ(share(owner, editor, {id}, "editor").status, 200);
  Json fields = Json::array();
  for (int f = 0; f < 500; ++f) fields.push_back(std::string(250, 'f') + std::to_string(100000 + f));
  int64_t before = store_bytes(), charged_before = counted(owner) + counted(editor);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(edit(editor, id, sealed("v"), fields).status, 200) << i;
  EXPECT_LE(number("SELECT COUNT(*) FROM section_changes WHERE section_id = $1", {id}), (kKeptOlderVersions + 1) * 500);
  int64_t charged = counted(owner) + counted(editor) - charged_before;
  EXPECT_GT(charged, (kKeptOlderVersions + 1) * 500 * 256);
  EXPECT_LE(store_bytes() - before, charged + 4 * 1024 * 1024) << "charged " << charged;
  EXPECT_EQ(counted(editor), kept(editor));
  // Every kept record is listed, a page at a time.
  size_t listed = 0;
  std::string cursor;
  do {
    auto page = send("GET", "/api/v1/sections/" + id + "/changes" + (cursor.empty() ? "" : "?cursor=" + cursor),
                     std::nullopt, owner.access).body;
    listed += page["changes"].size();
    cursor = page["nextCursor"].is_string() ? page["nextCursor"].get<std::string>() : "";
  } while (!cursor.empty());
  EXPECT_EQ(listed, static_cast<size_t>((kKeptOlderVersions + 1) * 500));
}

TEST_F(StorageBound, ASuggestionIsGivenBackOnceDecidedOrGoneWithTheOwner) {
  for (const std::string how : {"accept", "dismiss", "owner deleted"}) {
    Account owner = sign_up("owner-" + how.substr(0, 3) + "@example.com");
    Account bea = sign_up("bea-" + how.substr(0, 3) + "@example.com");
    std::string id = upload(owner, "assets", sealed("v1"));
    ASSERT_EQ(share(owner, bea, {id}, "suggester").status, 200);
    auto made = send("POST", "/api/v1/sections/" + id + "/suggest",
                     Json{{"encryptedData", chunk()}, {"nonce", "BBBBBBBBBBBBBBBB"}}, bea.access);
    ASSERT_EQ(made.status, 201);
    EXPECT_EQ(counted(bea), chunk_bytes()) << how;
    if (how == "owner deleted") {
      ASSERT_EQ(send("DELETE", "/api/v1/users/account", Json{{"confirmationText", "DELETE MY ACCOUNT"}}, owner.access)
                    .status,
                200);
    } else {
      std::string suggestion = made.body["suggestionId"];
      ASSERT_EQ(send("POST", "/api/v1/suggestions/" + suggestion + "/" + how, Json::object(), owner.access).status, 200);
      // The decision stays while the version it was made on is kept, then goes with it.
      EXPECT_EQ(send("POST", "/api/v1/suggestions/" + suggestion + "/" + how, Json::object(), owner.access).status, 409);
      for (int v = 0; v <= kKeptOlderVersions; ++v) ASSERT_EQ(put(owner, "assets", sealed("v")).status, 201);
      EXPECT_EQ(number("SELECT COUNT(*) FROM suggestions WHERE id = $1", {suggestion}), 0) << how;
      EXPECT_EQ(counted(owner), kept(owner)) << how;
    }
    EXPECT_EQ(counted(bea), 0) << how;
  }
}

}  // namespace
}  // namespace orvanel::backend::testing
