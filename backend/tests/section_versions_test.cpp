// An owner's uploads of a name as versions of one section: recipients follow them, a revoke retires the data
// key, older copies hand their shares on and go, and the account's key is published by the account alone; on
// the engine this program was built for.
#include <array>
#include <latch>
#include <thread>

#include "backend_fixture.h"

namespace orvanel::backend::testing {
namespace {

class Versions : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    owner = sign_up("owner@example.com", "Olive", "Owner");
    bea = sign_up("bea@example.com", "Bea", "Suggester");
    vic = sign_up("vic@example.com", "Vic", "Viewer");
  }

  Answer put(const std::string& name, const std::string& content, const Json& extra = Json::object()) {
    Json body = {{"sectionName", name}, {"encryptedData", sealed(content)}, {"nonce", "AAAAAAAAAAAAAAAA"}};
    body.update(extra);
    clock_offset += 1;  // each upload strictly newer than the last
    return send("POST", "/api/v1/sections/upload", body, owner.access);
  }
  // The owner's stored bytes as counted, and as the kept versions hold them.
  std::pair<int64_t, int64_t> owner_bytes() {
    return {stored("SELECT stored_bytes FROM users WHERE id = $1", owner.id),
            stored("SELECT COALESCE(SUM(LENGTH(v.encrypted_data) + LENGTH(v.nonce)), 0) FROM section_versions v "
                   "JOIN sections s ON s.id = v.section_id WHERE s.owner_id = $1",
                   owner.id)};
  }
  Json mine() { return send("GET", "/api/v1/sections/mine", std::nullopt, owner.access).body["sections"]; }
  Json shared(const Account& who) {
    return send("GET", "/api/v1/sections/shared", std::nullopt, who.access).body["sections"];
  }
  // The content of a listed shared section, as the recipient opens it.
  std::string opened(const Account& who, const Json& listed) {
    return send("GET", "/api/v1/sections/" + listed["sectionId"].get<std::string>(), std::nullopt, who.access)
        .body.value("encryptedData", "");
  }
  // The owner's open share ids by recipient e-mail.
  std::map<std::string, std::string> open_shares() {
    std::map<std::string, std::string> out;
    auto r = send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, owner.access).body["recipients"];
    for (const Json& recipient : r)
      for (const Json& s : recipient["shares"])
        if (!s["revoked"].get<bool>()) out[recipient["email"]] = s["shareId"];
    return out;
  }
  Json keys(const std::map<std::string, char>& share_fill) {
    Json out = Json::array();
    for (const auto& [share, fill] : share_fill)
      out.push_back({{"shareId", share}, {"encryptedDek", wrapped_key(fill)}});
    return out;
  }
  int64_t stored(const std::string& statement, const std::string& id) {
    int64_t n = 0;
    database->db().transact(Access::read, [&](Sql& sql) { n = sql.query(statement, {id}).at(0).integer(0); });
    return n;
  }

  Account owner, bea, vic;
};

TEST_F(Versions, AnUploadOfAKnownNameIsTheNextVersionThatRecipientsReadWithTheirRole) {
  auto first = put("assets", "v1");
  ASSERT_EQ(first.status, 201) << first.body.dump();
  std::string id = first.body["sectionId"];
  EXPECT_EQ(first.body["version"], 1);
  ASSERT_EQ(share(owner, bea, {id}, "suggester").status, 200);

  for (int v = 2; v <= 3; ++v) {
    auto next = put("assets", "v" + std::to_string(v));
    ASSERT_EQ(next.status, 201) << next.body.dump();
    EXPECT_EQ(next.body["sectionId"], id);
    EXPECT_EQ(next.body["version"], v);
  }
  // An uploader that takes another section (or none) to be the name's is refused.
  EXPECT_EQ(put("assets", "v4", {{"sectionId", "other"}}).status, 409);
  EXPECT_EQ(put("loans", "l1", {{"sectionId", id}}).status, 409);
  EXPECT_EQ(put("assets", "v4", {{"sectionId", id}}).body["version"], 4);
  auto listed = mine();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["version"], 4);
  EXPECT_EQ(listed[0]["newKeyNeeded"], false);
  auto theirs = shared(bea);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(opened(bea, theirs[0]), sealed("v4"));
  EXPECT_EQ(theirs[0]["role"], "suggester");
  EXPECT_EQ(theirs[0]["encryptedDek"], wrapped_key());
  EXPECT_EQ(send("POST", "/api/v1/sections/" + id + "/suggest",
                 Json{{"encryptedData", sealed("idea")}, {"nonce", "BBBBBBBBBBBBBBBB"}}, bea.access)
                .status,
            201);
  EXPECT_EQ(mine()[0]["pendingSuggestions"], 1);
}

