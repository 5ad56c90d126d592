// The entry model, its limits and the front every backend shares, on the in-memory store.
#include <gtest/gtest.h>

#include <string>

#include "keychain/keychain.h"
#include "keychain/memory_store.h"

namespace orvanel::keychain {
namespace {

std::string repeat(std::string_view unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// The target joins user and service as "user.service". The service is kept verbatim, colon
// included, as the second entry shows.
TEST(Entry, HoldsTargetUserAndOneLineComment) {
  auto entry = open_entry("Orvanel", "device_key");
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry->target(), "device_key.Orvanel");
  EXPECT_EQ(entry->user(), "device_key");
  EXPECT_EQ(entry->comment(), "orvanel-keychain 1.0.0 for service 'Orvanel', user 'device_key'");
  auto page = open_entry("Orvanel:ov_access_token", "default_user");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->target(), "default_user.Orvanel:ov_access_token");
}

TEST(Entry, LimitsInTheirOrderInUtf8Bytes) {
  // The comment carries service and user, so it is the limit that long names meet first.
  const size_t comment_room = kCommentLimit - std::string("orvanel-keychain 1.0.0 for service '', user 'u'").size();
  struct Case {
    std::string service, user, error;
  };
  // The 300-byte user is within the user limit but overflows the comment. The 514-byte user and
  // the 32767-byte service overflow the comment too, yet report user and target. So user and
  // target are checked before the comment.
  const Case cases[] = {
      {std::string(comment_room, 's'), "u", ""},
      {std::string(comment_room + 1, 's'), "u", "Attribute 'comment' is longer than platform limit of 256 chars"},
      {"Orvanel", std::string(300, 'u'), "Attribute 'comment' is longer than platform limit of 256 chars"},
      {"Orvanel", std::string(514, 'u'), "Attribute 'user' is longer than platform limit of 513 chars"},
      {"Orvanel", repeat("é", 257), "Attribute 'user' is longer than platform limit of 513 chars"},  // 514 bytes
      {std::string(32767, 's'), "u", "Attribute 'target' is longer than platform limit of 32767 chars"},
  };
  for (const auto& c : cases) {
    auto entry = open_entry(c.service, c.user);
    if (c.error.empty()) {
      EXPECT_TRUE(entry) << c.service.size();
    } else {
      ASSERT_FALSE(entry) << c.service.size() << "/" << c.user.size();
      EXPECT_EQ(entry.error().message, c.error);
      EXPECT_EQ(entry.error().kind, ErrorKind::too_long);
    }
  }
}

// Each test gets a fresh in-memory store and one entry. The dereference requires open_entry to
// succeed for these short names.
struct StoreFront : testing::Test {
  MemoryStore store;
  Entry entry = *open_entry("Orvanel:k", "default_user");
};

TEST_F(StoreFront, PasswordLimitIs1280Utf16UnitsAndRefusedBeforeTheStore) {
  const std::string too_long_text = "Attribute 'password' is longer than platform limit of 2560 chars";
  const std::pair<std::string, bool> cases[] = {
      {std::string(1280, 'x'), true},
      {std::string(1281, 'x'), false},
      {repeat("\xF0\x9F\x98\x80", 640), true},         // 640 astral characters: 1280 units
      {repeat("\xF0\x9F\x98\x80", 640) + "x", false},  // 1281 units
      {repeat("€", 1280), true},                        // 3840 UTF-8 bytes, still 1280 units
  };
  // Only accepted secrets raise the store's write count. A refused password therefore never
  // reaches the store: the limit is checked in the shared front.
  int expected_writes = 0;
  for (const auto& [secret, stored] : cases) {
    auto written = store.write(entry, secret);
    if (stored) {
      ++expected_writes;
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_EQ(store.get(entry.target())->secret, secret);
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, too_long_text);
    }
    EXPECT_EQ(store.calls(Operation::write), expected_writes);
  }
}

TEST_F(StoreFront, TextThatIsNotUtf8IsBadEncodingBothWays) {
  auto written = store.write(entry, "\xFF\xFE");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Password cannot be UTF-8 encoded");
  EXPECT_EQ(store.calls(Operation::write), 0);

  // put plants raw bytes without the write checks, so the read path's own UTF-8 check can be
  // tested. The lend callback must not run on a refused secret.
  store.put(entry.target(), "\xC3\x28");
  bool lent = false;
  auto read = store.read(entry, [&](std::string_view) { lent = true; });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::bad_encoding);
  EXPECT_EQ(read.error().message, "Password cannot be UTF-8 encoded");
  EXPECT_FALSE(lent);
}

TEST_F(StoreFront, MissingEntryReadAndDeleteGiveTheNoEntryText) {
  auto read = store.read(entry, [](std::string_view) {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "No matching entry found in secure storage");
  ASSERT_TRUE(store.write(entry, "v"));
  // Removing an existing entry succeeds once. The second removal is no_entry, with the same text a
  // missing read gives.
  ASSERT_TRUE(store.remove(entry));
  auto again = store.remove(entry);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::no_entry);
  EXPECT_EQ(again.error().message, "No matching entry found in secure storage");
}

TEST_F(StoreFront, WriteKeepsUserAndCommentAndReplaces) {
  ASSERT_TRUE(store.write(entry, "first"));
  ASSERT_TRUE(store.write(entry, "second"));
  auto stored = store.get("default_user.Orvanel:k");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->secret, "second");
  EXPECT_EQ(stored->user, "default_user");
  EXPECT_EQ(stored->comment, "orvanel-keychain 1.0.0 for service 'Orvanel:k', user 'default_user'");
  // Writing twice to one target replaces the secret in place, keeping one record with its user and
  // comment.
  EXPECT_EQ(store.size(), 1u);
}

TEST_F(StoreFront, InjectedFailuresComeBackUnchangedUntilCleared) {
  store.fail(Operation::read, no_access("test"));
  auto read = store.read(entry, [](std::string_view) {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "Couldn't access platform secure storage: test");
  EXPECT_EQ(read.error().kind, ErrorKind::no_access);
  // An injected failure is returned as is until it is cleared with nullopt. The read count of 2
  // shows the failed call was counted too.
  store.fail(Operation::read, std::nullopt);
  EXPECT_EQ(store.read(entry, [](std::string_view) {}).error().kind, ErrorKind::no_entry);
  EXPECT_EQ(store.calls(Operation::read), 2);
  store.fail(Operation::write, platform_failure("disk"));
  EXPECT_EQ(store.write(entry, "v").error().message, "Platform secure storage failure: disk");
}

// Backends are chosen by name and an unknown name is an error.
TEST(ProcessStore, BackendsByName) {
  auto memory = make_store("memory");
  ASSERT_TRUE(memory);
  EXPECT_NE(dynamic_cast<MemoryStore*>(memory->get()), nullptr);
  EXPECT_TRUE(make_store("secret_service"));
  auto unknown = make_store("plaintext");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown credential store backend: plaintext");

  use_process_store(*memory);
  EXPECT_EQ(process_store().get(), memory->get());
  // The process-wide store is reset to null so that later tests do not inherit this one's memory
  // store.
  use_process_store(nullptr);
}

}  // namespace
}  // namespace orvanel::keychain
