// The service end to end over HTTP, on the engine this program was built for.
#include <set>

#include "backend_fixture.h"
#include "clock.h"

namespace orvanel::backend::testing {
namespace {

using Api = BackendTest;

// Gives each entry's eventType from an /activity answer in the order the server sent them, which
// the tests read as newest first.
std::vector<std::string> event_types(const Answer& a) {
  std::vector<std::string> out;
  for (const auto& item : a.body["activities"]) out.push_back(item["eventType"]);
  return out;
}

// Takes one account through verify, refresh and logout; after logout the first and the refreshed
// access token and the refresh token all fail, so logout ends the whole session.
TEST_F(Api, SessionLifecycleFromRegistrationToLogout) {
  Account a = sign_up("alice@example.com", "Alice", "Archer");
  ASSERT_FALSE(a.access.empty());
  // The access token must fit in 1280 characters and differ from the refresh token.
  EXPECT_LE(a.access.size(), 1280u);
  EXPECT_NE(a.access, a.refresh);

  auto verified = send("GET", "/api/v1/auth/verify", std::nullopt, a.access);
  EXPECT_EQ(verified.status, 200);
  EXPECT_EQ(verified.body["user"]["email"], "alice@example.com");
  EXPECT_EQ(verified.body["user"]["firstName"], "Alice");

  // The refresh token goes in the x-refresh-token header, with no Authorization header and no
  // body.
  auto refreshed = send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.body.dump();
  std::string second = refreshed.body["accessToken"];
  EXPECT_NE(second, a.access);
  EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, second).status, 200);
  // Refresh tokens are not rotated: the same one works again.
  EXPECT_EQ(send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}}).status, 200);

  EXPECT_EQ(send("POST", "/api/v1/auth/logout", std::nullopt, a.access).status, 200);
  // Every access token of the session is checked, not only the one given at logout.
  for (const std::string& token : {a.access, second}) {
    auto after = send("GET", "/api/v1/auth/verify", std::nullopt, token);
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.body["error"], "unauthorized");
  }
  EXPECT_EQ(send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}}).status, 401);
  // Logout answers 200 whatever the token.
  EXPECT_EQ(send("POST", "/api/v1/auth/logout", std::nullopt, "no-such-token").status, 200);
  // Even a logout with no token at all gets 200.
  EXPECT_EQ(send("POST", "/api/v1/auth/logout").status, 200);
}

// Runs twice: signing out with only the stale access token, then with only the refresh token;
// either way the refresh token must stop working.
TEST_F(Api, SignOutEndsTheSessionWhenTheAccessTokenHasExpired) {
  struct Case {
    const char* how;
    bool send_access, send_refresh;
  } cases[] = {{"the expired access token", true, false}, {"the refresh token alone", false, true}};
  for (const Case& c : cases) {
    // Each case starts with the clock offset back at zero, so its tokens are fresh.
    clock_offset = 0;
    Account a = sign_up(std::string("late-") + (c.send_access ? "access" : "refresh") + "@example.com");
    auto renewed = send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}});
    ASSERT_EQ(renewed.status, 200);
    std::string access = renewed.body["accessToken"];
    // Two hours after the last renewal, after the clean-up has run.
    clock_offset = 2 * 3600;
    // The clean-up runs by hand with a one-hour bound, 3600 * kSecond, while the clock stands two
    // hours on.
    store->sessions.sweep(3600 * kSecond);
    EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, access).status, 401) << c.how;

    httplib::Headers headers;
    if (c.send_refresh) headers.emplace("x-refresh-token", a.refresh);
    // An empty token is sent when the case sends none; logout still answers 200.
    EXPECT_EQ(send("POST", "/api/v1/auth/logout", std::nullopt, c.send_access ? access : "", headers).status, 200);
    auto after = send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}});
    EXPECT_EQ(after.status, 401) << c.how;
    // The refused refresh names invalid_refresh_token, not the generic unauthorized.
    EXPECT_EQ(after.body.value("error", ""), "invalid_refresh_token") << c.how;
  }
}

// The scheme word matches in any case, and two spaces before the token are accepted; another
// scheme, or no space at all, gives 401.
TEST_F(Api, TheAuthorizationSchemeIgnoresCase) {
  Account a = sign_up("scheme@example.com");
  struct Case {
    std::string header;
    int status;
  } cases[] = {
      {"Bearer " + a.access, 200}, {"BEARER " + a.access, 200}, {"bEaReR " + a.access, 200},
      {"bearer  " + a.access, 200}, {"Basic " + a.access, 401}, {"Bearer" + a.access, 401},
  };
  // Only the first eight characters of the header go into a failure message, enough to show the
  // scheme without printing the token.
  for (const Case& c : cases)
    EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, "", {{"Authorization", c.header}}).status, c.status)
        << c.header.substr(0, 8);
}

