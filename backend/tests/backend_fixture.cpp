/*
 * Builds the harness for the backend tests: a migrated database per test (a fresh PostgreSQL
 * schema or a SQLite file in a temporary directory), a Service running on its own thread against a
 * Store on that database, and HTTP helpers that drive it. SetUp creates the database and starts
 * the service. start, stop_service and TearDown keep the order service, then store, then database,
 * because the service is built on the store and the store on the database. Ordinary calls go
 * through httplib and hand-made bytes through RawConnection, and sign_up, upload and share chain
 * those calls into the usual account and section flows.
 */
#include "backend_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "crypto.h"
#include "pg_handles.h"

namespace orvanel::backend::testing {
namespace {

// Standard Base64 with '=' padding: each 3 input bytes become 4 characters, and the tail after the
// loop is 0, 1 or 2 bytes. For example, 32 bytes run 10 groups (30 bytes) and leave 2, giving 40 +
// 4 = 44 characters ending in one '='. Empty input gives an empty string.
std::string base64(const std::string& raw) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < raw.size(); i += 3) {
    // Packs three bytes into 24 bits; the inner loop then takes them 6 bits at a time from the top
    // (shifts 18, 12, 6, 0).
    uint32_t v = (uint8_t(raw[i]) << 16) | (uint8_t(raw[i + 1]) << 8) | uint8_t(raw[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += a[(v >> s) & 63];
  }
  // One byte left: its 8 bits fill two characters, and two '=' complete the group.
  if (i + 1 == raw.size()) {
    uint32_t v = uint8_t(raw[i]) << 16;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == raw.size()) {
    uint32_t v = (uint8_t(raw[i]) << 16) | (uint8_t(raw[i + 1]) << 8);
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

namespace {

// A line reads like "VmRSS:    1234 kB": stoll skips the spaces and stops at " kB", so this gives
// 1234 * 1024 = 1263616 bytes. Throws when no line carries the field.
int64_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;  // in kB
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

}  // namespace

// Handing freed heap back first keeps the starting resident size from counting free memory the
// allocator kept, so the reset high-water mark then measures only growth from here.
MemoryRise::MemoryRise() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from what is resident
  start_ = status_bytes("VmRSS");
}

// The peak since the constructor's reset, not since the last call, so reading it twice gives the
// running maximum.
int64_t MemoryRise::peak_bytes() const { return status_bytes("VmHWM") - start_; }

// Fixed-size fake material: 32 bytes encode to 44 characters and the 60 of wrapped_key to exactly
// 80 with no padding. sealed appends 16 bytes to the seed, so a 4-byte seed gives 20 bytes and 28
// characters.
std::string sample_public_key(char fill) { return base64(std::string(32, fill)); }
std::string wrapped_key(char fill) { return base64(std::string(60, fill)); }
std::string sealed(const std::string& seed) { return base64(seed + std::string(16, '#')); }

// Port 0 in both URLs leaves the port to bind(0) in start. The low hashing cost keeps registration
// and login fast, and every rate limit gets the same pair {1000, 60}.
Settings test_settings() {
  Settings s;
  s.listen = "http://127.0.0.1:0";
  s.public_url = "http://127.0.0.1:0";
  s.callback_url = "https://app.example/auth/callback";
  s.threads = 16;
  s.db_pool = 4;
  s.hashing.ops = 1;
  s.hashing.memory = 8 * 1024;
  s.hashing.concurrency = 4;
  s.access_log = false;
  s.login_per_email = {1000, 60};
  s.login_per_address = {1000, 60};
  s.register_per_address = {1000, 60};
  s.public_key_per_address = {1000, 60};
  s.search_per_user = {1000, 60};
  return s;
}

// On PostgreSQL each test gets its own schema inside the cluster named by ORVANEL_TEST_POSTGRES;
// otherwise a new temporary directory holds the SQLite file. Either way the database is migrated
// up to last_version, and the default int maximum means every migration.
TestDatabase::TestDatabase(int last_version, std::chrono::seconds wait) {
#ifdef ORVANEL_TEST_POSTGRES
  const char* conn = std::getenv("ORVANEL_TEST_POSTGRES");
  if (!conn || !*conn) throw std::runtime_error("ORVANEL_TEST_POSTGRES is not set: the postgres suite starts a cluster");
  admin_connection_ = conn;
  // The name is spliced unquoted into CREATE SCHEMA and search_path, so characters other than
  // letters and digits become 'x'. Letters are lowered to match how PostgreSQL folds unquoted
  // names.
  schema_ = "t_" + random_token(9);
  for (char& c : schema_)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = 'x';
  for (char& c : schema_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A one-connection admin pool creates the schema; the test's own pool of 8 then connects through
  // connection(), which points search_path at it.
  auto admin = open_postgres(admin_connection_, 1);
  admin->transact(Access::write, [&](Sql& sql) { sql.query("CREATE SCHEMA " + schema_); });
  db_ = open_postgres(connection(), 8, wait);
#else
  dir_ = std::filesystem::temp_directory_path() / ("orvanel-backend-" + random_token(9));
  std::filesystem::create_directories(dir_);
  db_ = open_sqlite((dir_ / "backend.db").string(), 8, wait);
#endif
  // Runs on the test's own pool, so on PostgreSQL the tables are created in the new schema.
  migrate(*db_, last_version);
}

std::string TestDatabase::connection() const {
  // The libpq options entry sets search_path for every session opened with this string, so
  // unqualified table names resolve to the test schema. schema_ is only set on PostgreSQL, hence
  // the empty result on SQLite.
  return schema_.empty() ? "" : admin_connection_ + " options='-csearch_path=" + schema_ + "'";
}

TestDatabase::~TestDatabase() {
  // The pool goes first, so its connections are closed before the schema is dropped or the file
  // deleted.
  db_.reset();
  if (!schema_.empty()) {
    // Errors are swallowed because a destructor must not throw; a schema that cannot be dropped is
    // left behind.
    try {
      auto admin = open_postgres(admin_connection_, 1);
      admin->transact(Access::write, [&](Sql& sql) { sql.query("DROP SCHEMA " + schema_ + " CASCADE"); });
    } catch (...) {
    }
  }
  if (!dir_.empty()) {
    // The error_code overload of remove_all reports failure in ec instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

namespace {

// Holds SQLite's write lock from a connection of its own. BEGIN IMMEDIATE takes it at once, and
// the destructor's ROLLBACK releases it without changing anything.
class SqliteLock final : public OutsideLock {
 public:
  explicit SqliteLock(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open the test database");
    sqlite3_busy_timeout(db_, 30000);  // the service's own background writes come and go
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot take the write lock");
  }
  ~SqliteLock() override {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Opens a separate libpq connection, starts a transaction and locks every table of the current
// schema (the test's, through search_path) in ACCESS EXCLUSIVE mode. That mode blocks readers as
// well as writers until the connection closes.
class PostgresLock final : public OutsideLock {
 public:
  explicit PostgresLock(const std::string& connection) : conn_(PQconnectdb(connection.c_str())) {
    if (PQstatus(conn_.get()) != CONNECTION_OK) throw std::runtime_error("cannot connect to the test database");
    run("BEGIN");
    std::string tables;
    PgResultPtr names = run("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()");
    for (int i = 0; i < PQntuples(names.get()); ++i)
      tables += (tables.empty() ? "" : ", ") + std::string(PQgetvalue(names.get(), i, 0));
    run("LOCK TABLE " + tables + " IN ACCESS EXCLUSIVE MODE");
  }

 private:
  // Returns the result on success and throws with the connection's error text for any other
  // status. The constructor lets that through, so a failed lock never yields a lock object.
  PgResultPtr run(const std::string& sql) {
    PgResultPtr r(PQexec(conn_.get(), sql.c_str()));
    ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw std::runtime_error("test database: " + std::string(PQerrorMessage(conn_.get())));
    return r;
  }
  PgConnectionPtr conn_;  // closing it ends the transaction and its locks
};

}  // namespace

// schema_ is set only on PostgreSQL, so it picks the engine.
std::unique_ptr<OutsideLock> TestDatabase::lock_out() {
  if (!schema_.empty())
    return std::make_unique<PostgresLock>(connection());
  return std::make_unique<SqliteLock>((dir_ / "backend.db").string());
}

RawConnection::RawConnection(int port, const std::string& source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket is closed before each throw because a constructor that throws never reaches the
  // destructor.
  if (fd_ >= 0 && !source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot connect from " + source);
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot connect to the service");
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// ::send may write only part of the buffer, so it loops on the rest. MSG_NOSIGNAL turns a write to
// a closed peer into an error return instead of SIGPIPE. Any error or zero-byte write gives false.
bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Collects bytes in pending_ until a full header and Content-Length bytes of body are there. Bytes
// past that answer stay in pending_ for the next call, so back-to-back answers are read one by
// one. One deadline covers all waits; a timeout, error or close returns the Answer with status 0.
RawConnection::Answer RawConnection::read_answer(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  Answer a;
  for (;;) {
    size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = pending_.substr(0, end + 4);
      size_t length = 0;
      // The header name is matched case-insensitively on a lowered copy. 17 is the length of
      // "\r\ncontent-length:", and stoul skips the spaces after it. Without the header the body
      // length is 0.
      std::string lower = head;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 17));
      // For example, a 120-byte head with Content-Length 30 needs at least 150 buffered bytes
      // before the answer is taken.
      if (pending_.size() >= end + 4 + length) {
        a.head = head;
        // The status code sits at offsets 9 to 11 of a status line like "HTTP/1.1 200 OK".
        a.status = std::stoi(head.substr(9, 3));
        // Parsed without exceptions: a body that is not JSON becomes a discarded value instead of
        // throwing.
        a.body = Json::parse(pending_.substr(end + 4, length), nullptr, false);
        pending_.erase(0, end + 4 + length);
        return a;
      }
    }
    // Time left is recomputed each round, so several partial reads never wait longer than
    // timeout_ms in total.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return a;
    char buffer[16384];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return a;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// True only when the peer closes (or recv fails) with nothing buffered. Bytes that arrive are kept
// in pending_, so an answer before the close makes it false, as does the timeout.
bool RawConnection::closed_within(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return pending_.empty();
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// init_crypto comes before the service is built.
void BackendTest::SetUp() {
  init_crypto();
  settings = test_settings();
  start_on_new_database();
}

// The service and store are dropped before the database they use is replaced. The new database
// gets every migration and settings.database_wait as its wait.
void BackendTest::start_on_new_database() {
  stop_service();
  store.reset();
  database = std::make_unique<TestDatabase>(std::numeric_limits<int>::max(), settings.database_wait);
  start();
}

// Each object is destroyed before the one it was built on: service, then store, then database.
void BackendTest::TearDown() {
  stop_service();
  store.reset();
  database.reset();
}

// Any running service is stopped first; then a new store and service are built on the current
// database.
void BackendTest::start() {
  stop_service();
  // The clock reads clock_offset at every call, so a test can move time while the service runs;
  // store and service share this one clock.
  Clock clock = [this] {
    Timestamp t = system_now();
    t.seconds += clock_offset.load();
    return t;
  };
  store = std::make_unique<Store>(database->db(), clock);
  service = std::make_unique<Service>(settings, *store, clock);
  auto bound = service->bind(0);
  // ASSERT in a void function returns from start at once, so no thread is started.
  ASSERT_TRUE(bound.has_value()) << bound.error().message;
  port = *bound;
  // service->run() blocks on this thread until stop_service calls stop.
  thread = std::thread([this] { service->run(); });
  // Wait until it answers.
  std::string scheme = settings.listen.rfind("https://", 0) == 0 ? "https" : "http";
  // Polls the health endpoint up to 200 times, 10 ms apart (about two seconds plus request time),
  // then fails the test.
  for (int i = 0; i < 200; ++i) {
    httplib::Client c(scheme + "://127.0.0.1:" + std::to_string(port));
    c.enable_server_certificate_verification(false);  // only "is it up?"; the TLS test checks the certificate
    if (auto r = c.Get("/api/v1/health"); r && r->status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the service did not come up";
}

// Stop, then join so run() has returned, then destroy; destroying before the join would leave the
// thread using a freed service.
void BackendTest::stop_service() {
  if (service) service->stop();
  if (thread.joinable()) thread.join();
  service.reset();
}

Answer BackendTest::send_raw(const std::string& method, const std::string& path, const std::string& body,
                             const std::string& content_type, httplib::Headers headers) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(30, 0);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = std::move(headers);
  // POST and DELETE always carry a body, even an empty one, so they go out with a Content-Length;
  // other methods carry one only when a body is given.
  if (!body.empty() || method == "POST" || method == "DELETE") {
    req.body = body;
    if (!content_type.empty()) req.set_header("Content-Type", content_type);
  }
  auto r = c.send(req);
  Answer a;
  // With no answer at all, the failure is recorded and the returned status stays 0, so the test
  // goes on.
  if (!r) {
    ADD_FAILURE() << method << " " << path << ": no answer";
    return a;
  }
  a.status = r->status;
  a.headers = r->headers;
  // A body that is not JSON becomes a discarded value; text keeps the bytes as they came.
  a.body = Json::parse(r->body, nullptr, false);
  a.text = r->body;
  return a;
}

Answer BackendTest::send(const std::string& method, const std::string& path, const std::optional<Json>& body,
                         const std::string& token, httplib::Headers headers) {
  // headers is taken by value, so adding Authorization leaves the caller's copy unchanged.
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  // Without a body, an empty string and no Content-Type are passed.
  return send_raw(method, path, body ? body->dump() : "", body ? "application/json" : "", std::move(headers));
}

// The password is derived from the e-mail so that login can rebuild it. Registration must answer
// 201 and login 200, and the id and both tokens are read from the login answer.
BackendTest::Account BackendTest::sign_up(const std::string& email, const std::string& first,
                                          const std::string& last) {
  Account a;
  a.email = email;
  auto r = send("POST", "/api/v1/auth/register",
                Json{{"email", email}, {"password", "correct horse " + email}, {"publicKey", sample_public_key()},
                     {"firstName", first}, {"lastName", last}});
  EXPECT_EQ(r.status, 201) << r.body.dump();
  auto l = send("POST", "/api/v1/auth/login", Json{{"email", email}, {"password", "correct horse " + email}});
  EXPECT_EQ(l.status, 200) << l.body.dump();
  a.id = l.body["user"]["id"];
  a.access = l.body["accessToken"];
  a.refresh = l.body["refreshToken"];
  return a;
}

// Returns the new section's id, or an empty string when the answer has none.
std::string BackendTest::upload(const Account& who, const std::string& name, const std::string& data) {
  auto r = send("POST", "/api/v1/sections/upload",
                Json{{"sectionName", name}, {"encryptedData", data}, {"nonce", "AAAAAAAAAAAAAAAA"}}, who.access);
  EXPECT_EQ(r.status, 201) << r.body.dump();
  return r.body.value("sectionId", "");
}

// One wrapped key per section id, in the same order as ids.
Answer BackendTest::share(const Account& owner, const Account& recipient, const std::vector<std::string>& ids,
                          const std::string& role) {
  Json keys = Json::array();
  for (const auto& id : ids) keys.push_back({{"sectionId", id}, {"encryptedDek", wrapped_key()}});
  return send("POST", "/api/v1/sections/share",
              Json{{"recipientEmail", recipient.email}, {"sectionIds", ids}, {"role", role},
                   {"encryptedDeksForRecipient", keys}},
              owner.access);
}

}  // namespace orvanel::backend::testing
