// The owner's review of suggestions: listing, accepting, dismissing, on the engine this program was built for.
#include <thread>

#include "backend_fixture.h"

namespace orvanel::backend::testing {
namespace {

using Suggestions = BackendTest;

// Every test starts from one section, assets at version 1, owned by owner. bea and carl are
// suggesters, viewer is a viewer and stranger holds no share. The names given at sign-up are what
// the listing shows: Bea Suggester, and Carl alone since his last name is empty.
class Review : public BackendTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before any account is made; a failed ASSERT below ends the setup
    // and the test body is not run.
    BackendTest::SetUp();
    owner = sign_up("owner@example.com", "Olive", "Owner");
    bea = sign_up("bea@example.com", "Bea", "Suggester");
    carl = sign_up("carl@example.com", "Carl", "");
    viewer = sign_up("vic@example.com");
    stranger = sign_up("eve@example.com");
    id = upload(owner, "assets", sealed("v1"));
    ASSERT_EQ(share(owner, bea, {id}, "suggester").status, 200);
    ASSERT_EQ(share(owner, carl, {id}, "suggester").status, 200);
    ASSERT_EQ(share(owner, viewer, {id}, "viewer").status, 200);
  }

  // A suggestion of `who` with its own nonce; answers its id.
  std::string suggest(const Account& who, const std::string& content, const std::string& nonce) {
    auto a = send("POST", "/api/v1/sections/" + id + "/suggest", Json{{"encryptedData", sealed(content)}, {"nonce", nonce}},
                  who.access);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    // The next suggestion gets a strictly later time, which is what makes the newest-first order
    // checked in the tests certain.
    clock_offset += 1;  // the next one is strictly newer
    // An answer with no id gives an empty string rather than throwing, so the failure shows in the
    // EXPECT above.
    return a.body.value("suggestionId", "");
  }
  Answer list(const Account& who) { return send("GET", "/api/v1/sections/" + id + "/suggestions", std::nullopt, who.access); }
  Answer decide(const Account& who, const std::string& suggestion, const std::string& verb) {
    // Decisions are sent with no body.
    return send("POST", "/api/v1/suggestions/" + suggestion + "/" + verb, std::nullopt, who.access);
  }
  Json mine(const Account& who) {
    // Tests read entry 0, since the owner has only the one section made in setup.
    return send("GET", "/api/v1/sections/mine", std::nullopt, who.access).body["sections"];
  }
  Json newest_event(const Account& who) {
    // Entry 0 is taken as the newest event, so the activity list must be newest first.
    return send("GET", "/api/v1/activity", std::nullopt, who.access).body["activities"][0];
  }

  Account owner, bea, carl, viewer, stranger;
  std::string id;
};