// A wrong password and an unknown address must give the same status and the same body.
TEST_F(Api, WrongPasswordAndUnknownEmailLookTheSame) {
  Account a = sign_up("bob@example.com");
  auto wrong = send("POST", "/api/v1/auth/login", Json{{"email", "bob@example.com"}, {"password", "nope"}});
  auto unknown = send("POST", "/api/v1/auth/login", Json{{"email", "nobody@example.com"}, {"password", "nope"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(wrong.body, unknown.body);
  // Addresses compare without regard to case; device details are accepted and ignored.
  auto upper = send("POST", "/api/v1/auth/login",
                    Json{{"email", "BOB@Example.com"}, {"password", "correct horse bob@example.com"},
                         {"deviceFingerprint", "abc"}},
                    "", {{"x-native-client", "true"}});
  // The login succeeds with sign_up's password and the address in other case, plus a device
  // fingerprint and the native-client header.
  EXPECT_EQ(upper.status, 200);

  auto log = send("GET", "/api/v1/activity", std::nullopt, a.access);
  ASSERT_EQ(log.status, 200);
  auto types = event_types(log);
  // At least four entries; only the two newest and the oldest are pinned.
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(types[0], "login");  // newest first
  EXPECT_EQ(types[1], "login_failed");
  EXPECT_EQ(types.back(), "register");
  // The test client speaks from the loopback address, so that is the address recorded.
  EXPECT_EQ(log.body["activities"][0]["ipAddress"], "127.0.0.1");
}

// Each case changes one field of an otherwise valid registration: 409 only for an address already
// taken in other case, 400 for every malformed field.
TEST_F(Api, RegistrationChecksItsFields) {
  sign_up("taken@example.com");
  Json good = {{"email", "new@example.com"}, {"password", "12345678"}, {"publicKey", sample_public_key()},
               {"firstName", "N"}, {"lastName", "M"}};
  struct Case {
    const char* field;
    Json value;
    int status;
  } cases[] = {
      {"email", "not-an-address", 400},
      {"email", "TAKEN@example.com", 409},
      {"password", "", 400},
      {"password", "1234567", 400},
      {"password", "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", 400},  // seven letters in fourteen bytes
      {"publicKey", "AAAA", 400},                           // 3 bytes
      {"publicKey", sample_public_key().substr(1), 400},    // not Base64 any more
      {"firstName", 42, 400},
      {"firstName", std::string("Ada\0Eve", 7), 400},
      {"lastName", "Love\x1flace", 400},
      {"lastName", "Love\x7flace", 400},
      {"firstName", "Line\nbreak", 400},
  };
  for (const Case& c : cases) {
    Json body = good;
    // Only that field is replaced; the rest stays valid, so the status comes from that field
    // alone.
    body[c.field] = c.value;
    auto r = send("POST", "/api/v1/auth/register", body);
    EXPECT_EQ(r.status, c.status) << c.field << " = " << c.value.dump();
    // Each refusal must carry both an error code and a message.
    EXPECT_TRUE(r.body.contains("error") && r.body.contains("message")) << r.body.dump();
  }
  // Addresses fold ASCII case only, so a new account's address is printable ASCII: no look-alike beside
  // alice@example.com.
  sign_up("alice@example.com");
  for (const char* email : {"AL\u0130CE@example.com", "al\u00efce@example.com"}) {
    Json body = good;
    body["email"] = email;
    auto r = send("POST", "/api/v1/auth/register", body);
    EXPECT_EQ(r.status, 400) << email;
    EXPECT_EQ(r.body.value("error", ""), "invalid_email");
    EXPECT_EQ(r.body.value("message", ""), "A valid email address is required");
  }
  // Non-ASCII is refused only in addresses; the name with an e-diaeresis registers with 201.
  good["firstName"] = "Zo\u00eb";  // letters beyond ASCII are fine in a name
  ASSERT_EQ(send("POST", "/api/v1/auth/register", good).status, 201);
  // Read back through the store rather than over HTTP, to see the name's bytes were kept as sent.
  auto stored = store->accounts.user_by_email("new@example.com");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->first_name, "Zo\u00eb");
}

// Each case expects a JSON error with a fixed code and both the application/json and no-store
// headers; only the 401 case goes without a token.
TEST_F(Api, ErrorsAreJsonWithNoStore) {
  Account a = sign_up("errors@example.com");
  struct Case {
    std::string method, path, body;
    int status;
    const char* code;
  } cases[] = {
      {"GET", "/api/v1/nothing-here", "", 404, "not_found"},
      {"GET", "/elsewhere", "", 404, "not_found"},
      {"DELETE", "/api/v1/sections/mine", "", 405, "method_not_allowed"},
      {"PUT", "/api/v1/auth/login", "{}", 405, "method_not_allowed"},
      {"POST", "/api/v1/sections/upload", "{not json", 400, "invalid_json"},
      {"POST", "/api/v1/sections/upload", "[1,2]", 400, "invalid_request"},
      {"GET", "/api/v1/sections/mine", "", 401, "unauthorized"},
  };
  for (const Case& c : cases) {
    httplib::Headers h;
    if (c.status != 401) h.emplace("Authorization", "Bearer " + a.access);
    // send_raw lets the body be broken JSON; a Content-Type is set only when there is a body.
    auto r = send_raw(c.method, c.path, c.body, c.body.empty() ? "" : "application/json", h);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.body.value("error", ""), c.code) << c.method << " " << c.path << " " << r.body.dump();
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
  }
  // A body over the limit is refused before it is read.
  std::string big(settings.max_body_bytes + 1, 'x');
  // One byte over max_body_bytes; with the default 8 * 1024 * 1024 that is 8388609 bytes, refused
  // with 413 payload_too_large.
  auto r = send_raw("POST", "/api/v1/sections/upload", big, "application/json",
                    {{"Authorization", "Bearer " + a.access}});
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body.value("error", ""), "payload_too_large");
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  // 2xx answers carry JSON and no-store too.
  auto ok = send("GET", "/api/v1/sections/mine", std::nullopt, a.access);
  // A successful listing also carries no-store and a JSON object.
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.header("Cache-Control"), "no-store");
  EXPECT_TRUE(ok.body.is_object());
}

// Requests with a forged token neither upload a section nor delete the account; afterwards the
// owner has no sections and a working token.
TEST_F(Api, UnauthorisedCallsChangeNothing) {
  Account a = sign_up("owner@example.com");
  auto r = send("POST", "/api/v1/sections/upload",
                Json{{"sectionName", "assets"}, {"encryptedData", sealed("x")}, {"nonce", "AAAAAAAAAAAAAAAA"}},
                "forged");
  EXPECT_EQ(r.status, 401);
  auto r2 = send("DELETE", "/api/v1/users/account", Json{{"confirmationText", "DELETE MY ACCOUNT"}}, "forged");
  EXPECT_EQ(r2.status, 401);
  EXPECT_TRUE(send("GET", "/api/v1/sections/mine", std::nullopt, a.access).body["sections"].empty());
  EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, a.access).status, 200);
}

// Uploading a name again keeps its id and raises its version; another name makes a second section.
TEST_F(Api, UploadingANameAgainMakesItsNextVersion) {
  Account a = sign_up("twice@example.com");
  std::string first = upload(a, "assets", sealed("one"));
  std::string other = upload(a, "loans", sealed("loan"));
  std::string second = upload(a, "assets", sealed("two"));
  EXPECT_EQ(first, second);

  auto mine = send("GET", "/api/v1/sections/mine", std::nullopt, a.access);
  ASSERT_EQ(mine.status, 200);
  ASSERT_EQ(mine.body["sections"].size(), 2u);
  // loans was uploaded between the two assets uploads, so assets holds the later updatedAt and
  // sorts last.
  EXPECT_EQ(mine.body["sections"][0]["id"], other);  // ascending updatedAt
  EXPECT_EQ(mine.body["sections"][1]["id"], second);
  EXPECT_EQ(mine.body["sections"][1]["version"], 2);
  std::string updated = mine.body["sections"][1]["updatedAt"];
  // Timestamps come as text ending in Z.
  EXPECT_EQ(updated.back(), 'Z');

  auto now = send("GET", "/api/v1/sections/" + first, std::nullopt, a.access);
  ASSERT_EQ(now.status, 200);
  // The section's own answer holds the second upload's content at version 2.
  EXPECT_EQ(now.body["encryptedData"], sealed("two"));
  EXPECT_EQ(now.body["nonce"], "AAAAAAAAAAAAAAAA");
  EXPECT_EQ(now.body["version"], 2);
}