TEST_F(Versions, TwoFirstUploadsOfANameAtOnceMakeOneSection) {
  for (int round = 0; round < 20; ++round) {
    const std::string name = "race " + std::to_string(round);
    std::array<Answer, 2> answers;
    std::latch start(2);
    std::array<std::thread, 2> computers;
    for (size_t i = 0; i < computers.size(); ++i) {
      computers[i] = std::thread([&, i] {
        Json body = {{"sectionName", name}, {"encryptedData", sealed(std::to_string(i))}, {"nonce", "AAAAAAAAAAAAAAAA"},
                     {"newKey", true}};
        start.arrive_and_wait();
        answers[i] = send("POST", "/api/v1/sections/upload", body, owner.access);
      });
    }
    for (std::thread& t : computers) t.join();
    for (const Answer& a : answers) ASSERT_EQ(a.status, 201) << name << " " << a.body.dump();
    EXPECT_EQ(answers[0].body["sectionId"], answers[1].body["sectionId"]) << name;
    EXPECT_EQ(answers[0].body["version"].get<int>() + answers[1].body["version"].get<int>(), 3) << name;
    int64_t made = 0;
    database->db().transact(Access::read, [&](Sql& sql) {
      made = sql.query("SELECT COUNT(*) FROM sections WHERE owner_id = $1 AND section_name = $2", {owner.id, name})
                 .at(0)
                 .integer(0);
    });
    EXPECT_EQ(made, 1) << name;
  }
}

TEST_F(Versions, TwentyOlderVersionsAreKept) {
  std::string id = put("assets", "v1").body["sectionId"];
  for (int v = 2; v <= 30; ++v) ASSERT_EQ(put("assets", "v" + std::to_string(v)).status, 201);
  EXPECT_EQ(stored("SELECT COUNT(*) FROM section_versions WHERE section_id = $1", id), 21);
  EXPECT_EQ(stored("SELECT MIN(version) FROM section_versions WHERE section_id = $1", id), 10);
  // The storage bound counts what is kept, not every upload ever made.
  auto [counted, kept] = owner_bytes();
  EXPECT_EQ(counted, kept);
  EXPECT_EQ(send("GET", "/api/v1/sections/" + id, std::nullopt, owner.access).body["encryptedData"], sealed("v30"));
}

TEST_F(Versions, ARevokeRetiresTheKeyUntilAnUploadBringsANewOneForEveryRemainingRecipient) {
  std::string id = put("assets", "v1").body["sectionId"];
  ASSERT_EQ(share(owner, bea, {id}, "suggester").status, 200);
  ASSERT_EQ(share(owner, vic, {id}, "editor").status, 200);
  auto open = open_shares();
  ASSERT_EQ(send("POST", "/api/v1/sections/shares/" + open["bea@example.com"] + "/revoke", Json::object(),
                 owner.access)
                .status,
            200);
  EXPECT_EQ(mine()[0]["newKeyNeeded"], true);
  // An editor's save would be sealed under the key bea still holds.
  auto edit = [&](const std::string& content) {
    return send("POST", "/api/v1/sections/" + id + "/update",
                Json{{"encryptedData", sealed(content)}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", {"a"}}},
                vic.access);
  };
  auto held = edit("under the retired key");
  EXPECT_EQ(held.status, 409) << held.body.dump();
  EXPECT_EQ(held.body["error"], "section_keys_outdated");

  // The kept key would reach bea; keys that leave vic out, or name bea's ended share, would cut vic off.
  const std::string& vics = open["vic@example.com"];
  for (const Json& extra : {Json::object(), Json{{"newKey", true}},
                            Json{{"newKey", true}, {"shareKeys", keys({{open["bea@example.com"], 'n'}})}},
                            Json{{"newKey", true}, {"shareKeys", keys({{vics, 'n'}, {open["bea@example.com"], 'n'}})}},
                            Json{{"shareKeys", keys({{vics, 'n'}})}}}) {
    auto refused = put("assets", "v2", extra);
    EXPECT_EQ(refused.status, 409) << extra.dump();
    EXPECT_EQ(refused.body["error"], "section_keys_outdated");
  }
  EXPECT_EQ(mine()[0]["version"], 1);
  EXPECT_EQ(shared(vic)[0]["encryptedDek"], wrapped_key());

  EXPECT_EQ(mine()[0]["keyVersion"], 1);
  auto rotated = put("assets", "v2", {{"newKey", true}, {"shareKeys", keys({{vics, 'n'}})}});
  ASSERT_EQ(rotated.status, 201) << rotated.body.dump();
  EXPECT_EQ(rotated.body["version"], 2);
  EXPECT_EQ(mine()[0]["newKeyNeeded"], false);
  EXPECT_EQ(mine()[0]["keyVersion"], 2);
  // Another computer of the owner still holds the key before: its upload under that key is refused.
  EXPECT_EQ(put("assets", "stale", {{"keyVersion", 1}}).status, 409);
  EXPECT_EQ(put("assets", "v2b", {{"keyVersion", 2}}).body["version"], 3);
  auto theirs = shared(vic);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0]["encryptedDek"], wrapped_key('n'));
  EXPECT_EQ(opened(vic, theirs[0]), sealed("v2b"));
  auto edited = edit("under the new key");
  ASSERT_EQ(edited.status, 200) << edited.body.dump();
  EXPECT_EQ(edited.body["version"], 4);
  EXPECT_EQ(opened(vic, shared(vic)[0]), sealed("under the new key"));
  EXPECT_TRUE(shared(bea).empty());
  EXPECT_EQ(send("GET", "/api/v1/sections/" + id, std::nullopt, bea.access).status, 404);
  // Later uploads keep the new key; vic's share needs nothing more.
  EXPECT_EQ(put("assets", "v3").status, 201);
  EXPECT_EQ(opened(vic, shared(vic)[0]), sealed("v3"));
}

