// The Secret Service backend against a real gnome-keyring on a private session bus (suite 20-keyring).
#include <gtest/gtest.h>

#include <string>

#include "common/uuid.h"
#include "keychain/secret_service.h"
#include "test_support/secret_service_probe.h"

namespace orvanel::keychain {
namespace {

namespace probe = secret_service_probe;

// Every test works on entries of its own, so that the tests can share one daemon and run at once.
struct SecretServiceStore : testing::Test {
  // Each test makes its own store and an entry with a fresh UUID in the user, so concurrent tests
  // on one daemon never touch each other's items.
  std::shared_ptr<Store> store = make_secret_service_store();
  Entry entry = *open_entry("OrvanelTest", "user-" + new_uuid_v4());
  void SetUp() override { ORVANEL_REQUIRE_TEST_BUS(); }

  // This copies the lent text into a string so that it can be compared after the callback returns.
  KeychainResult<std::string> read() {
    std::string secret;
    auto read = store->read(entry, [&](std::string_view s) { secret = s; });
    if (!read) return std::unexpected(read.error());
    return secret;
  }
};

TEST_F(SecretServiceStore, NonAsciiSecretRoundTripsAndReplacesInOneItem) {
  const std::string first = "pässwörd ✓ \xF0\x9F\x98\x80 \"quoted\"";
  ASSERT_TRUE(store->write(entry, first));
  EXPECT_EQ(read(), first);
  ASSERT_TRUE(store->write(entry, "second"));
  EXPECT_EQ(read(), "second");
  // The second write replaced the first in place, with no second item under the same target.
  EXPECT_EQ(probe::count_items(entry.target()), 1);
}

TEST_F(SecretServiceStore, NeverWrittenEntryIsNoEntryForReadAndDelete) {
  auto missing = read();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::no_entry);
  EXPECT_EQ(missing.error().message, "No matching entry found in secure storage");
  auto removed = store->remove(entry);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "No matching entry found in secure storage");
}

TEST_F(SecretServiceStore, DeleteTwiceSecondIsNoEntry) {
  ASSERT_TRUE(store->write(entry, "v"));
  ASSERT_TRUE(store->remove(entry));
  EXPECT_EQ(probe::count_items(entry.target()), 0);
  auto again = store->remove(entry);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::no_entry);
}

TEST_F(SecretServiceStore, StoredBytesThatAreNotUtf8AreBadEncoding) {
  // The planted secret bypasses the store's checks and holds bytes, including a zero byte, that
  // are not valid UTF-8.
  ASSERT_TRUE(probe::plant(entry.target(), "\xFF\xFE\x00\x41"));
  auto bad = read();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::bad_encoding);
  EXPECT_EQ(bad.error().message, "Password cannot be UTF-8 encoded");
}

TEST_F(SecretServiceStore, LongestPasswordIsStoredWhole) {
  std::string longest;
  // Each character counts as two UTF-16 units, so this secret is exactly at the 1280-unit limit
  // and must come back whole.
  for (int i = 0; i < 640; ++i) longest += "\xF0\x9F\x98\x80";  // 1280 UTF-16 units
  ASSERT_TRUE(store->write(entry, longest));
  EXPECT_EQ(read(), longest);
}

}  // namespace
}  // namespace orvanel::keychain
