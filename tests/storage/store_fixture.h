#pragma once
// A data directory of its own, fixed keys and a clock the test sets, for every storage test.
#include <gtest/gtest.h>

#include <string>

#include "common/atomic_file.h"
#include "host/app_paths.h"
#include "storage/database.h"
#include "test_support/temp_dir.h"

namespace orvanel {

class StoreTest : public testing::Test {
 protected:
  StoreTest() : paths(app_paths_for(dir.path() / "data")) {
    for (uint8_t i = 0; i < 32; ++i) {
      db_key.data()[i] = i;
      device_key.data()[i] = static_cast<uint8_t>(0xa0 + i);
    }
    env.db_key = [this] { return Result<Key32>(db_key); };
    env.device_key = [this] { return Result<Key32>(device_key); };
    env.clock = [this] { return now; };
  }
  void SetUp() override {
    auto made = ensure_app_dirs(paths);
    ASSERT_TRUE(made) << made.error().message;
  }

  void init() {
    auto done = init_db(paths, env);
    ASSERT_TRUE(done) << done.error().message;
  }
  Database connect() {
    auto db = open_db(paths.db_path, env);
    EXPECT_TRUE(db) << db.error().message;
    return db ? std::move(*db) : Database();
  }
  std::optional<std::string> meta(std::string_view key) {
    Database db = connect();
    auto value = get_meta(db, key);
    EXPECT_TRUE(value) << value.error().message;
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
  Key32 db_key;
  Key32 device_key;
  Timestamp now{1'772'355'907, 0};  // 2026-03-01T09:05:07Z
  StoreEnv env;
};

}  // namespace orvanel