// Before uploads were versions, each made a copy of its own; shares and suggestions point at those.
class OlderCopies : public Versions {
 protected:
  void SetUp() override {
    Versions::SetUp();
    database->db().transact(Access::write, [&](Sql& sql) {
      for (const char* id : {"old-a", "old-b", "cur"}) {
        int64_t t = id[0] == 'c' ? 3 : id[4] == 'a' ? 1 : 2;
        sql.query("INSERT INTO sections (id, owner_id, section_name, version, created_at, updated_at) "
                  "VALUES ($1, $2, 'assets', 1, $3, $3)",
                  {std::string(id), owner.id, t});
        sql.query("INSERT INTO section_versions (section_id, version, encrypted_data, nonce, created_at) "
                  "VALUES ($1, 1, $2, 'AAAAAAAAAAAAAAAA', $3)",
                  {std::string(id), sealed(id), t});
      }
      // Counted as the schema's step that brought the count counted what was stored.
      sql.query("UPDATE users SET stored_bytes = (SELECT SUM(LENGTH(v.encrypted_data) + LENGTH(v.nonce)) "
                "FROM section_versions v JOIN sections s ON s.id = v.section_id WHERE s.owner_id = users.id) "
                "WHERE id = $1",
                {owner.id});
    });
    EXPECT_EQ(share(owner, bea, {"old-a"}, "suggester").status, 200);
    EXPECT_EQ(share(owner, vic, {"old-b"}, "viewer").status, 200);
    EXPECT_EQ(share(owner, vic, {"cur"}, "viewer").status, 200);
    auto made = send("POST", "/api/v1/sections/old-a/suggest",
                     Json{{"encryptedData", sealed("idea")}, {"nonce", "BBBBBBBBBBBBBBBB"}}, bea.access);
    EXPECT_EQ(made.status, 201);
    suggestion = made.body.value("suggestionId", "");
  }
  int64_t copies() { return stored("SELECT COUNT(*) FROM sections WHERE owner_id = $1", owner.id); }
  std::string suggestion;
};

TEST_F(OlderCopies, ASuggestionOnAnyCopyIsCountedAndListedForTheCurrentOneWithItsBase) {
  auto listed = mine();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "cur");
  EXPECT_EQ(listed[0]["pendingSuggestions"], 1);
  auto page = send("GET", "/api/v1/sections/cur/suggestions", std::nullopt, owner.access).body;
  const Json& items = page["suggestions"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["id"], suggestion);
  EXPECT_EQ(items[0]["sectionId"], "old-a");
  EXPECT_EQ(items[0]["baseVersion"], 1);
  EXPECT_EQ(page["bases"], Json::parse(R"([{"sectionId":"old-a","version":1,"encryptedData":")" + sealed("old-a") +
                                       R"(","nonce":"AAAAAAAAAAAAAAAA"}])"));
  // Once its version is no longer kept, the base is absent, not another version.
  database->db().transact(Access::write,
                          [&](Sql& sql) { sql.query("DELETE FROM section_versions WHERE section_id = 'old-a'"); });
  page = send("GET", "/api/v1/sections/cur/suggestions", std::nullopt, owner.access).body;
  EXPECT_EQ(page["suggestions"].size(), 1u);
  EXPECT_TRUE(page["bases"].empty());
  // Accepting is the owner's decision only: the owner's next upload carries what they took.
  ASSERT_EQ(send("POST", "/api/v1/suggestions/" + suggestion + "/accept", Json::object(), owner.access).status, 200);
  EXPECT_EQ(mine()[0]["pendingSuggestions"], 0);
  EXPECT_EQ(mine()[0]["version"], 1);
}

