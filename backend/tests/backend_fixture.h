#pragma once
// A real backend on a free loopback port, on SQLite (the unit build) or on the PostgreSQL cluster the
// postgres suite starts (ORVANEL_TEST_POSTGRES holds its connection string; each test gets its own schema).
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "db.h"
#include "service.h"
#include "settings.h"
#include "store.h"

namespace orvanel::backend::testing {

using Json = nlohmann::json;

struct Answer {
  int status = 0;
  Json body;
  std::string text;  // the body as it came
  httplib::Headers headers;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// Settings for tests: cheap hashes, loopback, any free port.
Settings test_settings();

// Held by a client other than the service (as another process would) until destroyed.
class OutsideLock {
 public:
  virtual ~OutsideLock() = default;
};

// A fresh, migrated database of the engine this test program was built for.
class TestDatabase {
 public:
  // Migrated up to `last_version`; `wait` bounds each wait for the database.
  explicit TestDatabase(int last_version = std::numeric_limits<int>::max(),
                        std::chrono::seconds wait = kDatabaseWait);
  ~TestDatabase();
  Database& db() { return *db_; }
  // On PostgreSQL, the connection string of this test's schema; empty on SQLite.
  std::string connection() const;
  // Takes every table's write lock (on PostgreSQL also the read lock) from a connection of its own.
  std::unique_ptr<OutsideLock> lock_out();
  // On SQLite, the database file; empty on PostgreSQL.
  std::filesystem::path sqlite_file() const { return schema_.empty() ? dir_ / "backend.db" : std::filesystem::path(); }

 private:
  std::unique_ptr<Database> db_;
  std::filesystem::path dir_;
  std::string admin_connection_, schema_;
};

// A bare connection to the service, for requests an HTTP client library would not send.
class RawConnection {
 public:
  // From `source` (a loopback address such as 127.0.9.1) when given.
  explicit RawConnection(int port, const std::string& source = "");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  // False once the service has closed its side.
  bool send(std::string_view bytes);
  // Reads one answer: its status (0 when none came within `timeout_ms`) and its JSON body.
  struct Answer {
    int status = 0;
    Json body;
    std::string head;
  };
  Answer read_answer(int timeout_ms);
  // Whether the service closes the connection within `timeout_ms`, without answering.
  bool closed_within(int timeout_ms);

 private:
  int fd_ = -1;
  std::string pending_;
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the service; tests that need other settings change `settings` first and call it again.
  void start();
  // Starts the service on a fresh database, opened with the database wait of `settings`.
  void start_on_new_database();
  void stop_service();

  Answer send(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt,
              const std::string& token = "", httplib::Headers headers = {});
  Answer send_raw(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& content_type, httplib::Headers headers = {});

  struct Account {
    std::string id, email, access, refresh;
  };
  Account sign_up(const std::string& email, const std::string& first = "Ada", const std::string& last = "Lovelace");
  std::string upload(const Account& who, const std::string& name, const std::string& data = "AAAAAAAAAAAAAAAAAAAAAA==");
  // Shares sections of `owner` with `recipient` in `role`.
  Answer share(const Account& owner, const Account& recipient, const std::vector<std::string>& ids,
               const std::string& role);

  Settings settings;
  std::atomic<int64_t> clock_offset{0};  // seconds added to the real clock
  std::unique_ptr<TestDatabase> database;
  std::unique_ptr<Store> store;
  std::unique_ptr<Service> service;
  std::thread thread;
  int port = 0;
};

// How far this process's resident memory (the service's and the test's) rises over what it is when made: the
// allocator first hands back what it holds free, then the high-water mark is reset to what is resident.
class MemoryRise {
 public:
  MemoryRise();
  int64_t peak_bytes() const;

 private:
  int64_t start_ = 0;
};

// A 32-byte key, Base64: what the host registers.
std::string sample_public_key(char fill = 'k');
std::string wrapped_key(char fill = 'w');  // 80 characters
std::string sealed(const std::string& seed);  // Base64 of a small fake ciphertext

}  // namespace orvanel::backend::testing
