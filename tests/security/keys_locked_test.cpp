// A locked default collection (suite 20-keyring, a session of its own): no read, write or delete gets
// through, each says "no access", and no key is made. Locking cannot be undone without a prompt, so this
// group has its session to itself.
#include <gtest/gtest.h>

#include "keychain/secret_service.h"
#include "paths/app_paths.h"
#include "security/keys.h"
#include "security/signing_key.h"
#include "test_support/secret_service_probe.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

namespace probe = secret_service_probe;

TEST(LockedKeyring, EveryCallIsNoAccessAndNoKeyIsMade) {
  ORVANEL_REQUIRE_TEST_BUS();
  TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  auto store = keychain::make_secret_service_store();
  auto written = *keychain::open_entry("OrvanelTest", "written");
  auto never = *keychain::open_entry("OrvanelTest", "never-written");
  ASSERT_TRUE(store->write(written, "secret"));
  ASSERT_TRUE(probe::lock_default_collection());

  const std::string locked = "Couldn't access platform secure storage: The keyring is locked";
  for (const auto* entry : {&written, &never}) {
    auto read = store->read(*entry, [](std::string_view) { ADD_FAILURE() << "a secret was lent"; });
    ASSERT_FALSE(read) << entry->target();
    EXPECT_EQ(read.error().kind, keychain::ErrorKind::no_access);
    EXPECT_EQ(read.error().message, locked);
    EXPECT_EQ(store->write(*entry, "new").error().message, locked);
    EXPECT_EQ(store->remove(*entry).error().message, locked);
  }

  // The program's own cells and key files, on the real entry names of this empty account.
  auto device = device_key();
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, locked);
  auto db = db_key();
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message, locked);
  const AppPaths paths = app_paths_for(data.path() / "data");
  ASSERT_TRUE(ensure_app_dirs(paths));
  auto pair = ensure_signing_keypair(paths);
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error().message, locked);
  EXPECT_FALSE(std::filesystem::exists(paths.public_key_path));
  EXPECT_FALSE(std::filesystem::exists(paths.private_key_path));
  EXPECT_EQ(probe::count_items("device_key.Orvanel"), 0);
  EXPECT_EQ(probe::count_items("db_key.Orvanel"), 0);
  EXPECT_EQ(probe::count_items(written.target()), 1);
}

}  // namespace
}  // namespace orvanel
