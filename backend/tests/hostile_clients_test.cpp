// What strangers must not be able to do to an account: keep its owner from registering or signing in, guess
// its password quickly, fill the disk through it, and what concurrent account deletions must not turn into.
#include <sodium.h>

#include <atomic>
#include <future>
#include <thread>

#include "backend_fixture.h"

namespace orvanel::backend::testing {
namespace {

using Hostile = BackendTest;

Json registration(const std::string& email, const std::string& password) {
  return {{"email", email}, {"password", password}, {"publicKey", sample_public_key()}, {"firstName", "V"},
          {"lastName", "W"}};
}

Json upload_body(const std::string& name, const std::string& data) {
  return {{"sectionName", name}, {"encryptedData", data}, {"nonce", "AAAAAAAAAAAAAAAA"}};
}

std::string from(int i) { return "10.0.0." + std::to_string(i); }

TEST_F(Hostile, AStrangersRequestsDoNotKeepTheOwnerFromRegistering) {
  settings.login_per_email = {10, 15 * 60};
  settings.trusted_proxies = {"127.0.0.1"};
  start();
  const std::string victim = "victim@example.com";
  // Ten refused requests for the victim's address, one from each of ten addresses.
  for (int i = 1; i <= 10; ++i) {
    auto r = send("POST", "/api/v1/auth/register", registration(victim, "short"), "", {{"X-Forwarded-For", from(i)}});
    EXPECT_EQ(r.status, 400) << i;
  }
  auto owner = send("POST", "/api/v1/auth/register", registration(victim, "the owner's own"), "",
                    {{"X-Forwarded-For", "198.51.100.1"}});
  EXPECT_EQ(owner.status, 201) << owner.body.dump();
  // One address that keeps sending sound requests is still held up, and only that address.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(send("POST", "/api/v1/auth/register", registration(victim, "another one"), "",
                   {{"X-Forwarded-For", from(99)}})
                  .status,
              409);
  EXPECT_EQ(send("POST", "/api/v1/auth/register", registration(victim, "another one"), "",
                 {{"X-Forwarded-For", from(99)}})
                .status,
            429);
  EXPECT_EQ(send("POST", "/api/v1/auth/register", registration("other@example.com", "another one"), "",
                 {{"X-Forwarded-For", from(98)}})
                .status,
            201);
}