// The listing is written as text rather than built as a tree: it must be the very text the tree would give,
// names escaped, and carry the same members as the section's own answer.
TEST_F(Api, ListingIsTheJsonOfItsMembers) {
  // Ten characters of quoting trouble: quotes, a backslash, a slash and letters beyond ASCII test
  // the escaping of the hand-written listing.
  Account a = sign_up("listing@example.com");
  std::set<std::string> names = {"assets", "a \"quoted\" \\ name/", "Ünïcode ✓ 名前"};
  for (const std::string& name : names) upload(a, name);
  auto mine = send("GET", "/api/v1/sections/mine", std::nullopt, a.access);
  ASSERT_EQ(mine.status, 200);
  // The raw answer text must equal the parsed tree's dump byte for byte.
  EXPECT_EQ(mine.text, mine.body.dump());
  std::set<std::string> listed;
  for (const Json& item : mine.body["sections"]) {
    auto one = send("GET", "/api/v1/sections/" + item["id"].get<std::string>(), std::nullopt, a.access);
    // Each listed member must equal the same key from that section's own GET.
    for (const char* key : {"id", "sectionName", "version", "createdAt", "updatedAt"})
      EXPECT_EQ(item[key], one.body[key]) << key;
    // Nothing was suggested, so each count is 0.
    EXPECT_EQ(item["pendingSuggestions"], 0);
    listed.insert(item["sectionName"].get<std::string>());
  }
  // Every uploaded name comes back once, escaped names included.
  EXPECT_EQ(listed, names);
}

TEST_F(Api, SectionNamesWithControlCharactersAreRefused) {
  Account a = sign_up("names@example.com");
  // A NUL inside the name, a trailing CR LF and a lone DEL; the string constructor with a length
  // keeps the NUL, which a plain literal would cut.
  for (std::string name : {std::string("assets\0hidden", 13), std::string("assets\r\n"), std::string("\x7f")}) {
    auto r = send("POST", "/api/v1/sections/upload",
                  Json{{"sectionName", name}, {"encryptedData", sealed("x")}, {"nonce", "AAAAAAAAAAAAAAAA"}}, a.access);
    EXPECT_EQ(r.status, 400) << r.body.dump();
    EXPECT_EQ(r.body.value("error", ""), "invalid_request");
  }
  // None of the refused names made a section.
  EXPECT_TRUE(send("GET", "/api/v1/sections/mine", std::nullopt, a.access).body["sections"].empty());
}

