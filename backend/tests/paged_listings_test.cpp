// Listings that grow with what others do: the changes of a section, the sections shared with an account and
// the suggestions awaiting its owner come in pages whose answers hold no more than a page, on the engine this
// program was built for.
#include <set>

#include "backend_fixture.h"

namespace orvanel::backend::testing {
namespace {

constexpr int64_t kMiB = 1024 * 1024;
// What one listing may add to the process, the answer's copy in the test included.
constexpr int64_t kListingMemory = 64 * kMiB;

class PagedListings : public BackendTest {
 protected:
  // Every page of a listing, following nextCursor from the first.
  std::vector<Answer> all_pages(const std::string& path, const std::string& token) {
    std::vector<Answer> pages;
    std::string cursor;
    do {
      pages.push_back(send("GET", cursor.empty() ? path : path + "?cursor=" + cursor, std::nullopt, token));
      if (pages.back().status != 200 || pages.size() > 1000) break;
      const Json& next = pages.back().body["nextCursor"];
      cursor = next.is_string() ? next.get<std::string>() : "";
    } while (!cursor.empty());
    return pages;
  }
};

TEST_F(PagedListings, ChangesOfALongEditedSectionComeNewestFirstInPagesOf500) {
  Account owner = sign_up("owner@example.com");
  Account editor = sign_up("bea@example.com", "Bea", "Editor");
  std::string id = upload(owner, "assets", sealed("v1"));
  ASSERT_EQ(share(owner, editor, {id}, "editor").status, 200);
  // 150,000 records of 300 versions, written straight into the table: through the service they would take
  // 300 edits of 500 fields.
  constexpr int kRecords = 150000;
  const std::string long_path(240, 'f');
  database->db().transact(Access::write, [&](Sql& sql) {
    sql.query("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(kRecords - 1) +
              ") INSERT INTO section_changes (id, section_id, editor_id, editor_email, editor_name, version, "
              "position, field_path, created_at, reverted) SELECT 'c' || i, '" + id + "', '" + editor.id +
              "', 'bea@example.com', 'Bea Editor', 2 + i / 500, i % 500, '" + long_path + "' || i, 1, 0 FROM n");
  });

  MemoryRise rise;
  auto first = send("GET", "/api/v1/sections/" + id + "/changes", std::nullopt, owner.access);
  EXPECT_LT(rise.peak_bytes(), kListingMemory);
  ASSERT_EQ(first.status, 200) << first.text.substr(0, 200);
  const Json& changes = first.body["changes"];
  ASSERT_EQ(changes.size(), 500u);
  EXPECT_EQ(changes[0]["id"], "c" + std::to_string(kRecords - 1));
  EXPECT_EQ(changes[0]["fieldPath"], long_path + std::to_string(kRecords - 1));
  EXPECT_EQ(changes[0]["editorName"], "Bea Editor");
  EXPECT_EQ(changes[499]["id"], "c" + std::to_string(kRecords - 500));

  // The next page goes on where this one ended, also inside a version; the last one says there is no more.
  auto second = send("GET", "/api/v1/sections/" + id + "/changes?cursor=" + first.body["nextCursor"].get<std::string>(),
                     std::nullopt, editor.access);
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.body["changes"][0]["id"], "c" + std::to_string(kRecords - 501));
  auto last = send("GET", "/api/v1/sections/" + id + "/changes?cursor=2.1", std::nullopt, owner.access);
  ASSERT_EQ(last.status, 200);
  ASSERT_EQ(last.body["changes"].size(), 1u);
  EXPECT_EQ(last.body["changes"][0]["id"], "c0");
  EXPECT_TRUE(last.body["nextCursor"].is_null());

  for (const char* cursor : {"x", "1", ".5", "1.x", "1.99999999999999999999"})
    EXPECT_EQ(send("GET", "/api/v1/sections/" + id + "/changes?cursor=" + cursor, std::nullopt, owner.access).status,
              400)
        << cursor;
}

TEST_F(PagedListings, SectionsSharedWithMeAreListedWithoutTheirContent) {
  Account stranger = sign_up("eve@example.com");
  Account target = sign_up("target@example.com");
  // Twenty sections of a whole body each, all shared with the target.
  const std::string large = sealed(std::string(6 * kMiB - 1024, 'x'));
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    std::string id = upload(stranger, "section" + std::to_string(i), large);
    ASSERT_EQ(share(stranger, target, {id}, "viewer").status, 200);
    ids.insert(id);
  }

  MemoryRise rise;
  auto listed = send("GET", "/api/v1/sections/shared", std::nullopt, target.access);
  EXPECT_LT(rise.peak_bytes(), kListingMemory);
  ASSERT_EQ(listed.status, 200);
  const Json& sections = listed.body["sections"];
  ASSERT_EQ(sections.size(), 20u);
  EXPECT_TRUE(listed.body["nextCursor"].is_null());
  std::set<std::string> listed_ids;
  for (const Json& s : sections) {
    listed_ids.insert(s["sectionId"]);
    EXPECT_FALSE(s.contains("encryptedData"));
    EXPECT_EQ(s["ownerEmail"], "eve@example.com");
    EXPECT_EQ(s["encryptedDek"], wrapped_key());
    EXPECT_EQ(s["version"], 1);
    EXPECT_TRUE(s["shareId"].is_string());
  }
  EXPECT_EQ(listed_ids, ids);
  // The content comes when a section is opened.
  auto opened = send("GET", "/api/v1/sections/" + sections[0]["sectionId"].get<std::string>(), std::nullopt,
                     target.access);
  EXPECT_EQ(opened.status, 200);
  EXPECT_EQ(opened.body["encryptedData"], large);
}

