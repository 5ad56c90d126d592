/*
 * Gives each storage test its own temporary data directory with app paths derived from it, a
 * credential store in memory chosen once per process, and the database and device keys read into
 * fields. The env clock returns the `now` field, so a test moves time by assigning to it. SetUp
 * must run before the helpers, because it creates the directories. Each helper opens its own
 * connection and records a failure without stopping the test.
 */
#pragma once
// A data directory of its own, the process's key cells over an in-memory credential store, and a clock the
// test sets, for every storage test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/atomic_file.h"
#include "keychain/memory_store.h"
#include "paths/app_paths.h"
#include "security/keys.h"
#include "storage/database.h"
#include "test_support/temp_dir.h"

namespace orvanel {

class StoreTest : public testing::Test {
 protected:
  // dir is declared before paths, so it already exists when this initializer reads dir.path();
  // reordering the fields would break that.
  StoreTest() : paths(app_paths_for(dir.path() / "data")) {
    // The lambda reads `now` on every call, so later assignments in a test are seen.
    env.clock = [this] { return now; };
  }
  void SetUp() override {
    // A function-local static runs once per process, so every test in the binary shares one store
    // and whatever keys it already holds.
    static const bool store_chosen = [] {
      keychain::use_process_store(std::make_shared<keychain::MemoryStore>());
      return true;
    }();
    (void)store_chosen;
    auto made = ensure_app_dirs(paths);
    ASSERT_TRUE(made) << made.error().message;
    auto database = orvanel::db_key();
    ASSERT_TRUE(database) << database.error().message;
    db_key = *database;
    auto device = orvanel::device_key();
    ASSERT_TRUE(device) << device.error().message;
    device_key = *device;
  }

  void init() {
    auto done = init_db(paths, env);
    ASSERT_TRUE(done) << done.error().message;
  }
  Database connect() {
    auto db = open_db(paths.db_path, env);
    EXPECT_TRUE(db) << db.error().message;
    // After a recorded failure it returns a default Database, so the caller can still go on.
    return db ? std::move(*db) : Database();
  }
  std::optional<std::string> meta(std::string_view key) {
    Database db = connect();
    auto value = get_meta(db, key);
    EXPECT_TRUE(value) << value.error().message;
    // Both an absent key and a failed read give nullopt.
    return value ? *value : std::nullopt;
  }
  void exec(const char* sql) {
    Database db = connect();
    auto done = db.exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  std::string file_bytes(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    EXPECT_TRUE(bytes) << path << ": " << bytes.error().message;
    return bytes.value_or("");
  }
  TempDir dir;
  AppPaths paths;
  Key32 db_key;      // what the process's cells hold, for the outside readers
  Key32 device_key;
  Timestamp now{1'772'355'907, 0};  // 2026-03-01T09:05:07Z
  StoreEnv env;
};

}  // namespace orvanel