TEST_F(Api, SectionContentMustArriveSealed) {
  // An editor sends bodies that are plain or malformed: plaintext data, a plaintext field beside
  // sealed content, a plaintext suggestion, an eight-character nonce, invalid Base64, a non-text
  // changed field, and 501 changed fields.
  Account a = sign_up("owner@example.com");
  Account b = sign_up("editor@example.com");
  std::string id = upload(a, "assets");
  ASSERT_EQ(share(a, b, {id}, "editor").status, 200);
  std::string path = "/api/v1/sections/" + id;
  struct Case {
    const char* endpoint;
    Json body;
  } cases[] = {
      {"/update", {{"data", {{"assets.bank", "x"}}}, {"trackChanges", true}}},
      {"/update", {{"data", "x"}, {"encryptedData", sealed("n")}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", Json::array()}}},
      {"/suggest", {{"suggestedData", {{"assets.bank", "x"}}}}},
      {"/update", {{"encryptedData", sealed("n")}, {"nonce", "AAAAAAAA"}, {"changedFields", Json::array()}}},
      {"/update", {{"encryptedData", "not base64!"}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", Json::array()}}},
      {"/update", {{"encryptedData", sealed("n")}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", {1}}}},
      {"/update", {{"encryptedData", sealed("n")}, {"nonce", "AAAAAAAAAAAAAAAA"},
                   {"changedFields", Json(std::vector<std::string>(501, "k"))}}},
  };
  for (const Case& c : cases) {
    auto r = send("POST", path + c.endpoint, c.body, b.access);
    EXPECT_EQ(r.status, 400) << c.endpoint << " " << c.body.dump().substr(0, 120);
  }
  // No refused write landed: the owner still sees version 1.
  EXPECT_EQ(send("GET", path, std::nullopt, a.access).body["version"], 1);
}

TEST_F(Api, SharingRolesUpdatesAndReverts) {
  Account a = sign_up("owner@example.com", "Olive", "Owner");
  Account b = sign_up("bea@example.com", "Bea", "Editor");
  Account c = sign_up("carl@example.com", "Carl", "Second");
  Account stranger = sign_up("eve@example.com");
  std::string id = upload(a, "assets", sealed("v1"));
  std::string path = "/api/v1/sections/" + id;
  // Writes new sealed content as `who`, naming the changed keys, with trackChanges set; the change
  // list below shows one record per key.
  auto edit = [&](const Account& who, const std::string& content, std::vector<std::string> fields) {
    return send("POST", path + "/update",
                Json{{"encryptedData", sealed(content)}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", fields},
                     {"trackChanges", true}},
                who.access);
  };

  // Viewer: sees the section with the owner's e-mail and the wrapped key, may not write.
  ASSERT_EQ(share(a, b, {id}, "viewer").status, 200);
  auto listed = send("GET", "/api/v1/sections/shared", std::nullopt, b.access);
  ASSERT_EQ(listed.body["sections"].size(), 1u);
  EXPECT_EQ(listed.body["sections"][0]["ownerEmail"], "owner@example.com");
  EXPECT_EQ(listed.body["sections"][0]["encryptedDek"], wrapped_key());
  EXPECT_EQ(listed.body["sections"][0]["role"], "viewer");
  EXPECT_EQ(send("GET", path, std::nullopt, b.access).body["encryptedData"], sealed("v1"));
  EXPECT_EQ(edit(b, "b1", {"assets.bank"}).status, 403);
  // Revert is refused to a viewer, who may still read the change list.
  EXPECT_EQ(send("POST", path + "/revert/" + b.id, std::nullopt, b.access).status, 403);
  EXPECT_EQ(send("GET", path + "/changes", std::nullopt, b.access).status, 200);

  // A stranger learns nothing, not even that the section exists.
  for (auto [method, suffix] : std::vector<std::pair<std::string, std::string>>{
           {"GET", ""}, {"GET", "/changes"}, {"POST", "/revert/" + b.id}}) {
    // A stranger gets 404 on the section, its changes and a revert alike.
    EXPECT_EQ(send(method, path + suffix, std::nullopt, stranger.access).status, 404) << suffix;
  }
  EXPECT_EQ(edit(stranger, "x", {"k"}).status, 404);
  // Sharing someone else's section is 404 for a stranger, but 403 for b, who can see it.
  EXPECT_EQ(share(stranger, b, {id}, "editor").status, 404);
  EXPECT_EQ(share(b, stranger, {id}, "editor").status, 403);  // a recipient may not pass it on

  // Sharing again replaces the open share's role and key.
  ASSERT_EQ(share(a, b, {id}, "editor").status, 200);
  // c gets its own editor share of the same section.
  ASSERT_EQ(share(a, c, {id}, "editor").status, 200);
  // Still one entry for b: sharing again changed the role instead of adding a second share.
  EXPECT_EQ(send("GET", "/api/v1/sections/shared", std::nullopt, b.access).body["sections"].size(), 1u);
  EXPECT_EQ(send("GET", "/api/v1/sections/shared", std::nullopt, b.access).body["sections"][0]["role"], "editor");

  auto accepted = edit(b, "b1", {"assets.bank", "assets.car"});
  ASSERT_EQ(accepted.status, 200) << accepted.body.dump();
  EXPECT_EQ(accepted.body["version"], 2);
  auto changes = send("GET", path + "/changes", std::nullopt, a.access);
  // Two named keys made two records; nextCursor null means no further page.
  ASSERT_EQ(changes.body["changes"].size(), 2u);
  EXPECT_TRUE(changes.body["nextCursor"].is_null());
  EXPECT_EQ(changes.body["changes"][1]["fieldPath"], "assets.bank");  // newest first
  EXPECT_EQ(changes.body["changes"][0]["fieldPath"], "assets.car");
  EXPECT_EQ(changes.body["changes"][0]["editorEmail"], "bea@example.com");
  // editorName is first and last name joined by one space.
  EXPECT_EQ(changes.body["changes"][0]["editorName"], "Bea Editor");
  EXPECT_EQ(changes.body["changes"][0]["reverted"], false);
  EXPECT_EQ(send("GET", path, std::nullopt, a.access).body["encryptedData"], sealed("b1"));

  // The editor undoes their own change: the content before it comes back.
  auto reverted = send("POST", path + "/revert/" + b.id, std::nullopt, b.access);
  // Reverting all of b's records restores v1.
  ASSERT_EQ(reverted.status, 200) << reverted.body.dump();
  // changesReverted counts records, so b's one write of two keys gives 2; the old content returns
  // as a new version 3 rather than rewinding.
  EXPECT_EQ(reverted.body["changesReverted"], 2);
  auto now = send("GET", path, std::nullopt, a.access);
  EXPECT_EQ(now.body["encryptedData"], sealed("v1"));
  EXPECT_EQ(now.body["version"], 3);
  // The original record stays in the list, flagged reverted.
  EXPECT_EQ(send("GET", path + "/changes", std::nullopt, a.access).body["changes"][1]["reverted"], true);

  // A later change by another editor is not silently undone.
  ASSERT_EQ(edit(b, "b2", {"assets.bank"}).status, 200);
  // c writes after b's second edit, on a different key.
  ASSERT_EQ(edit(c, "c1", {"assets.house"}).status, 200);
  auto blocked = send("POST", path + "/revert/" + b.id, std::nullopt, a.access);
  // c's version came after b's, so b's work cannot be reverted before c's, even though the keys
  // differ.
  EXPECT_EQ(blocked.status, 409);
  EXPECT_EQ(blocked.body["error"], "conflict");
  EXPECT_EQ(blocked.body["message"], "Later changes by another editor must be reverted first");
  // The owner reverts the later editor first, then the earlier one.
  EXPECT_EQ(send("POST", path + "/revert/" + c.id, std::nullopt, a.access).body["changesReverted"], 1);
  // Undoing c's one version leaves b2 in place.
  EXPECT_EQ(send("GET", path, std::nullopt, a.access).body["encryptedData"], sealed("b2"));
  // b1's records were already reverted, so only b2's one record is counted and v1 returns.
  EXPECT_EQ(send("POST", path + "/revert/" + b.id, std::nullopt, a.access).body["changesReverted"], 1);
  EXPECT_EQ(send("GET", path, std::nullopt, a.access).body["encryptedData"], sealed("v1"));

  // After the revoke the section is gone for the recipient.
  auto outgoing = send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, a.access);
  // Two recipients, b and c; bea is listed first and her share's id is taken from there.
  ASSERT_EQ(outgoing.body["recipients"].size(), 2u);
  EXPECT_EQ(outgoing.body["recipients"][0]["email"], "bea@example.com");
  std::string share_id = outgoing.body["recipients"][0]["shares"][0]["shareId"];
  // The recipient gets 403 and a stranger 404; only the owner may revoke.
  EXPECT_EQ(send("POST", "/api/v1/sections/shares/" + share_id + "/revoke", Json::object(), b.access).status, 403);
  EXPECT_EQ(send("POST", "/api/v1/sections/shares/" + share_id + "/revoke", Json::object(), stranger.access).status,
            404);
  EXPECT_EQ(send("POST", "/api/v1/sections/shares/" + share_id + "/revoke", Json::object(), a.access).status, 200);
  EXPECT_TRUE(send("GET", "/api/v1/sections/shared", std::nullopt, b.access).body["sections"].empty());
  // After the revoke b gets 404, as a stranger would.
  EXPECT_EQ(send("GET", path, std::nullopt, b.access).status, 404);
  EXPECT_EQ(edit(b, "b3", {"k"}).status, 404);
  auto after = send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, a.access);
  // A revoked share stays in the owner's outgoing list, flagged revoked.
  EXPECT_EQ(after.body["recipients"][0]["shares"][0]["revoked"], true);

  auto log = event_types(send("GET", "/api/v1/activity", std::nullopt, a.access));
  EXPECT_EQ(log[0], "share_revoke");
  EXPECT_NE(std::find(log.begin(), log.end(), "editor_changes_reverted"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "section_share"), log.end());
  // b's history names the section and its owner in the metadata of b's latest update.
  auto blog = send("GET", "/api/v1/activity", std::nullopt, b.access);
  EXPECT_EQ(blog.body["activities"][0]["eventType"], "section_update");
  EXPECT_EQ(blog.body["activities"][0]["metadata"]["sectionName"], "assets");
  EXPECT_EQ(blog.body["activities"][0]["metadata"]["email"], "owner@example.com");
}

// An owner's section shared for editing with `editors`, and a way to write it as one of them.
class SharedSection : public BackendTest {
 protected:
  // The owner is signed up before each test; the editors are signed up by the test itself and
  // passed to share_with.
  void SetUp() override {
    BackendTest::SetUp();
    owner = sign_up("owner@example.com", "Olive", "Owner");
  }
  // Must run before edit, revert or content, which use `path`: uploads assets as v1 and shares it
  // for editing with each account given.
  void share_with(const std::vector<Account*>& editors) {
    id = upload(owner, "assets", sealed("v1"));
    path = "/api/v1/sections/" + id;
    // An ASSERT here returns only from this helper; the test carries on.
    for (Account* e : editors) ASSERT_EQ(share(owner, *e, {id}, "editor").status, 200);
  }
  // Unlike the edit of the test above, this sends no trackChanges.
  Answer edit(const Account& who, const std::string& content, const std::vector<std::string>& fields) {
    return send("POST", path + "/update",
                Json{{"encryptedData", sealed(content)}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", fields}},
                who.access);
  }
  Answer revert(const Account& who, const std::string& editor_id) {
    return send("POST", path + "/revert/" + editor_id, std::nullopt, who.access);
  }
  // Reads the content as the owner; empty text when the answer holds no encryptedData.
  std::string content() { return send("GET", path, std::nullopt, owner.access).body.value("encryptedData", ""); }

  Account owner;
  std::string id, path;
};

// c's version names no keys yet still blocks reverting b, so blocking follows versions rather than
// change records.
TEST_F(SharedSection, ALaterVersionWithoutChangeRecordsStillBlocksTheRevert) {
  Account b = sign_up("bea@example.com"), c = sign_up("carl@example.com");
  share_with({&b, &c});
  ASSERT_EQ(edit(b, "b1", {"assets.bank"}).status, 200);
  ASSERT_EQ(edit(c, "c1", {}).status, 200);  // lists no changed keys, but is c's work all the same
  EXPECT_EQ(revert(owner, b.id).status, 409);
  EXPECT_EQ(content(), sealed("c1"));
  // c's version is undone first, then b's.
  EXPECT_EQ(revert(owner, c.id).status, 200);
  // With c undone, b's content is back.
  EXPECT_EQ(content(), sealed("b1"));
  auto undone = revert(owner, b.id);
  EXPECT_EQ(undone.status, 200);
  EXPECT_EQ(undone.body["changesReverted"], 1);
  EXPECT_EQ(content(), sealed("v1"));
  // A second revert finds nothing left and reports 0 rather than failing.
  EXPECT_EQ(revert(owner, b.id).body["changesReverted"], 0);  // nothing left
}

// After b deletes the account, the owner still sees b's records under b's id, address and name,
// and can revert both.
TEST_F(SharedSection, ChangesOutliveTheEditorsAccount) {
  Account b = sign_up("vandal@example.com", "Val", "Dal");
  share_with({&b});
  ASSERT_EQ(edit(b, "defaced", {"assets.bank", "assets.car"}).status, 200);
  ASSERT_EQ(send("DELETE", "/api/v1/users/account", Json{{"confirmationText", "DELETE MY ACCOUNT"}}, b.access).status,
            200);

  auto listed = send("GET", path + "/changes", std::nullopt, owner.access);
  ASSERT_EQ(listed.status, 200);
  ASSERT_EQ(listed.body["changes"].size(), 2u);
  EXPECT_EQ(listed.body["changes"][0]["editorId"], b.id);
  EXPECT_EQ(listed.body["changes"][0]["editorEmail"], "vandal@example.com");
  EXPECT_EQ(listed.body["changes"][0]["editorName"], "Val Dal");
  auto undone = revert(owner, b.id);
  ASSERT_EQ(undone.status, 200) << undone.body.dump();
  // Both records of b's one write count, as when b still existed.
  EXPECT_EQ(undone.body["changesReverted"], 2);
  EXPECT_EQ(content(), sealed("v1"));
  auto log = send("GET", "/api/v1/activity", std::nullopt, owner.access);
  EXPECT_EQ(log.body["activities"][0]["eventType"], "editor_changes_reverted");
  // The owner's entry for the revert names the deleted editor's address.
  EXPECT_EQ(log.body["activities"][0]["metadata"]["email"], "vandal@example.com");
}

// The owner's history is built from b's edit, s's suggestion, b's own revert, b's second edit and
// the owner's revert.
TEST_F(SharedSection, TheOwnersHistoryShowsWhatOthersDid) {
  Account b = sign_up("bea@example.com"), s = sign_up("sue@example.com");
  share_with({&b});
  // s may only suggest, not edit.
  ASSERT_EQ(share(owner, s, {id}, "suggester").status, 200);
  ASSERT_EQ(edit(b, "b1", {"assets.bank"}).status, 200);
  ASSERT_EQ(send("POST", path + "/suggest", Json{{"encryptedData", sealed("idea")}, {"nonce", "AAAAAAAAAAAAAAAA"}},
                 s.access)
                .status,
            201);
  ASSERT_EQ(revert(b, b.id).status, 200);  // the editor undoes their own change
  ASSERT_EQ(edit(b, "b2", {"assets.car"}).status, 200);
  ASSERT_EQ(revert(owner, b.id).status, 200);  // the owner's own act, in the owner's history once

  auto owners = send("GET", "/api/v1/activity", std::nullopt, owner.access).body["activities"];
  struct Seen {
    std::string type, email;
    bool has_address;
  };
  std::vector<Seen> seen;
  for (const auto& a : owners) {
    // Shares are skipped; the next line skips creation, registration and logins too.
    if (a["eventType"] == "section_share") continue;
    if (a["eventType"] == "section_create" || a["eventType"] == "register" || a["eventType"] == "login") continue;
    seen.push_back({a["eventType"], a["metadata"].value("email", ""), !a["ipAddress"].is_null()});
  }
  // Five remain: the owner's revert, b's second edit, b's revert, s's suggestion and b's first
  // edit.
  ASSERT_EQ(seen.size(), 5u);
  // Newest first: the owner's revert (with the owner's address), then what the others did (without theirs).
  EXPECT_EQ(seen[0].type, "editor_changes_reverted");
  // Only the owner's own act carries an address in the owner's history.
  EXPECT_TRUE(seen[0].has_address);
  std::vector<std::pair<std::string, std::string>> others;
  for (size_t i = 1; i < seen.size(); ++i) {
    others.emplace_back(seen[i].type, seen[i].email);
    // The other actors' entries carry no address in the owner's history.
    EXPECT_FALSE(seen[i].has_address) << seen[i].type;
  }
  EXPECT_EQ(others, (std::vector<std::pair<std::string, std::string>>{
                        {"section_update", "bea@example.com"},
                        {"editor_changes_reverted", "bea@example.com"},
                        {"suggestion_create", "sue@example.com"},
                        {"section_update", "bea@example.com"}}));
  // Entries without a sectionName default to assets, so only another name would fail.
  for (const auto& a : owners) EXPECT_EQ(a["metadata"].value("sectionName", "assets"), "assets");

  // The actors' own histories keep their entries, naming the owner, with their own address.
  auto bea = send("GET", "/api/v1/activity", std::nullopt, b.access).body["activities"];
  // b's newest entry is the second edit, naming the owner, from the loopback address.
  EXPECT_EQ(bea[0]["eventType"], "section_update");
  EXPECT_EQ(bea[0]["metadata"]["email"], "owner@example.com");
  EXPECT_EQ(bea[0]["ipAddress"], "127.0.0.1");
  auto sue = send("GET", "/api/v1/activity", std::nullopt, s.access).body["activities"];
  EXPECT_EQ(sue[0]["eventType"], "suggestion_create");
  EXPECT_EQ(sue[0]["metadata"]["email"], "owner@example.com");
}

// A viewer may not suggest, nor may the owner; only the suggester gets 201 and a suggestionId.
TEST_F(Api, SuggestionsNeedASuggesterOrEditor) {
  Account a = sign_up("owner@example.com");
  Account viewer = sign_up("viewer@example.com");
  Account suggester = sign_up("suggester@example.com");
  std::string id = upload(a, "healthcare");
  ASSERT_EQ(share(a, viewer, {id}, "viewer").status, 200);
  ASSERT_EQ(share(a, suggester, {id}, "suggester").status, 200);
  Json proposal = {{"encryptedData", sealed("idea")}, {"nonce", "AAAAAAAAAAAAAAAA"}};
  EXPECT_EQ(send("POST", "/api/v1/sections/" + id + "/suggest", proposal, viewer.access).status, 403);
  EXPECT_EQ(send("POST", "/api/v1/sections/" + id + "/suggest", proposal, a.access).status, 403);
  auto ok = send("POST", "/api/v1/sections/" + id + "/suggest", proposal, suggester.access);
  EXPECT_EQ(ok.status, 201);
  EXPECT_FALSE(ok.body.value("suggestionId", "").empty());
  EXPECT_EQ(send("GET", "/api/v1/activity", std::nullopt, suggester.access).body["activities"][0]["eventType"],
            "suggestion_create");
  // The owner's content did not change.
  EXPECT_EQ(send("GET", "/api/v1/sections/" + id, std::nullopt, a.access).body["version"], 1);
}

// body builds a valid viewer share of `id` for b, then overwrites the keys a case gives; each case
// changes one thing.
TEST_F(Api, ShareRequestsAreChecked) {
  Account a = sign_up("owner@example.com");
  Account b = sign_up("friend@example.com");
  std::string id = upload(a, "assets");
  std::string other = upload(a, "loans");
  auto body = [&](Json changes) {
    Json j = {{"recipientEmail", b.email}, {"sectionIds", {id}}, {"role", "viewer"},
              {"encryptedDeksForRecipient", {{{"sectionId", id}, {"encryptedDek", wrapped_key()}}}}};
    // items() replaces whole top-level keys, so a case's array replaces the default rather than
    // merging.
    for (auto& [k, v] : changes.items()) j[k] = v;
    return j;
  };
  struct Case {
    Json changes;
    int status;
  } cases[] = {
      {{{"role", "owner"}}, 400},
      {{{"recipientEmail", "unknown@example.com"}}, 404},
      {{{"recipientEmail", a.email}}, 400},
      {{{"sectionIds", Json::array()}}, 400},
      {{{"sectionIds", {id, other}}}, 400},  // a key missing for `other`
      {{{"encryptedDeksForRecipient", {{{"sectionId", id}, {"encryptedDek", "short"}}}}}, 400},
      {{{"sectionIds", {"no-such-section"}},
        {"encryptedDeksForRecipient", {{{"sectionId", "no-such-section"}, {"encryptedDek", wrapped_key()}}}}},
       404},
  };
  // Cases cover a bad role, an unknown recipient, sharing with oneself, no sections, a missing
  // key, a short key and an unknown section.
  for (const Case& c : cases) {
    EXPECT_EQ(send("POST", "/api/v1/sections/share", body(c.changes), a.access).status, c.status) << c.changes.dump();
  }
  // None of the refused requests shared anything with b.
  EXPECT_TRUE(send("GET", "/api/v1/sections/shared", std::nullopt, b.access).body["sections"].empty());
  // The unchanged body succeeds, so each refusal above comes from its change alone.
  EXPECT_EQ(send("POST", "/api/v1/sections/share", body(Json::object()), a.access).status, 200);
}

// a shares a section with b and b shares one with a, so the deletion must clear shares in both
// directions.
TEST_F(Api, AccountDeletion) {
  Account a = sign_up("leaving@example.com");
  Account b = sign_up("staying@example.com");
  std::string id = upload(a, "assets");
  ASSERT_EQ(share(a, b, {id}, "viewer").status, 200);
  std::string mine = upload(b, "loans");
  ASSERT_EQ(share(b, a, {mine}, "viewer").status, 200);

  // Lowercase, a trailing space and empty text are all refused; the phrase must match exactly.
  for (const char* text : {"delete my account", "DELETE MY ACCOUNT ", ""}) {
    auto r = send("DELETE", "/api/v1/users/account", Json{{"confirmationText", text}}, a.access);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["error"], "invalid_confirmation");
    EXPECT_EQ(r.body["message"], "You must type \"DELETE MY ACCOUNT\" exactly");
  }
  // The refused attempts left the session working.
  EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, a.access).status, 200);

  auto gone = send("DELETE", "/api/v1/users/account", Json{{"confirmationText", "DELETE MY ACCOUNT"}}, a.access);
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, a.access).status, 401);
  EXPECT_EQ(send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}}).status, 401);
  // sign_up's password no longer logs in.
  EXPECT_EQ(send("POST", "/api/v1/auth/login",
                 Json{{"email", a.email}, {"password", "correct horse leaving@example.com"}})
                .status,
            401);
  // a's section is gone from b's shared list, and b's share to a from b's outgoing list.
  EXPECT_TRUE(send("GET", "/api/v1/sections/shared", std::nullopt, b.access).body["sections"].empty());
  EXPECT_TRUE(send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, b.access).body["recipients"].empty());
  // The public-key lookup for the deleted address is 404.
  EXPECT_EQ(send("GET", "/api/v1/users/public-key/" + a.email).status, 404);

  // Nothing of the user stays in any table.
  std::vector<std::string> left;
  // Reads the tables directly through the database, in a read transaction.
  database->db().transact(Access::read, [&](Sql& sql) {
    for (const char* q : {"SELECT COUNT(*) FROM users WHERE id = $1",
                          "SELECT COUNT(*) FROM sessions WHERE user_id = $1",
                          "SELECT COUNT(*) FROM sections WHERE owner_id = $1",
                          "SELECT COUNT(*) FROM shares WHERE recipient_id = $1",
                          "SELECT COUNT(*) FROM activity WHERE user_id = $1"}) {
      if (sql.query(q, {a.id}).at(0).integer(0) != 0) left.push_back(q);
    }
    // Versions are keyed by section, so this count uses a's section id.
    if (sql.query("SELECT COUNT(*) FROM section_versions WHERE section_id = $1", {id}).at(0).integer(0) != 0)
      left.push_back("section_versions");
  });
  // left.front() is evaluated only when the check fails, so left is never empty there.
  EXPECT_TRUE(left.empty()) << left.front();
  // A new account under the same address starts empty.
  Account again = sign_up("leaving@example.com");
  // The new account under the old address sees none of the old sections.
  EXPECT_TRUE(send("GET", "/api/v1/sections/mine", std::nullopt, again.access).body["sections"].empty());
}

