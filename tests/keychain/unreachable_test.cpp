// A Secret Service that cannot be reached is "no access", never "no entry". Runs in suite 20-keyring on a
// session bus with no Secret Service on it and none to start.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "keychain/secret_service.h"
#include "test_support/secret_service_probe.h"

namespace orvanel::keychain {
namespace {

TEST(UnreachableSecretService, EveryCallIsNoAccessWithTheBusErrorsText) {
  ORVANEL_REQUIRE_TEST_BUS();
  const std::string session_bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  struct Case {
    const char* bus;  // null: no session bus address at all
    std::string cause;
  };
  // A connection that works is kept for the process, so the bus without a Secret Service comes last.
  const Case cases[] = {
      {nullptr, "Cannot autolaunch D-Bus without X11 $DISPLAY"},
      {"unix:path=/nonexistent/orvanel-test-bus", "Could not connect: No such file or directory"},
      {session_bus.c_str(), "The name org.freedesktop.secrets was not provided by any .service files"},
  };
  unsetenv("DISPLAY");
  auto entry = *open_entry("OrvanelTest", "unreachable");
  for (const auto& c : cases) {
    if (c.bus) {
      setenv("DBUS_SESSION_BUS_ADDRESS", c.bus, 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    auto store = make_secret_service_store();
    const std::string expected = "Couldn't access platform secure storage: " + c.cause;
    auto read = store->read(entry, [](std::string_view) {});
    ASSERT_FALSE(read) << c.cause;
    EXPECT_EQ(read.error().kind, ErrorKind::no_access);
    EXPECT_EQ(read.error().message, expected);
    EXPECT_EQ(store->write(entry, "v").error().message, expected);
    EXPECT_EQ(store->remove(entry).error().message, expected);
  }
}

}  // namespace
}  // namespace orvanel::keychain
