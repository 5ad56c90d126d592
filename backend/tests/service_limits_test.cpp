// What a public service must withstand: connections that hold on, bodies past their bounds whatever their
// framing, a database that stops answering, and its files' permissions.
#include <sys/stat.h>

#include <future>
#include <optional>

#include "backend_fixture.h"
#include "crypto.h"
#include "http_server_impl.h"

namespace orvanel::backend::testing {
namespace {

using Limits = BackendTest;

// Far above any normal answer time on loopback; an answer that waits for another connection misses it.
constexpr int kPromptMs = 3000;

std::string request(const std::string& method, const std::string& path, const std::string& extra_headers,
                    const std::string& body = "") {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

std::string chunk(const std::string& data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

std::string field(const Json& body, const char* name) {
  return body.is_object() && body.contains(name) && body[name].is_string() ? body[name].get<std::string>() : "";
}

RawConnection::Answer health(int port) {
  RawConnection c(port);
  c.send(request("GET", "/api/v1/health", ""));
  return c.read_answer(kPromptMs);
}

TEST_F(Limits, IdleAndSlowConnectionsHoldNoThread) {
  settings.threads = 2;
  settings.head_deadline = std::chrono::seconds(3);  // several trickled lines, each within the read timeout
  start();
  std::vector<std::unique_ptr<RawConnection>> idle, slow;
  for (int i = 0; i < 16; ++i) idle.push_back(std::make_unique<RawConnection>(port));
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    slow.back()->send("GET /api/v1/health HTTP/1.1\r\n");
  }
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    for (int line = 0; trickling && line < 30; ++line) {
      for (auto& c : slow) c->send("X-Line: " + std::to_string(line) + "\r\n");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(health(port).status, 200) << "request " << i;
  // A request head has its deadline in all, however steadily it trickles in.
  for (auto& c : slow) EXPECT_TRUE(c->closed_within(13000));
  trickling = false;
  trickle.join();
}

TEST_F(Limits, ConnectionsPerAddressAreCappedExceptForTrustedProxies) {
  settings.max_connections_per_address = 4;
  start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the fixture's own connection has gone
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    // Answered and kept alive: the connection holds its place.
    held.back()->send("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(held.back()->read_answer(kPromptMs).status, 200) << i;
  }
  RawConnection over(port);
  over.send(request("GET", "/api/v1/health", ""));
  EXPECT_TRUE(over.closed_within(kPromptMs));
  held.clear();  // closing one frees its place
  bool answered = false;
  for (int i = 0; i < 20 && !answered; ++i) {
    answered = health(port).status == 200;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(answered);

  settings.trusted_proxies = {"127.0.0.1"};
  start();
  for (int i = 0; i < 6; ++i) held.push_back(std::make_unique<RawConnection>(port));
  EXPECT_EQ(health(port).status, 200);
}

TEST_F(Limits, BodiesAreBoundedWhateverTheirFraming) {
  settings.max_body_bytes = 256 * 1024;
  start();
  Account a = sign_up("bounds@example.com");
  std::string auth = "Authorization: Bearer " + a.access + "\r\n";
  std::string json = "Content-Type: application/json\r\n";
  std::string login = R"({"email":"bounds@example.com","password":"x"})";
  std::string upload_body = R"({"sectionName":"assets","encryptedData":")" + std::string(100 * 1024, 'A') +
                            R"(","nonce":"AAAAAAAAAAAAAAAA"})";
  auto chunked = [](const std::string& body) {
    std::string out;
    for (size_t i = 0; i < body.size(); i += 8192) out += chunk(body.substr(i, 8192));
    return out;
  };
  std::string deep = R"({"email":)" + std::string(100, '[') + std::string(100, ']') + "}";
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    const char* code;
  } cases[] = {
      {"gzip", request("POST", "/api/v1/auth/login", json + "Content-Encoding: gzip\r\nContent-Length: 4\r\n", "\x1f\x8b\x08\0"),
       415, "unsupported_encoding"},
      {"deflate on upload",
       request("POST", "/api/v1/sections/upload", auth + json + "Content-Encoding: identity, deflate\r\nContent-Length: 2\r\n", "{}"),
       415, "unsupported_encoding"},
      // Refused as soon as the bound is passed, without waiting for the body's end.
      {"chunked past the small bound",
       request("POST", "/api/v1/auth/login", json + "Transfer-Encoding: chunked\r\n", chunked(std::string(70 * 1024, ' '))),
       413, "payload_too_large"},
      {"chunked past the content bound",
       request("POST", "/api/v1/sections/upload", auth + json + "Transfer-Encoding: chunked\r\n",
               chunked(std::string(300 * 1024, ' '))),
       413, "payload_too_large"},
      {"small endpoint, declared length",
       request("POST", "/api/v1/auth/login", json + "Content-Length: " + std::to_string(64 * 1024 + 1) + "\r\n"), 413,
       "payload_too_large"},
      {"nested too deep", request("POST", "/api/v1/auth/login", json + "Content-Length: " + std::to_string(deep.size()) + "\r\n", deep),
       400, "invalid_json"},
      {"chunked upload within bounds",
       request("POST", "/api/v1/sections/upload", auth + json + "Transfer-Encoding: chunked\r\n",
               chunked(upload_body) + "0\r\n\r\n"),
       201, ""},
      {"chunked login", request("POST", "/api/v1/auth/login", json + "Transfer-Encoding: chunked\r\n", chunked(login) + "0\r\n\r\n"),
       401, "invalid_credentials"},
      // No length and no chunks: an empty body, served at once.
      {"POST without a length", request("POST", "/api/v1/auth/logout", auth), 200, ""},
  };
  for (const Case& c : cases) {
    RawConnection conn(port);
    conn.send(c.bytes);
    auto answer = conn.read_answer(kPromptMs);
    EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.head;
    if (*c.code) {
      EXPECT_EQ(field(answer.body, "error"), c.code) << c.what;
    }
  }
  RawConnection conn(port);
  conn.send(request("POST", "/api/v1/auth/login", json + "Content-Encoding: br\r\nContent-Length: 2\r\n", "{}"));
  EXPECT_EQ(field(conn.read_answer(kPromptMs).body, "message"), "Content-Encoding is not supported");
  // Nesting up to the bound is still JSON.
  std::string nested = R"({"email":)" + std::string(63, '[') + std::string(63, ']') + "}";
  auto r = send_raw("POST", "/api/v1/auth/login", nested, "application/json");
  EXPECT_EQ(field(r.body, "error"), "invalid_request");
}

// A body is read only for a route that exists and, where the route needs a signed-in user, a valid token: a
// stranger's 8 MiB upload is refused from its head, and its connection closed.
TEST_F(Limits, BodiesAreNotReadForUnknownRoutesOrWithoutAToken) {
  std::string big = "Content-Type: application/json\r\nContent-Length: 8000000\r\n";
  struct Case {
    const char* what;
    std::string path, headers;
    int status;
  } cases[] = {
      {"no token", "/api/v1/sections/upload", big, 401},
      {"a token the service never gave", "/api/v1/sections/upload", big + "Authorization: Bearer made-up\r\n", 401},
      {"unknown route", "/api/v1/sections/nowhere/upload",
       "Content-Type: application/json\r\nContent-Length: 60000\r\n", 404},
  };
  for (const Case& c : cases) {
    RawConnection conn(port);
    conn.send(request("POST", c.path, c.headers));
    EXPECT_EQ(conn.read_answer(kPromptMs).status, c.status) << c.what;
    EXPECT_TRUE(conn.closed_within(kPromptMs)) << c.what;
  }
}

// Body bytes are counted as they arrive: a head holds nothing, a body that would pass the bound is refused.
TEST_F(Limits, BodyBytesAreBoundedAcrossConnections) {
  settings.max_body_bytes = 700 * 1024;
  settings.max_body_bytes_total = 1024 * 1024;
  start();
  Account a = sign_up("budget@example.com"), b = sign_up("budget-too@example.com");
  std::string body = R"({"sectionName":"assets","encryptedData":")" + std::string(650 * 1024, 'A') +
                     R"(","nonce":"AAAAAAAAAAAAAAAA"})";
  auto head = [&](const Account& who) {
    return "Authorization: Bearer " + who.access + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n";
  };
  // Two bodies that do not fit at once, from two accounts and addresses: whichever is read second is refused.
  RawConnection first(port, "127.0.11.1"), second(port, "127.0.11.2");
  first.send(request("POST", "/api/v1/sections/upload", head(a), body.substr(0, body.size() - 1)));
  second.send(request("POST", "/api/v1/sections/upload", head(b), body.substr(0, body.size() - 1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  first.send(body.substr(body.size() - 1));
  second.send(body.substr(body.size() - 1));
  auto one = first.read_answer(kPromptMs), other = second.read_answer(kPromptMs);
  if (one.status > other.status) std::swap(one, other);
  EXPECT_EQ(one.status, 201);
  EXPECT_EQ(other.status, 503);
  EXPECT_NE(other.head.find("Retry-After: "), std::string::npos) << other.head;
  RawConnection third(port, "127.0.11.3");
  third.send(request("POST", "/api/v1/sections/upload", head(b), body));
  EXPECT_EQ(third.read_answer(kPromptMs).status, 201);
}

// Two bodies that each fit but not together: the one refused gives its bytes back in the same step, so
// that the other, growing meanwhile on another thread, is not refused for bytes nobody will read.
TEST(BodyBytesBound, ARefusedBodyHoldsNothingFromTheMomentItIsRefused) {
  BodyBytes bytes(800);  // 100 for open routes, 700 for signed-in ones
  BodyBytes::Hold a{0, BodyOwner{false, "192.0.2.1", "a"}}, b{0, BodyOwner{false, "192.0.2.2", "b"}};
  ASSERT_TRUE(bytes.grow(a, 300, 500));
  ASSERT_TRUE(bytes.grow(b, 300, 500));
  EXPECT_FALSE(bytes.grow(a, 450, 500));
  EXPECT_EQ(a.held, 0u);
  EXPECT_TRUE(bytes.grow(b, 450, 500));
  bytes.release(a);
  bytes.release(b);
  BodyBytes::Hold c{0, BodyOwner{false, "192.0.2.3", "c"}};
  EXPECT_TRUE(bytes.grow(c, 500, 500)) << "every byte was given back";
}

TEST_F(Limits, ABodyThatDripsIsCutOff) {
  RawConnection conn(port);
  conn.send(request("POST", "/api/v1/auth/login", "Content-Type: application/json\r\nContent-Length: 1000\r\n"));
  std::atomic<bool> dripping = true;
  std::thread drip([&] {
    for (int i = 0; dripping && i < 30 && conn.send(" "); ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  // Ten seconds and a share of a second per 16 KiB: a byte a second never earns more.
  EXPECT_TRUE(conn.closed_within(14000));
  dripping = false;
  drip.join();
}

TEST_F(Limits, AReserveOfConnectionsIsKeptForHealthAndSignedInRequests) {
  settings.max_connections = 8;
  settings.reserve_connections = 4;
  start();
  Account a = sign_up("reserve@example.com");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the fixture's own connections have gone
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawConnection>(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string login = R"({"email":"reserve@example.com","password":"x"})";
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"health", request("GET", "/api/v1/health", ""), 200},
      {"signed in", request("GET", "/api/v1/sections/mine", "Authorization: Bearer " + a.access + "\r\n"), 200},
      {"a stranger's login",
       request("POST", "/api/v1/auth/login",
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(login.size()) + "\r\n", login),
       503},
      {"no token", request("GET", "/api/v1/sections/mine", ""), 503},
  };
  for (const Case& c : cases) {
    RawConnection conn(port);
    conn.send(c.bytes);
    EXPECT_EQ(conn.read_answer(kPromptMs).status, c.status) << c.what;
  }
  // With the reserve taken by idle connections too, a newcomer takes the place of the oldest one that has
  // sent nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the cases' connections have gone
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawConnection>(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RawConnection over(port);
  over.send(request("GET", "/api/v1/health", ""));
  EXPECT_EQ(over.read_answer(kPromptMs).status, 200);
  EXPECT_TRUE(held.front()->closed_within(kPromptMs));
}

// A crowd from one address that reconnects as soon as it is closed takes the places of its own idle
// connections, not those of a client whose head comes a while after its connection (a round trip, a TLS
// handshake).
TEST_F(Limits, ACrowdFromOneAddressKeepsNoOtherAddressOut) {
  settings.max_connections = 8;
  settings.reserve_connections = 4;
  start();
  Account a = sign_up("crowded@example.com");
  std::atomic<bool> crowding = true;
  std::thread crowd([&] {
    std::vector<std::unique_ptr<RawConnection>> held(16);
    while (crowding) {
      for (auto& c : held) {
        if (c && !c->closed_within(5)) continue;
        try {
          c = std::make_unique<RawConnection>(port, "127.0.9.1");
        } catch (const std::runtime_error&) {
          c.reset();  // tried again on the next round
        }
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"health", request("GET", "/api/v1/health", "")},
      {"signed in", request("GET", "/api/v1/sections/mine", "Authorization: Bearer " + a.access + "\r\n")},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      RawConnection conn(port, "127.0.8.1");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      conn.send(c.bytes);
      EXPECT_EQ(conn.read_answer(kPromptMs).status, 200) << c.what << ", round " << round;
    }
  }
  crowding = false;
  crowd.join();
}

// Hashing runs on threads of its own; when every thread is busy and no place in the queue is left, a login is
// refused at once rather than waiting for one.
TEST_F(Limits, AFullHashingQueueAnswers503WithRetryAfter) {
  settings.hashing.ops = 4;
  settings.hashing.memory = 64 * 1024 * 1024;
  settings.hashing.concurrency = 1;
  settings.hashing.queue = 0;
  start();
  std::vector<std::future<Answer>> logins;
  for (int i = 0; i < 4; ++i)
    logins.push_back(std::async(std::launch::async, [this, i] {
      return send("POST", "/api/v1/auth/login",
                  Json{{"email", "nobody" + std::to_string(i) + "@example.com"}, {"password", "guess"}});
    }));
  EXPECT_EQ(health(port).status, 200);
  int busy = 0;
  for (auto& l : logins) {
    Answer a = l.get();
    if (a.status == 503) {
      ++busy;
      EXPECT_EQ(a.body.value("error", ""), "busy");
      EXPECT_FALSE(a.header("Retry-After").empty());
    } else {
      EXPECT_EQ(a.status, 401);
    }
  }
  EXPECT_GE(busy, 1);
}

TEST_F(Limits, DatabaseThatStopsAnsweringGives503AndHealthSaysSo) {
  // Past the health check's 2 s of staleness, and long enough that the health writer, which tries once a second,
  // is waiting on the database when the lock goes.
  settings.database_wait = std::chrono::seconds(3);
  start_on_new_database();
  Account a = sign_up("stalled@example.com");
  auto lock = database->lock_out();
  auto upload_answer = std::async(std::launch::async, [&] {
    return send("POST", "/api/v1/sections/upload",
                Json{{"sectionName", "assets"}, {"encryptedData", sealed("x")}, {"nonce", "AAAAAAAAAAAAAAAA"}}, a.access);
  });
  auto health_answer = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));  // past the last write that went through
    return send("GET", "/api/v1/health");
  });
  Answer up = upload_answer.get();
  EXPECT_EQ(up.status, 503);
  EXPECT_EQ(up.body.value("error", ""), "unavailable");
  EXPECT_EQ(up.body.value("message", ""), "The service is temporarily unavailable. Please try again shortly.");
  EXPECT_EQ(up.header("Retry-After"), "5");
  Answer h = health_answer.get();
  EXPECT_EQ(h.status, 503);
  EXPECT_EQ(h.body, (Json{{"status", "unavailable"}}));
  // A start on a database it cannot write fails.
  EXPECT_THROW(store->check_writable(), DbError);
  lock.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // health writes to the database once a second
  h = send("GET", "/api/v1/health");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.body, (Json{{"status", "ok"}}));
}

// Every pooled connection taken: the next call waits at most the pool's wait and then counts as an unreachable
// database (503); a connection given back within the wait goes to the waiting call.
TEST(DatabasePool, WaitsForAFreeConnectionNoLongerThanItsBound) {
  Pool<int> pool([] { return std::make_unique<int>(7); }, 1, std::chrono::seconds(1));
  std::optional<Pool<int>::Lease> held;
  held.emplace(pool.take());
  try {
    pool.take();
    ADD_FAILURE() << "a second connection was handed out";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.unavailable) << e.what();
  }
  auto waiting = std::async(std::launch::async, [&] { return *pool.take(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  held.reset();
  EXPECT_EQ(waiting.get(), 7);
}

TEST(SqliteFiles, DatabaseAndFolderArePrivate) {
#ifdef ORVANEL_TEST_POSTGRES
  GTEST_SKIP() << "files of the embedded engine";
#endif
  namespace fs = std::filesystem;
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  mode_t old_mask = ::umask(022);
  fs::path root = fs::temp_directory_path() / ("orvanel-files-" + random_token(9));
  fs::path dir = root / "data", file = dir / "backend.db";
  {
    auto db = open_sqlite(file.string(), 2);
    migrate(*db);
    EXPECT_EQ(mode(dir), 0700u);
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode(file.string() + suffix), 0600u) << suffix;
  }
  // A file left readable by others is made private again.
  fs::permissions(file, fs::perms(0644));
  open_sqlite(file.string(), 2);
  EXPECT_EQ(mode(file), 0600u);
  ::umask(old_mask);
  fs::remove_all(root);
}

}  // namespace
}  // namespace orvanel::backend::testing