TEST_F(Api, FindingUsersAndTheirKeys) {
  Account me = sign_up("searcher@example.com", "Sam", "Searcher");
  // Twelve accounts whose address starts with sa, more than one search returns.
  for (int i = 0; i < 12; ++i) sign_up("sa" + std::to_string(i) + "@example.com", "Sa", "Person");
  sign_up("zoe@example.com", "Zoe", "Zed");

  auto search = [&](const std::string& q) {
    return send("GET", "/api/v1/users/autocomplete?q=" + q, std::nullopt, me.access).body["users"];
  };
  // A one-letter query finds nothing, though zoe exists.
  EXPECT_TRUE(search("z").empty());
  EXPECT_EQ(search("sa").size(), 10u);  // at most 10, never the caller
  for (const auto& u : search("sa")) EXPECT_NE(u["email"], me.email);
  // %20 is an encoded space, so the query spans first and last name.
  auto zoe = search("Zoe%20Z");
  ASSERT_EQ(zoe.size(), 1u);
  EXPECT_EQ(zoe[0]["name"], "Zoe Zed");
  EXPECT_EQ(zoe[0]["publicKey"], sample_public_key());
  // %25%25 decodes to %%, which must match only literally, not as a LIKE wildcard.
  EXPECT_TRUE(search("%25%25").empty());  // wildcards are plain text
  // Search needs a token; the public-key lookup below does not.
  EXPECT_EQ(send("GET", "/api/v1/users/autocomplete?q=zo").status, 401);

  // %40 is @; the address matches despite its capitals.
  auto key = send("GET", "/api/v1/users/public-key/ZOE%40example.com");
  ASSERT_EQ(key.status, 200);
  EXPECT_EQ(key.body["publicKey"], sample_public_key());
  EXPECT_EQ(send("GET", "/api/v1/users/public-key/nobody%40example.com").status, 404);
}

