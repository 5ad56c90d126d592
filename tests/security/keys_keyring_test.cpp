// Key creation against a real gnome-keyring (suite 20-keyring), on entry names of its own.
#include <gtest/gtest.h>

#include "common/uuid.h"
#include "keychain/secret_service.h"
#include "security/base64.h"
#include "security/keys.h"
#include "test_support/scoped_env.h"
#include "test_support/secret_service_probe.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

namespace probe = secret_service_probe;

// Each test uses its own uuid-based entry name, so it never meets the program's entries or another
// test's. XDG_DATA_HOME points at a temporary folder, so the creation lock is made there.
struct KeysInKeyring : testing::Test {
  TempDir data;
  std::shared_ptr<keychain::Store> store = keychain::make_secret_service_store();
  const std::string name = "test_key_" + new_uuid_v4();
  // The probe counts items under this target, the name followed by ".Orvanel".
  const std::string target = name + ".Orvanel";
  void SetUp() override {
    ORVANEL_REQUIRE_TEST_BUS();
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  }
};

TEST_F(KeysInKeyring, CreatesOnceAndANewCellReadsTheSameKey) {
  KeyCell cell(name);
  auto key = cell.get(*store);
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(probe::count_items(target), 1);
  // A second cell must read the stored key, not make a new one, so the item count stays at 1.
  KeyCell fresh(name);
  auto reread = fresh.get(*store);
  ASSERT_TRUE(reread) << reread.error().message;
  EXPECT_EQ(*reread, *key);
  EXPECT_EQ(probe::count_items(target), 1);
}

TEST_F(KeysInKeyring, StoredValueThatIsNotTextIsReplaced) {
  // The planted value is not valid text; with no data under the temporary folder,
  // get_or_create_key replaces it with a new key in the same single item.
  ASSERT_TRUE(probe::plant(target, "\xFF\x00\xFE"));
  auto key = get_or_create_key(*store, name);
  ASSERT_TRUE(key) << key.error().message;
  std::string stored;
  ASSERT_TRUE(store->read(*keychain::open_entry("Orvanel", name), [&](std::string_view s) { stored = s; }));
  EXPECT_EQ(*base64_decode(stored), Bytes(key->data(), key->data() + 32));
  EXPECT_EQ(probe::count_items(target), 1);
}

}  // namespace
}  // namespace orvanel
