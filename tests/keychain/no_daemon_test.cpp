// A session bus with no Secret Service on it and none to start (suite 20-keyring): "no access", never
// "no entry".
#include <gtest/gtest.h>

#include "keychain/secret_service.h"

namespace orvanel::keychain {
namespace {

TEST(SecretServiceWithoutDaemon, EveryCallIsNoAccess) {
  auto store = make_secret_service_store();
  auto entry = *open_entry("Orvanel", "device_key");
  const std::string expected =
      "Couldn't access platform secure storage: The name org.freedesktop.secrets was not provided by any .service "
      "files";
  auto read = store->read(entry, [](std::string_view) {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::no_access);
  EXPECT_EQ(read.error().message, expected);
  EXPECT_EQ(store->write(entry, "v").error().message, expected);
  EXPECT_EQ(store->remove(entry).error().message, expected);
}

}  // namespace
}  // namespace orvanel::keychain