// Shrinks the limits so a few requests reach them: three failures per address and e-mail pair in
// 600 seconds, two key lookups in 600 seconds.
TEST_F(Api, PasswordAndLookupRateLimits) {
  settings.login_per_email = {3, 600};
  settings.public_key_per_address = {2, 600};
  settings.trusted_proxies = {"127.0.0.1"};  // so that a test can speak from several addresses
  // start() comes after the settings change, so the server uses them.
  start();
  sign_up("limited@example.com");
  auto login = [&](const std::string& email, const std::string& password, const std::string& from) {
    return send("POST", "/api/v1/auth/login", Json{{"email", email}, {"password", password}}, "",
                {{"X-Forwarded-For", from}});
  };
  const std::string right = "correct horse limited@example.com", guesser = "203.0.113.9", owner = "198.51.100.7";
  // Right passwords are not failures: the owner signs in as often as they like.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login("limited@example.com", right, owner).status, 200);
  // Three wrong passwords from the guesser fill the limit of 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login("limited@example.com", "x", guesser).status, 401);
  // The fourth, with the address in capitals, counts for the same pair and gets 429.
  auto limited = login("LIMITED@example.com", "x", guesser);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body["error"], "rate_limited");
  EXPECT_FALSE(limited.header("Retry-After").empty());
  EXPECT_EQ(login("limited@example.com", right, guesser).status, 429);  // that pair is held up
  // The guesses did not lock the owner out, nor the guesser's other addresses.
  EXPECT_EQ(login("limited@example.com", right, owner).status, 200);
  // Another e-mail address from the guesser still gets a plain 401.
  EXPECT_EQ(login("other@example.com", "x", guesser).status, 401);

  EXPECT_EQ(send("GET", "/api/v1/users/public-key/limited%40example.com").status, 200);
  EXPECT_EQ(send("GET", "/api/v1/users/public-key/limited%40example.com").status, 200);
  // The third key lookup is over the limit of 2.
  EXPECT_EQ(send("GET", "/api/v1/users/public-key/limited%40example.com").status, 429);

  // Registrations count per address too: taken, taken, then held back.
  Json again = {{"email", "limited@example.com"}, {"password", "long enough"}, {"publicKey", sample_public_key()},
                {"firstName", "L"}, {"lastName", "M"}};
  // These carry no X-Forwarded-For, so they count for the loopback address under the lowered limit
  // of 3.
  EXPECT_EQ(send("POST", "/api/v1/auth/register", again).status, 409);
  EXPECT_EQ(send("POST", "/api/v1/auth/register", again).status, 409);
  EXPECT_EQ(send("POST", "/api/v1/auth/register", again).status, 429);
}