TEST_F(OlderCopies, SharesOnOlderCopiesAreCarriedForwardBeforeTheyArePruned) {
  auto open = open_shares();
  std::map<std::string, std::string> by_section;
  Json recipients = send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, owner.access).body["recipients"];
  for (const Json& recipient : recipients)
    for (const Json& s : recipient["shares"]) by_section[s["sectionId"]] = s["shareId"];
  // One entry per recipient and name: vic's share on the current copy stands for the one on old-b.
  ASSERT_EQ(by_section.size(), 2u);
  ASSERT_EQ(by_section.count("old-a") + by_section.count("cur"), 2u);
  std::string old_b;
  database->db().transact(Access::read, [&](Sql& sql) {
    old_b = sql.query("SELECT id FROM shares WHERE section_id = 'old-b'").at(0).text(0);
  });

  // A standing share still on an older copy needs the current key; vic's needs none, nor the one it stands for.
  for (const Json& extra : {Json::object(), Json{{"shareKeys", keys({{by_section["old-a"], 'c'}, {by_section["cur"], 'c'}})}},
                            Json{{"shareKeys", keys({{by_section["old-a"], 'c'}, {old_b, 'c'}})}}}) {
    auto refused = put("assets", "v2", extra);
    EXPECT_EQ(refused.status, 409) << extra.dump();
  }
  EXPECT_EQ(copies(), 3);

  auto carried = put("assets", "v2", {{"shareKeys", keys({{by_section["old-a"], 'c'}})}});
  ASSERT_EQ(carried.status, 201) << carried.body.dump();
  EXPECT_EQ(carried.body["sectionId"], "cur");
  EXPECT_EQ(carried.body["version"], 2);
  auto beas = shared(bea);
  ASSERT_EQ(beas.size(), 1u);
  EXPECT_EQ(beas[0]["sectionId"], "cur");
  EXPECT_EQ(beas[0]["role"], "suggester");
  EXPECT_EQ(beas[0]["encryptedDek"], wrapped_key('c'));
  EXPECT_EQ(opened(bea, beas[0]), sealed("v2"));
  // vic held the current copy already: that share stays, the older one is gone.
  auto vics = shared(vic);
  ASSERT_EQ(vics.size(), 1u);
  EXPECT_EQ(vics[0]["sectionId"], "cur");
  EXPECT_EQ(vics[0]["encryptedDek"], wrapped_key());
  // old-b went; old-a stays while bea's suggestion on it awaits review.
  EXPECT_EQ(copies(), 2);
  EXPECT_EQ(mine()[0]["pendingSuggestions"], 1);
  ASSERT_EQ(send("POST", "/api/v1/suggestions/" + suggestion + "/dismiss", Json::object(), owner.access).status, 200);
  EXPECT_EQ(put("assets", "v3").status, 201);
  EXPECT_EQ(copies(), 1);
  auto [counted, kept] = owner_bytes();
  EXPECT_EQ(counted, kept);
  for (const auto& [email, share_id] : open_shares()) EXPECT_FALSE(share_id.empty()) << email;
  EXPECT_EQ(open_shares().size(), 2u);
}

TEST_F(OlderCopies, ARevokeEndsTheRecipientsSharesOnEveryCopyOfTheName) {
  Json recipients = send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, owner.access).body["recipients"];
  std::map<std::string, Json> listed;
  for (const Json& recipient : recipients) listed[recipient["email"]] = recipient["shares"];
  EXPECT_EQ(listed["vic@example.com"].size(), 1u);  // one entry per recipient and name
  ASSERT_EQ(send("POST", "/api/v1/sections/shares/" + open_shares()["vic@example.com"] + "/revoke", Json::object(),
                 owner.access)
                .status,
            200);
  EXPECT_EQ(open_shares().count("vic@example.com"), 0u);

  // The upload the pages make after a revoke: a new key for every open share of the name they are shown.
  std::map<std::string, char> fills;
  for (const auto& [email, share_id] : open_shares()) fills[share_id] = 'n';
  auto rekeyed = put("assets", "after the revoke", {{"newKey", true}, {"shareKeys", keys(fills)}});
  ASSERT_EQ(rekeyed.status, 201) << rekeyed.body.dump();
  for (const Json& s : shared(vic)) EXPECT_NE(opened(vic, s), sealed("after the revoke")) << s.dump();
  for (const char* copy : {"cur", "old-b"})
    EXPECT_EQ(send("GET", std::string("/api/v1/sections/") + copy, std::nullopt, vic.access).status, 404) << copy;
  EXPECT_EQ(opened(bea, shared(bea).at(0)), sealed("after the revoke"));
}

