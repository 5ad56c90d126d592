// Strangers who hold request bodies, fill the password hashing or guess at one account must not keep anyone
// else from signing in, registering or uploading. The strangers speak from many loopback addresses.
#include <future>
#include <thread>

#include "backend_fixture.h"

namespace orvanel::backend::testing {
namespace {

using SignIn = BackendTest;

constexpr int kAnswerMs = 30000;  // generous: the machine may be busy

std::string head(const std::string& path, size_t length, const std::string& token = "") {
  std::string h = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + std::to_string(length) + "\r\n";
  if (!token.empty()) h += "Authorization: Bearer " + token + "\r\n";
  return h + "\r\n";
}

std::string stranger(int group, int i) { return "127.0." + std::to_string(group) + "." + std::to_string(i); }

// Heads that declare the largest body and bodies sent half-way, from 16 addresses on the sign-in routes and from
// one free account on uploads, are more than all the body bytes the service holds at once.
TEST_F(SignIn, HeadsAndHalfSentBodiesOfStrangersDenyNoOne) {
  settings.max_body_bytes = 256 * 1024;
  settings.max_body_bytes_total = 16 * 1024 * 1024;
  settings.max_connections_per_address = 64;
  start();
  Account owner = sign_up("owner@example.com"), squatter = sign_up("squatter@example.com");
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int a = 1; a <= 16; ++a) {
    for (int c = 0; c < 16; ++c) {
      held.push_back(std::make_unique<RawConnection>(port, stranger(9, a)));
      std::string path = c % 2 ? "/api/v1/auth/login" : "/api/v1/auth/register";
      held.back()->send(head(path, 64 * 1024) + std::string(c < 8 ? 32 * 1024 : 0, ' '));
    }
  }
  for (int c = 0; c < 64; ++c) {
    held.push_back(std::make_unique<RawConnection>(port, stranger(10, 1)));
    held.back()->send(head("/api/v1/sections/upload", 256 * 1024, squatter.access) +
                      std::string(c < 32 ? 128 * 1024 : 0, ' '));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the heads are in; each connection has 10 s to go on

  auto login = send("POST", "/api/v1/auth/login", Json{{"email", owner.email}, {"password", "correct horse " + owner.email}});
  EXPECT_EQ(login.status, 200) << login.body.dump();
  auto registered = send("POST", "/api/v1/auth/register",
                         Json{{"email", "newcomer@example.com"}, {"password", "a long password"},
                              {"publicKey", sample_public_key()}, {"firstName", "N"}, {"lastName", "C"}});
  EXPECT_EQ(registered.status, 201) << registered.body.dump();
  auto uploaded = send("POST", "/api/v1/sections/upload",
                       Json{{"sectionName", "assets"}, {"encryptedData", sealed("32 bytes of a section")},
                            {"nonce", "AAAAAAAAAAAAAAAA"}},
                       owner.access);
  EXPECT_EQ(uploaded.status, 201) << uploaded.body.dump();
}

Json login_body(const std::string& email, const std::string& password) {
  return {{"email", email}, {"password", password}};
}

// Strangers keep the password hashing full, each attempt from an address of its own and none waiting for
// Retry-After. The owner, from the address the account was made from, still signs in every time, and a
// stranger who keeps asking from one address is held to the address's bound though most answers were "busy".
TEST_F(SignIn, TheOwnerSignsInWhileStrangersKeepTheHashingFull) {
  settings.hashing = {2, 32 * 1024 * 1024, 1, 4};  // one costly hash at a time, four waiting
  settings.login_per_address = {10, 15 * 60};
  settings.trusted_proxies = {"127.0.0.1"};
  start();
  const httplib::Headers home = {{"X-Forwarded-For", "203.0.113.5"}};
  auto made = send("POST", "/api/v1/auth/register",
                   Json{{"email", "owner@example.com"}, {"password", "the owner's password"},
                        {"publicKey", sample_public_key()}, {"firstName", "O"}, {"lastName", "W"}},
                   "", home);
  ASSERT_EQ(made.status, 201) << made.body.dump();
  std::atomic<bool> storming = true;
  std::atomic<int> next_address = 0, busy = 0;
  std::vector<std::thread> storm;
  for (int t = 0; t < 24; ++t) {
    storm.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(120, 0);
      while (storming) {
        int n = next_address++;
        std::string from = "10." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
                           std::to_string(n % 256);
        auto r = c.Post("/api/v1/auth/login", {{"X-Forwarded-For", from}},
                        login_body("nobody" + std::to_string(n) + "@example.com", "wrong password").dump(),
                        "application/json");
        if (r && r->status == 503) ++busy;
      }
    });
  }
  // The storm has filled the hashing before anyone else asks.
  for (int i = 0; i < 3000 && busy < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(busy.load(), 50);
  for (int i = 0; i < 5; ++i) {
    auto r = send("POST", "/api/v1/auth/login", login_body("owner@example.com", "the owner's password"), "", home);
    EXPECT_EQ(r.status, 200) << "sign-in " << i << ": " << r.body.dump();
  }
  std::vector<int> answers;
  for (int i = 0; i < 13; ++i)
    answers.push_back(send("POST", "/api/v1/auth/login", login_body("owner@example.com", "a guess"), "",
                           {{"X-Forwarded-For", "198.51.100.7"}})
                          .status);
  storming = false;
  for (std::thread& t : storm) t.join();
  // Ten attempts, busy or checked, then only refusals.
  EXPECT_EQ(std::vector<int>(answers.begin() + 10, answers.end()), std::vector<int>(3, 429)) << ::testing::PrintToString(answers);
}

// The rate counters a login writes are kept in memory and written in the background: with the database's
// writer held by another process, a wrong password is still answered as one, and the counters reach the
// database once it is free.
TEST_F(SignIn, LoginsCountWithoutWaitingForTheDatabasesWriter) {
  if (database->sqlite_file().empty()) GTEST_SKIP() << "on PostgreSQL the outside lock holds the readers too";
  settings.database_wait = std::chrono::seconds(3);
  start_on_new_database();
  auto count_rows = [&] {
    int64_t rows = 0;
    database->db().transact(Access::read, [&](Sql& sql) {
      rows = sql.query("SELECT COUNT(*) FROM rate_limits", {}).at(0).integer(0);
    });
    return rows;
  };
  {
    auto lock = database->lock_out();
    auto r = send("POST", "/api/v1/auth/login", login_body("nobody@example.com", "wrong password"));
    EXPECT_EQ(r.status, 401) << r.body.dump();
  }
  bool written = false;
  for (int i = 0; i < 300 && !written; ++i) {
    written = count_rows() >= 2;  // the address's attempts and the failures for that e-mail and address
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(written);
}

}  // namespace
}  // namespace orvanel::backend::testing