// Searches are cut to two a minute; the third gets 429 with Retry-After equal to the 60-second
// window.
TEST_F(Api, UserSearchesAreLimitedPerUser) {
  settings.search_per_user = {2, 60};
  start();
  Account me = sign_up("searcher@example.com"), other = sign_up("other@example.com");
  auto search = [&](const Account& who) {
    return send("GET", "/api/v1/users/autocomplete?q=ot", std::nullopt, who.access);
  };
  EXPECT_EQ(search(me).status, 200);
  EXPECT_EQ(search(me).status, 200);
  auto limited = search(me);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body["error"], "rate_limited");
  EXPECT_EQ(limited.header("Retry-After"), "60");
  // Another user from the same address is still served.
  EXPECT_EQ(search(other).status, 200);  // from the same address, but another user
}

// A preflight from the configured app origin gets 204 with the allowed methods and headers; any
// other origin gets no CORS headers.
TEST_F(Api, CrossOriginRules) {
  auto preflight = [&](const std::string& origin) {
    return send_raw("OPTIONS", "/api/v1/auth/login", "", "",
                    {{"Origin", origin}, {"Access-Control-Request-Method", "POST"},
                     {"Access-Control-Request-Headers", "content-type,x-native-client"}});
  };
  auto allowed = preflight("orvanel-app://localhost");
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(allowed.header("Access-Control-Allow-Origin"), "orvanel-app://localhost");
  EXPECT_EQ(allowed.header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(allowed.header("Access-Control-Allow-Methods"), "GET, POST, DELETE");
  EXPECT_EQ(allowed.header("Access-Control-Allow-Headers"),
            "Content-Type, Authorization, x-native-client, x-refresh-token");

  auto other = preflight("https://evil.example");
  EXPECT_EQ(other.header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(other.header("Access-Control-Allow-Credentials"), "");

  // Real requests echo an allowed Origin and send no Allow-Origin for any other.
  auto login = send("POST", "/api/v1/auth/login", Json{{"email", "x@example.com"}, {"password", "x"}}, "",
                    {{"Origin", "orvanel-app://localhost"}});
  EXPECT_EQ(login.header("Access-Control-Allow-Origin"), "orvanel-app://localhost");
  auto foreign = send("POST", "/api/v1/auth/login", Json{{"email", "x@example.com"}, {"password", "x"}}, "",
                      {{"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.header("Access-Control-Allow-Origin"), "");
  // Without an Origin (the host's HTTP bridge) the request is served normally.
  EXPECT_EQ(send("GET", "/api/v1/health").status, 200);
}

// First with no trusted proxies, so the header is ignored; then, with the loopback address
// trusted, the right-most entry is believed.
TEST_F(Api, ForwardedForCountsOnlyFromConfiguredProxies) {
  Account a = sign_up("proxied@example.com");
  auto last_ip = [&] {
    return send("GET", "/api/v1/activity", std::nullopt, a.access).body["activities"][0]["ipAddress"];
  };
  // The failed login puts a new entry at the head of the activity log.
  send("POST", "/api/v1/auth/login", Json{{"email", a.email}, {"password", "wrong"}}, "",
       {{"X-Forwarded-For", "203.0.113.9"}});
  EXPECT_EQ(last_ip(), "127.0.0.1");

  settings.trusted_proxies = {"127.0.0.1"};
  // Restarts so the trusted proxy takes effect.
  start();
  send("POST", "/api/v1/auth/login", Json{{"email", a.email}, {"password", "wrong"}}, "",
       {{"X-Forwarded-For", "198.51.100.1, 203.0.113.9"}});
  EXPECT_EQ(last_ip(), "203.0.113.9");  // the hop the proxy saw, not what the client claimed before it
}

// The offsets are seconds: two hours expires the one-hour access token, and each refresh moves the
// 30-day refresh window on.
TEST_F(Api, ExpiredAccessTokenIsRefusedAndRefreshSlides) {
  Account a = sign_up("clock@example.com");
  clock_offset = 2 * 3600;  // past the access token's hour
  EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, a.access).status, 401);
  auto r = send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, r.body["accessToken"]).status, 200);
  clock_offset = 2 * 3600 + 29 * 24 * 3600;  // 29 days after that refresh: still inside the slid window
  EXPECT_EQ(send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}}).status, 200);
  // 31 days after the last refresh is past the 30-day window, so it fails.
  clock_offset = 2 * 3600 + 29 * 24 * 3600 + 31 * 24 * 3600;
  EXPECT_EQ(send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", a.refresh}}).status, 401);
}