using PublicKey = BackendTest;

TEST_F(PublicKey, OnlyTheSignedInAccountPublishesItsKeyAndTheChangeIsRecorded) {
  Account a = sign_up("a@example.com"), b = sign_up("b@example.com");
  auto key_of = [&](const std::string& email) {
    return send("GET", "/api/v1/users/public-key/" + email).body.value("publicKey", "");
  };
  const std::string fresh = sample_public_key('n');
  EXPECT_EQ(send("POST", "/api/v1/users/public-key", Json{{"publicKey", fresh}}).status, 401);
  EXPECT_EQ(send("POST", "/api/v1/users/public-key", Json{{"publicKey", fresh}}, "forged").status, 401);
  for (const std::string& bad : {std::string("short"), sample_public_key().substr(4), std::string(44, '!')}) {
    auto refused = send("POST", "/api/v1/users/public-key", Json{{"publicKey", bad}}, a.access);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body["error"], "invalid_public_key");
  }
  EXPECT_EQ(key_of("a@example.com"), sample_public_key());

  // b shares a section with a: b wraps keys for a's key and must hear of a change.
  ASSERT_EQ(share(b, a, {upload(b, "assets")}, "viewer").status, 200);
  const std::string password = "correct horse a@example.com";
  auto change = [&](const Json& extra) {
    Json body = {{"publicKey", fresh}};
    body.update(extra);
    return send("POST", "/api/v1/users/public-key", body, a.access);
  };
  // A token alone, or with a wrong password, replaces no key.
  for (const auto& [extra, error] : {std::pair{Json::object(), "password_required"},
                                     std::pair{Json{{"password", "guessed"}}, "invalid_password"}}) {
    auto refused = change(extra);
    EXPECT_EQ(refused.status, 403) << extra.dump();
    EXPECT_EQ(refused.body["error"], error);
    EXPECT_EQ(key_of("a@example.com"), sample_public_key());
  }
  EXPECT_NE(send("GET", "/api/v1/activity", std::nullopt, b.access).body["activities"][0]["eventType"],
            "peer_key_change");

  auto published = change({{"password", password}});
  ASSERT_EQ(published.status, 200) << published.body.dump();
  EXPECT_EQ(published.body["changed"], true);
  EXPECT_EQ(key_of("a@example.com"), fresh);
  EXPECT_EQ(key_of("b@example.com"), sample_public_key());  // b's key is b's alone
  auto event = send("GET", "/api/v1/activity", std::nullopt, a.access).body["activities"][0];
  EXPECT_EQ(event["eventType"], "public_key_change");
  EXPECT_EQ(event["ipAddress"], "127.0.0.1");
  auto told = send("GET", "/api/v1/activity", std::nullopt, b.access).body["activities"][0];
  EXPECT_EQ(told["eventType"], "peer_key_change");
  EXPECT_EQ(told["metadata"]["email"], "a@example.com");
  EXPECT_TRUE(told["ipAddress"].is_null()) << "the changer's address is not the sharer's";

  // The same key again changes nothing and records nothing.
  auto again = change(Json::object());
  EXPECT_EQ(again.body["changed"], false);
  int changes = 0;
  Json events = send("GET", "/api/v1/activity", std::nullopt, a.access).body["activities"];
  for (const Json& e : events) changes += e["eventType"] == "public_key_change";
  EXPECT_EQ(changes, 1);
}

// An account without a password proves itself by a sign-in made moments ago.
TEST_F(PublicKey, AnAccountWithoutAPasswordReplacesItsKeyOnlyRightAfterASignIn) {
  Account p = sign_up("p@example.com");
  database->db().transact(Access::write, [&](Sql& sql) {
    sql.query("UPDATE users SET password_hash = NULL WHERE id = $1", {p.id});
  });
  auto change = [&](char fill) {
    return send("POST", "/api/v1/users/public-key", Json{{"publicKey", sample_public_key(fill)}}, p.access);
  };
  EXPECT_EQ(change('f').status, 200);
  clock_offset += 301;
  auto late = change('g');
  EXPECT_EQ(late.status, 403);
  EXPECT_EQ(late.body["error"], "fresh_sign_in_required");
}

}  // namespace
}  // namespace orvanel::backend::testing