TEST_F(Review, OnlyTheOwnerSeesThePendingSuggestionsNewestFirst) {
  std::string first = suggest(bea, "bea", "BBBBBBBBBBBBBBBB");
  std::string second = suggest(carl, "carl", "CCCCCCCCCCCCCCCC");

  auto listed = list(owner);
  ASSERT_EQ(listed.status, 200) << listed.body.dump();
  const Json& items = listed.body["suggestions"];
  ASSERT_EQ(items.size(), 2u);
  // carl suggested second, so he is listed first; his name is his first name alone.
  EXPECT_EQ(items[0]["id"], second);
  EXPECT_EQ(items[0]["email"], "carl@example.com");
  EXPECT_EQ(items[0]["name"], "Carl");
  EXPECT_EQ(items[1]["id"], first);
  EXPECT_EQ(items[1]["name"], "Bea Suggester");
  EXPECT_EQ(items[1]["encryptedData"], sealed("bea"));
  EXPECT_EQ(items[1]["nonce"], "BBBBBBBBBBBBBBBB");
  // bea's suggestion was made on version 1, the only version there is.
  EXPECT_EQ(items[1]["baseVersion"], 1);
  EXPECT_TRUE(items[1]["createdAt"].is_string());
  EXPECT_EQ(mine(owner)[0]["pendingSuggestions"], 2);

  // Suggester, viewer and stranger alike cannot tell the section from one that does not exist.
  for (const Account* who : {&bea, &viewer, &stranger}) EXPECT_EQ(list(*who).status, 404) << who->email;
  EXPECT_EQ(send("GET", "/api/v1/sections/no-such-section/suggestions", std::nullopt, owner.access).status, 404);
  // A suggester and a stranger get the same not_found as an unknown id, so none of them can tell
  // the suggestion exists.
  for (const char* verb : {"accept", "dismiss"}) {
    for (const Account* who : {&bea, &carl, &stranger}) {
      auto refused = decide(*who, first, verb);
      EXPECT_EQ(refused.status, 404) << who->email << " " << verb;
      EXPECT_EQ(refused.body["error"], "not_found");
    }
    EXPECT_EQ(decide(owner, "no-such-suggestion", verb).status, 404);
  }
  // The refused attempts changed nothing: both suggestions are still pending and no version was
  // written.
  EXPECT_EQ(list(owner).body["suggestions"].size(), 2u);
  EXPECT_EQ(send("GET", "/api/v1/sections/" + id, std::nullopt, owner.access).body["version"], 1);
}

TEST_F(Review, DecisionsAreTakenOnceAndWriteNoVersion) {
  std::string first = suggest(bea, "bea", "BBBBBBBBBBBBBBBB");
  std::string second = suggest(carl, "carl", "CCCCCCCCCCCCCCCC");

  // The owner accepts into their own profile what they tick; their next upload carries it.
  ASSERT_EQ(decide(owner, first, "accept").status, 200);
  auto left = list(owner).body["suggestions"];
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], second);
  EXPECT_EQ(mine(owner)[0]["pendingSuggestions"], 1);
  // Accepting does not touch the stored section: it stays at version 1 with the same data.
  auto now = send("GET", "/api/v1/sections/" + id, std::nullopt, owner.access).body;
  EXPECT_EQ(now["version"], 1);
  EXPECT_EQ(now["encryptedData"], sealed("v1"));
  // A suggestion on the same version can be accepted too: the owner chose what to take from each.
  ASSERT_EQ(decide(owner, second, "accept").status, 200);
  EXPECT_TRUE(list(owner).body["suggestions"].empty());
  EXPECT_EQ(mine(owner)[0]["pendingSuggestions"], 0);

  // Decided twice, either way round.
  for (const std::string& decided : {first, second}) {
    // Once a suggestion is decided, both verbs are refused with 409, whichever was taken first.
    for (const char* verb : {"accept", "dismiss"}) {
      auto again = decide(owner, decided, verb);
      EXPECT_EQ(again.status, 409) << verb;
      EXPECT_EQ(again.body["error"], "suggestion_decided");
      EXPECT_EQ(again.body["message"], "This suggestion has already been reviewed.");
    }
  }
  EXPECT_EQ(send("GET", "/api/v1/sections/" + id, std::nullopt, owner.access).body["version"], 1);
}

TEST_F(Review, DecisionsAtOnceTakeEffectOnce) {
  // One suggestion accepted and dismissed at once: one decision stands.
  std::string fresh = suggest(carl, "carl", "CCCCCCCCCCCCCCCC");
  // Each thread writes only its own Answer, and both threads are joined before either Answer is
  // read.
  Answer a, d;
  std::thread one([&] { a = decide(owner, fresh, "accept"); });
  std::thread two([&] { d = decide(owner, fresh, "dismiss"); });
  one.join();
  two.join();
  // Exactly one of the two answers is 200, and the other carries suggestion_decided.
  EXPECT_EQ((a.status == 200) + (d.status == 200), 1) << a.body.dump() << d.body.dump();
  EXPECT_EQ((a.status == 200 ? d : a).body["error"], "suggestion_decided");
  EXPECT_TRUE(list(owner).body["suggestions"].empty());
}