TEST_F(Api, CallbackPageIsServedFromItsFolder) {
  EXPECT_EQ(send("GET", "/auth/callback").status, 404);  // no folder configured
  // The port goes into the folder name, so each test server gets its own folder.
  auto dir = std::filesystem::temp_directory_path() / ("orvanel-callback-" + std::to_string(port));
  std::filesystem::create_directories(dir / "assets");
  std::ofstream(dir / "index.html") << "<!doctype html><script src=\"assets/page.js\"></script>";
  std::ofstream(dir / "assets" / "page.js") << "console.log(1)";
  // A file beside the folder, which the escape attempts below try to reach.
  std::ofstream(dir.parent_path() / "secret.txt") << "outside";
  settings.callback_dir = dir.string();
  start();
  httplib::Client c("127.0.0.1", port);
  // Token query parameters do not change which file is served.
  auto page = c.Get("/auth/callback?accessToken=a&refreshToken=b&source=desktop");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<script"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  // The page's policy allows only scripts from its own origin.
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  auto script = c.Get("/auth/callback/assets/page.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // Encoded forms of ../ with %2F, %2e%2e and both together must each give 404.
  for (const char* escape : {"/auth/callback/..%2Fsecret.txt", "/auth/callback/%2e%2e/secret.txt",
                             "/auth/callback/assets/%2e%2e%2f%2e%2e%2fsecret.txt"}) {
    auto r = c.Get(escape);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << escape;
  }
  // Removes the folder and the file beside it, which live outside the fixture's own clean-up.
  std::filesystem::remove_all(dir);
  std::filesystem::remove(dir.parent_path() / "secret.txt");
}

}  // namespace
}  // namespace orvanel::backend::testing
