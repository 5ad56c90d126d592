// The key cells and get_or_create_key on the in-memory store.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "keychain/memory_store.h"
#include "security/base64.h"
#include "security/keys.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using keychain::MemoryStore;
using keychain::Operation;

constexpr std::string_view kTarget = "device_key.Orvanel";

// The creation lock lives under the data folder: a temporary one, never the real home's.
struct KeyCellTest : testing::Test {
  TempDir home;
  ScopedEnv env;
  MemoryStore store;
  KeyCellTest() { ScopedEnv::set("XDG_DATA_HOME", home.path().c_str()); }

  std::string stored() { return store.get(kTarget)->secret; }
};

TEST_F(KeyCellTest, FirstFetchCreatesSecondUsesTheCellNewCellReadsTheSameKey) {
  KeyCell cell("device_key");
  auto key = cell.get(store);
  ASSERT_TRUE(key) << key.error().message;
  ASSERT_EQ(stored().size(), 44u);
  EXPECT_EQ(*base64_decode(stored()), Bytes(key->data(), key->data() + 32));
  EXPECT_EQ(store.calls(Operation::write), 1);
  EXPECT_EQ(store.get(kTarget)->user, "device_key");

  const int reads = store.calls(Operation::read);
  auto again = cell.get(store);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *key);
  EXPECT_EQ(store.calls(Operation::read), reads);
  EXPECT_EQ(store.calls(Operation::write), 1);

  KeyCell fresh("device_key");  // what a new process sees
  auto reread = fresh.get(store);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *key);
  EXPECT_EQ(store.calls(Operation::write), 1);
  EXPECT_TRUE(std::filesystem::exists(home.path() / "com.orvanel.app" / "keys.lock"));
}

TEST_F(KeyCellTest, StoredValuesThatAreReplacedOrRefused) {
  const std::string valid = base64_encode(Bytes(32, 7));
  std::string spaced = valid;
  spaced[10] = ' ';
  struct Case {
    std::string value;
    std::string error;  // empty: replaced by a new key
  };
  const Case cases[] = {
      {base64_encode(Bytes(16, 1)), ""},
      {"\xFF\xFE\xFD", ""},  // not text
      {valid.substr(0, 43), "base64 decode: Invalid padding"},
      {spaced, "base64 decode: Invalid byte 32, offset 10."},
  };
  for (const auto& c : cases) {
    MemoryStore local;
    local.put(kTarget, c.value);
    auto key = get_or_create_key(local, "device_key");
    if (c.error.empty()) {
      ASSERT_TRUE(key) << key.error().message;
      EXPECT_EQ(local.calls(Operation::write), 1);
      EXPECT_EQ(*base64_decode(local.get(kTarget)->secret), Bytes(key->data(), key->data() + 32));
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().message, c.error);
      EXPECT_EQ(local.calls(Operation::write), 0);
      EXPECT_EQ(local.get(kTarget)->secret, c.value);
    }
  }
}

// A damaged entry is the only trace of the key that what is in the data tree was encrypted under: while
// any of that is there, the entry stays as it is and the key is refused.
TEST_F(KeyCellTest, ADamagedEntryOfAKeyInUseIsLeftAndRefused) {
  const fs::path tree = home.path() / "Orvanel" / "data";
  struct Case {
    std::string entry;
    fs::path data;
    std::string error;
  } cases[] = {
      {"db_key", tree / "database" / "user_data.db", "The stored database key is damaged"},
      {"device_key", tree / "keys" / "encrypted_private_key.bin", "The stored device key is damaged"},
      {"device_key", tree / "uploads" / "images" / "0f8fad5b-d9cb-469f-a165-70867728950e.bin",
       "The stored device key is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string target = c.entry + ".Orvanel";
    for (const std::string& damaged : {base64_encode(Bytes(16, 1)), std::string("\xFF\xFE\xFD")}) {
      MemoryStore local;
      local.put(target, damaged);
      fs::create_directories(c.data.parent_path());
      std::ofstream(c.data) << "x";
      auto key = get_or_create_key(local, c.entry);
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().message, c.error);
      EXPECT_EQ(local.calls(Operation::write), 0);
      EXPECT_EQ(local.get(target)->secret, damaged);
      // Once nothing is left under it, a new key takes its place.
      fs::remove(c.data);
      ASSERT_TRUE(get_or_create_key(local, c.entry));
      EXPECT_EQ(local.calls(Operation::write), 1);
    }
  }
}