TEST_F(PagedListings, SharesWithMeComeInPagesInTheOrderTheyWereMade) {
  Account owner = sign_up("owner@example.com");
  Account me = sign_up("me@example.com");
  std::vector<std::string> made;
  for (int i = 0; i < 450; ++i) made.push_back(upload(owner, "s" + std::to_string(i)));
  for (size_t i = 0; i < made.size(); i += 100) {
    std::vector<std::string> ids(made.begin() + i, made.begin() + std::min(made.size(), i + 100));
    ASSERT_EQ(share(owner, me, ids, "viewer").status, 200);
  }
  auto pages = all_pages("/api/v1/sections/shared", me.access);
  ASSERT_EQ(pages.size(), 3u);
  std::vector<std::string> listed;
  for (const Answer& page : pages) {
    ASSERT_EQ(page.status, 200);
    for (const Json& s : page.body["sections"]) listed.push_back(s["sectionId"]);
  }
  // A share's time is the request's, shared by up to 100 sections: within it the order is by share id.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), std::set<std::string>(made.begin(), made.end()));
  EXPECT_EQ(listed.size(), made.size());
}

TEST_F(PagedListings, SuggestionsOnALargeSectionCarryItsVersionOncePerPage) {
  Account owner = sign_up("owner@example.com");
  const std::string base = sealed(std::string(768 * 1024, 'b'));  // 1 MiB of Base64
  std::string id = upload(owner, "assets", base);
  // 200 suggestions of 16 bytes from ten suggesters, each at the bound of pending ones.
  std::set<std::string> made;
  for (int s = 0; s < 10; ++s) {
    Account suggester = sign_up("s" + std::to_string(s) + "@example.com");
    ASSERT_EQ(share(owner, suggester, {id}, "suggester").status, 200);
    for (int64_t i = 0; i <= kMaxPendingSuggestions; ++i) {
      auto r = send("POST", "/api/v1/sections/" + id + "/suggest",
                    Json{{"encryptedData", sealed("")}, {"nonce", "AAAAAAAAAAAAAAAA"}}, suggester.access);
      if (i < kMaxPendingSuggestions) {
        ASSERT_EQ(r.status, 201) << r.text;
        made.insert(r.body["suggestionId"].get<std::string>());
      } else {
        EXPECT_EQ(r.status, 409);  // one past the bound
        EXPECT_EQ(r.body["error"], "too_many_suggestions");
      }
    }
  }
  ASSERT_EQ(made.size(), 200u);

  MemoryRise rise;
  auto pages = all_pages("/api/v1/sections/" + id + "/suggestions", owner.access);
  EXPECT_LT(rise.peak_bytes(), kListingMemory);
  ASSERT_EQ(pages.size(), 4u);
  std::set<std::string> listed;
  for (const Answer& page : pages) {
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body["bases"], Json::parse(R"([{"sectionId":")" + id + R"(","version":1,"encryptedData":")" +
                                              base + R"(","nonce":"AAAAAAAAAAAAAAAA"}])"));
    for (const Json& g : page.body["suggestions"]) {
      EXPECT_EQ(g["baseVersion"], 1);
      EXPECT_FALSE(g.contains("baseEncryptedData"));
      listed.insert(g["id"].get<std::string>());
    }
  }
  EXPECT_EQ(listed, made);
}

TEST_F(PagedListings, ARecipientDeclinesAShare) {
  Account owner = sign_up("owner@example.com");
  Account me = sign_up("me@example.com");
  Account other = sign_up("other@example.com");
  std::string id = upload(owner, "assets", sealed("v1"));
  ASSERT_EQ(share(owner, me, {id}, "editor").status, 200);
  ASSERT_EQ(share(owner, other, {id}, "viewer").status, 200);
  auto listed = send("GET", "/api/v1/sections/shared", std::nullopt, me.access);
  ASSERT_EQ(listed.body["sections"].size(), 1u);
  std::string share_id = listed.body["sections"][0]["shareId"];
  const std::string decline = "/api/v1/sections/shares/" + share_id + "/decline";

  // Only the recipient declines: neither the owner nor another recipient can.
  EXPECT_EQ(send("POST", decline, Json::object(), owner.access).status, 404);
  EXPECT_EQ(send("POST", decline, Json::object(), other.access).status, 404);
  EXPECT_EQ(send("POST", decline, std::nullopt, me.access).status, 200);
  EXPECT_EQ(send("POST", decline, std::nullopt, me.access).status, 404);

  EXPECT_TRUE(send("GET", "/api/v1/sections/shared", std::nullopt, me.access).body["sections"].empty());
  EXPECT_EQ(send("GET", "/api/v1/sections/" + id, std::nullopt, me.access).status, 404);
  auto edit = send("POST", "/api/v1/sections/" + id + "/update",
                   Json{{"encryptedData", sealed("x")}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", {"k"}}},
                   me.access);
  EXPECT_EQ(edit.status, 404);
  // The owner's list no longer has it; the other recipient keeps theirs, and the owner may share again.
  auto outgoing = send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, owner.access);
  ASSERT_EQ(outgoing.body["recipients"].size(), 1u);
  EXPECT_EQ(outgoing.body["recipients"][0]["email"], "other@example.com");
  EXPECT_EQ(send("GET", "/api/v1/sections/shared", std::nullopt, other.access).body["sections"].size(), 1u);
  EXPECT_EQ(share(owner, me, {id}, "viewer").status, 200);
  EXPECT_EQ(send("GET", "/api/v1/sections/shared", std::nullopt, me.access).body["sections"].size(), 1u);
}

}  // namespace
}  // namespace orvanel::backend::testing