TEST_F(Hostile, PasswordsOfNewAccountsHaveEightCharactersOldOnesStillSignIn) {
  auto r = send("POST", "/api/v1/auth/register", registration("seven@example.com", "1234567"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.value("error", ""), "invalid_password");
  EXPECT_EQ(r.body.value("message", ""), "Password must be at least 8 characters");
  EXPECT_FALSE(store->accounts.user_by_email("seven@example.com"));
  EXPECT_EQ(send("POST", "/api/v1/auth/register", registration("eight@example.com", "12345678")).status, 201);

  // An account made before the rule keeps its short password.
  char hash[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str(hash, "a", 1, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
  database->db().transact(Access::write, [&](Sql& sql) {
    sql.query("INSERT INTO users (id, email, email_key, first_name, last_name, password_hash, created_at) "
              "VALUES ('old-account', 'old@example.com', 'old@example.com', 'O', 'A', $1, 1)",
              {std::string(hash)});
  });
  EXPECT_EQ(send("POST", "/api/v1/auth/login", Json{{"email", "old@example.com"}, {"password", "a"}}).status, 200);
}

// 270 wrong passwords from 30 addresses, nine each (under the per-address bound), all at once: the checks
// against the account are held to one at a time with growing hold-backs, only a few wait, and the owner signs
// in within the longest hold-back, from the address the account was made from and from a new one alike.
TEST_F(Hostile, GuessesAgainstOneAccountAreBoundedWhateverTheAddresses) {
  settings.login_per_email = {10, 15 * 60};
  settings.guesses_per_account = {10, 15 * 60};
  settings.trusted_proxies = {"127.0.0.1"};
  start();
  Account owner = sign_up("owner@example.com");
  std::atomic<int> checked{0};
  std::atomic<bool> stopping{false};
  std::vector<std::thread> guessers;
  for (int a = 1; a <= 30; ++a) {
    guessers.emplace_back([&, a] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(120, 0);
      for (int g = 0; g < 9 && !stopping; ++g) {
        auto r = c.Post("/api/v1/auth/login", {{"X-Forwarded-For", from(a)}},
                        Json{{"email", owner.email}, {"password", "guess " + std::to_string(g)}}.dump(),
                        "application/json");
        if (!r) return;  // the service stopped
        // Checked and refused, or refused at once because enough attempts wait for the account.
        EXPECT_TRUE(r->status == 401 || r->status == 429) << r->status;
        checked += r->status == 401;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(8));
  // The owner's attempts wait at most for the hold-back under way (30 s at most), never for the guesses
  // queued; the deadline leaves room for a slow machine.
  auto sign_in = [&](httplib::Headers headers) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(45, 0);
    auto r = c.Post("/api/v1/auth/login", headers,
                    Json{{"email", owner.email}, {"password", "correct horse " + owner.email}}.dump(), "application/json");
    return r ? r->status : 0;
  };
  auto from_home = std::async(std::launch::async, sign_in, httplib::Headers{});
  auto from_elsewhere = std::async(std::launch::async, sign_in, httplib::Headers{{"X-Forwarded-For", "198.51.100.77"}});
  EXPECT_EQ(from_home.get(), 200) << "from the address the account was made from";
  EXPECT_EQ(from_elsewhere.get(), 200) << "from a new address";
  // Ten free failures, then one check per hold-back (1, 2, 4, 8, 16 s): far from the 270 sent.
  EXPECT_LE(checked.load(), 17);
  EXPECT_GE(checked.load(), 10);
  stopping = true;
  stop_service();
  for (std::thread& t : guessers) t.join();
}

TEST_F(Hostile, AnAccountAtItsStorageBoundIsRefusedAndCanStillDelete) {
  settings.max_account_bytes = 3000;
  start();
  Account owner = sign_up("full@example.com"), editor = sign_up("editor@example.com");
  std::string chunk = sealed(std::string(1500, 'c'));  // about 2,000 characters of Base64: one fits
  std::string id = upload(owner, "assets", chunk);
  ASSERT_EQ(share(owner, editor, {id}, "editor").status, 200);
  auto refused = send("POST", "/api/v1/sections/upload", upload_body("loans", chunk), owner.access);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body.value("error", ""), "storage_limit");
  EXPECT_EQ(refused.body.value("message", ""), "Storage limit reached");
  // An editor's versions count against the editor's own bound: one fits, the next is refused.
  auto edit = [&] {
    return send("POST", "/api/v1/sections/" + id + "/update",
                Json{{"encryptedData", chunk}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", {"a"}}},
                editor.access);
  };
  EXPECT_EQ(edit().status, 200);
  EXPECT_EQ(edit().status, 413);
  // Nothing of the refused writes stayed; reading, sharing and revoking still work.
  auto mine = send("GET", "/api/v1/sections/mine", std::nullopt, owner.access);
  ASSERT_EQ(mine.body["sections"].size(), 1u);
  EXPECT_EQ(mine.body["sections"][0]["version"], 2);
  EXPECT_EQ(send("GET", "/api/v1/sections/" + id, std::nullopt, owner.access).status, 200);
  auto shares = send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, owner.access);
  std::string share_id = shares.body["recipients"][0]["shares"][0]["shareId"];
  EXPECT_EQ(send("POST", "/api/v1/sections/shares/" + share_id + "/revoke", Json::object(), owner.access).status, 200);
  EXPECT_EQ(send("DELETE", "/api/v1/users/account", Json{{"confirmationText", "DELETE MY ACCOUNT"}}, owner.access)
                .status,
            200);
}

TEST_F(Hostile, ALargeDeletionLeavesNoWriteAheadLogBehind) {
  if (database->sqlite_file().empty()) GTEST_SKIP() << "the embedded engine's log";
  Account a = sign_up("large@example.com");
  std::string big = sealed(std::string(3 * 1024 * 1024, 'b'));  // 4 MiB of Base64
  for (int i = 0; i < 5; ++i) upload(a, "part " + std::to_string(i), big);
  std::filesystem::path wal = database->sqlite_file().string() + "-wal";
  ASSERT_GT(std::filesystem::file_size(wal), 4u * 1024 * 1024);  // the log keeps its largest write's size
  EXPECT_EQ(send("DELETE", "/api/v1/users/account", Json{{"confirmationText", "DELETE MY ACCOUNT"}}, a.access).status,
            200);
  EXPECT_LT(std::filesystem::file_size(wal), 1024u * 1024);
}

// Requests that meet an account deletion halfway: what they name is gone (404) or was there (success), and the
// deletion goes through.
TEST_F(Hostile, RequestsRacingAnAccountDeletionAnswer404AndTheDeletionSucceeds) {
  const Json confirm = {{"confirmationText", "DELETE MY ACCOUNT"}};
  for (int round = 0; round < 12; ++round) {
    std::string n = std::to_string(round);
    Account owner = sign_up("owner" + n + "@example.com"), other = sign_up("other" + n + "@example.com");
    std::string id = upload(owner, "assets");
    // A share with a recipient who leaves.
    auto shared_with = std::async(std::launch::async, [&] { return share(owner, other, {id}, "editor"); });
    auto left = send("DELETE", "/api/v1/users/account", confirm, other.access);
    int status = shared_with.get().status;
    EXPECT_TRUE(status == 200 || status == 404) << status;
    EXPECT_EQ(left.status, 200);
    // An editor's update and a suggestion while the owner leaves.
    Account owner2 = sign_up("owner2-" + n + "@example.com");
    std::string shared = upload(owner2, "assets");
    Account editor = sign_up("editor" + n + "@example.com");
    ASSERT_EQ(share(owner2, editor, {shared}, "editor").status, 200);
    auto update = std::async(std::launch::async, [&] {
      return send("POST", "/api/v1/sections/" + shared + "/update",
                  Json{{"encryptedData", sealed("new")}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", {"a"}}},
                  editor.access);
    });
    auto suggestion = std::async(std::launch::async, [&] {
      return send("POST", "/api/v1/sections/" + shared + "/suggest",
                  Json{{"encryptedData", sealed("idea")}, {"nonce", "AAAAAAAAAAAAAAAA"}}, editor.access);
    });
    auto deleted = send("DELETE", "/api/v1/users/account", confirm, owner2.access);
    int updated = update.get().status, suggested = suggestion.get().status;
    EXPECT_TRUE(updated == 200 || updated == 404) << updated;
    EXPECT_TRUE(suggested == 201 || suggested == 404) << suggested;
    EXPECT_EQ(deleted.status, 200);
  }
}

TEST_F(Hostile, AnAccountDeletionWhileItsEditorsWriteSucceeds) {
  // A wait no longer than the engine takes to find a deadlock: a deletion that took the editors' locks in the
  // other order would be cancelled here instead, and answered 503.
  settings.database_wait = std::chrono::seconds(1);
  start_on_new_database();
  const Json confirm = {{"confirmationText", "DELETE MY ACCOUNT"}};
  constexpr int kEditors = 4;
  std::vector<Account> editors;
  for (int i = 0; i < kEditors; ++i) editors.push_back(sign_up("busy-editor" + std::to_string(i) + "@example.com"));
  for (int round = 0; round < 10; ++round) {
    Account owner = sign_up("busy-owner" + std::to_string(round) + "@example.com");
    std::vector<std::string> ids = {upload(owner, "assets"), upload(owner, "personal")};
    for (const Account& editor : editors) ASSERT_EQ(share(owner, editor, ids, "editor").status, 200);
    std::atomic<bool> gone{false};
    std::vector<std::future<void>> writers;
    for (int i = 0; i < kEditors; ++i) {
      writers.push_back(std::async(std::launch::async, [&, i] {
        // Each editor keeps writing into both sections until the owner has left.
        for (int n = 0; !gone; ++n) {
          auto r = send("POST", "/api/v1/sections/" + ids[(i + n) % 2] + "/update",
                        Json{{"encryptedData", sealed("edit")}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", {"a"}}},
                        editors[i].access);
          EXPECT_TRUE(r.status == 200 || r.status == 404) << r.status << " " << r.body.dump();
        }
      }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto deleted = send("DELETE", "/api/v1/users/account", confirm, owner.access);
    gone = true;
    for (auto& w : writers) w.get();
    EXPECT_EQ(deleted.status, 200) << "round " << round << ": " << deleted.body.dump();
  }
}

TEST_F(Hostile, NulIsRefusedInEveryStoredText) {
  Account a = sign_up("nul@example.com"), b = sign_up("nul-friend@example.com");
  std::string id = upload(a, "assets");
  const std::string nul("x\0y", 3);
  ASSERT_EQ(share(a, b, {id}, "editor").status, 200);
  std::string share_id =
      send("GET", "/api/v1/sections/shares/outgoing", std::nullopt, a.access).body["recipients"][0]["shares"][0]["shareId"];
  struct Case {
    const char* what;
    std::string method, path;
    std::optional<Json> body;
    std::string token;
  } cases[] = {
      {"register e-mail", "POST", "/api/v1/auth/register", registration("nul@example.com" + nul, "long enough"), ""},
      {"login e-mail", "POST", "/api/v1/auth/login", Json{{"email", "nul@example.com" + nul}, {"password", "p"}}, ""},
      {"section name", "POST", "/api/v1/sections/upload", upload_body("assets" + nul, sealed("x")), a.access},
      {"member name", "POST", "/api/v1/sections/upload",
       Json{{"sectionName", "assets"}, {"encryptedData", sealed("x")}, {"nonce", "AAAAAAAAAAAAAAAA"}, {nul, 1}},
       a.access},
      {"changed field", "POST", "/api/v1/sections/" + id + "/update",
       Json{{"encryptedData", sealed("x")}, {"nonce", "AAAAAAAAAAAAAAAA"}, {"changedFields", {"field" + nul}}},
       b.access},
      {"revoke reason", "POST", "/api/v1/sections/shares/" + share_id + "/revoke", Json{{"reason", "why" + nul}},
       a.access},
      {"recipient", "POST", "/api/v1/sections/share",
       Json{{"recipientEmail", b.email + nul}, {"sectionIds", {id}}, {"role", "viewer"},
            {"encryptedDeksForRecipient", {{{"sectionId", id}, {"encryptedDek", wrapped_key()}}}}},
       a.access},
      {"section id in the path", "GET", "/api/v1/sections/" + id + "%00", std::nullopt, a.access},
      {"e-mail in the path", "GET", "/api/v1/users/public-key/nul%40example.com%00", std::nullopt, ""},
      {"search", "GET", "/api/v1/users/autocomplete?q=nu%00l", std::nullopt, a.access},
  };
  for (const Case& c : cases) {
    auto r = send(c.method, c.path, c.body, c.token);
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body.dump();
    EXPECT_EQ(r.body.value("error", ""), "invalid_request") << c.what;
    EXPECT_EQ(r.body.value("message", ""), "Text must not contain NUL characters") << c.what;
  }
  // Nothing of them was stored.
  auto changes = send("GET", "/api/v1/sections/" + id + "/changes", std::nullopt, a.access);
  EXPECT_TRUE(changes.body["changes"].empty());
  EXPECT_EQ(send("GET", "/api/v1/sections/mine", std::nullopt, a.access).body["sections"].size(), 1u);
}

}  // namespace
}  // namespace orvanel::backend::testing