TEST_F(KeyCellTest, StoredKeyIsUsedAsItIs) {
  store.put(kTarget, base64_encode(Bytes(32, 0xAB)));
  auto key = get_or_create_key(store, "device_key");
  ASSERT_TRUE(key);
  std::array<uint8_t, 32> expected;
  expected.fill(0xAB);
  EXPECT_EQ(*key, Key32(expected));
  EXPECT_EQ(store.calls(Operation::write), 0);
}

TEST_F(KeyCellTest, EightThreadsRacingTheFirstFetchMakeOneKey) {
  KeyCell cell("device_key");
  std::latch start(8);
  std::vector<Result<Key32>> keys(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      keys[i] = cell.get(store);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store.calls(Operation::write), 1);
  for (const auto& key : keys) {
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(*key, *keys[0]);
  }
  EXPECT_EQ(*base64_decode(stored()), Bytes(keys[0]->data(), keys[0]->data() + 32));
}

// After a reset the cell reads the store again: a removed entry is made anew, and readers on other threads
// meanwhile see either the old key whole or the new one, never a torn mix.
TEST_F(KeyCellTest, AResetCellReadsTheStoreAgainWhileReadersGoOn) {
  KeyCell cell("device_key");
  auto old_key = cell.get(store);
  ASSERT_TRUE(old_key);
  store.remove_all();
  std::atomic<bool> stop{false};
  std::vector<Result<Key32>> seen;
  std::thread reader([&] {
    while (!stop) seen.push_back(cell.get(store));
  });
  cell.reset();
  auto new_key = cell.get(store);
  stop = true;
  reader.join();
  ASSERT_TRUE(new_key) << new_key.error().message;
  EXPECT_NE(*new_key, *old_key);
  EXPECT_EQ(*base64_decode(stored()), Bytes(new_key->data(), new_key->data() + 32));
  EXPECT_EQ(store.calls(Operation::write), 2);
  for (const auto& key : seen) {
    ASSERT_TRUE(key);
    EXPECT_TRUE(*key == *old_key || *key == *new_key);
  }
}

TEST_F(KeyCellTest, FailedFetchLeavesTheCellEmptyAndMakesNoKey) {
  KeyCell cell("db_key");
  store.fail(Operation::read, keychain::no_access("The keyring is locked"));
  auto locked = cell.get(store);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message, "Couldn't access platform secure storage: The keyring is locked");
  EXPECT_EQ(store.calls(Operation::write), 0);

  store.fail(Operation::read, std::nullopt);
  store.fail(Operation::write, keychain::platform_failure("disk full"));
  auto unwritten = cell.get(store);
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error().message, "Platform secure storage failure: disk full");
  EXPECT_EQ(store.size(), 0u);

  store.fail(Operation::write, std::nullopt);
  auto key = cell.get(store);
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(store.calls(Operation::write), 2);
  EXPECT_EQ(*base64_decode(store.get("db_key.Orvanel")->secret), Bytes(key->data(), key->data() + 32));
}

TEST_F(KeyCellTest, GoesOnWhenTheLockFileCannotBeMade) {
  // A data folder that is a file: the lock cannot be opened, and the key is made all the same.
  const auto blocked = home.path() / "not-a-folder";
  std::FILE* f = std::fopen(blocked.c_str(), "w");
  std::fclose(f);
  ScopedEnv::set("XDG_DATA_HOME", blocked.c_str());
  auto key = get_or_create_key(store, "device_key");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(store.calls(Operation::write), 1);
}

}  // namespace
}  // namespace orvanel