TEST_F(Review, DecisionsReachBothLogs) {
  std::string accepted = suggest(bea, "bea", "BBBBBBBBBBBBBBBB");
  ASSERT_EQ(decide(owner, accepted, "accept").status, 200);
  // Each side's event names the other person; only the owner's own event carries the address the
  // decision came from.
  auto mine_event = newest_event(owner);
  EXPECT_EQ(mine_event["eventType"], "suggestion_resolve");
  EXPECT_EQ(mine_event["metadata"]["sectionName"], "assets");
  EXPECT_EQ(mine_event["metadata"]["email"], "bea@example.com");
  EXPECT_EQ(mine_event["metadata"]["resolution"], "accepted");
  EXPECT_EQ(mine_event["ipAddress"], "127.0.0.1");
  auto theirs = newest_event(bea);
  EXPECT_EQ(theirs["eventType"], "suggestion_resolve");
  EXPECT_EQ(theirs["metadata"]["email"], "owner@example.com");
  EXPECT_EQ(theirs["metadata"]["resolution"], "accepted");
  EXPECT_TRUE(theirs["ipAddress"].is_null());  // the owner's address is not the suggester's to see

  std::string dismissed = suggest(carl, "carl", "CCCCCCCCCCCCCCCC");
  ASSERT_EQ(decide(owner, dismissed, "dismiss").status, 200);
  EXPECT_EQ(newest_event(owner)["metadata"]["resolution"], "dismissed");
  EXPECT_EQ(newest_event(carl)["eventType"], "suggestion_resolve");
  EXPECT_EQ(newest_event(carl)["metadata"]["resolution"], "dismissed");
}

TEST_F(Review, ARevokedSuggestersProposalStillAwaitsADecision) {
  std::string kept = suggest(bea, "bea", "BBBBBBBBBBBBBBBB");
  // bea is the only recipient of a share, so the first recipient and its first share are hers.
  auto outgoing = send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, owner.access).body["recipients"];
  ASSERT_EQ(outgoing[0]["email"], "bea@example.com");
  std::string share_id = outgoing[0]["shares"][0]["shareId"];
  ASSERT_EQ(send("POST", "/api/v1/sections/shares/" + share_id + "/revoke", Json::object(), owner.access).status, 200);

  auto listed = list(owner).body["suggestions"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["email"], "bea@example.com");
  // With the share revoked, bea can no longer reach her suggestion, yet the owner can still accept
  // it and bea still hears of the decision.
  EXPECT_EQ(decide(bea, kept, "dismiss").status, 404);
  ASSERT_EQ(decide(owner, kept, "accept").status, 200);
  EXPECT_EQ(newest_event(bea)["eventType"], "suggestion_resolve");
}

TEST_F(Suggestions, EachOwnSectionCountsOnlyItsOwnPendingOnes) {
  Account owner = sign_up("owner@example.com");
  Account bea = sign_up("bea@example.com");
  // Of the two sections only loans gets a suggestion, so assets must count 0.
  std::string assets = upload(owner, "assets");
  std::string loans = upload(owner, "loans");
  ASSERT_EQ(share(owner, bea, {assets, loans}, "suggester").status, 200);
  Json proposal = {{"encryptedData", sealed("idea")}, {"nonce", "AAAAAAAAAAAAAAAA"}};
  ASSERT_EQ(send("POST", "/api/v1/sections/" + loans + "/suggest", proposal, bea.access).status, 201);
  auto sections = send("GET", "/api/v1/sections/mine", std::nullopt, owner.access).body["sections"];
  ASSERT_EQ(sections.size(), 2u);
  for (const Json& s : sections) EXPECT_EQ(s["pendingSuggestions"], s["id"] == loans ? 1 : 0) << s["sectionName"];
}

}  // namespace
}  // namespace orvanel::backend::testing
