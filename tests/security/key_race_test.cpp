// Two programs started at once on an empty account (suite 20-keyring, a session of its own): they must end
// with one device key and one database key, and with key files that belong together and open with the
// device key that remains.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>

#include "common/atomic_file.h"
#include "keychain/keychain.h"
#include "paths/app_paths.h"
#include "security/base64.h"
#include "security/cipher.h"
#include "security/signing_key.h"
#include "test_support/hex.h"
#include "test_support/secret_service_probe.h"
#include "test_support/temp_dir.h"

// Handed to posix_spawn so the children inherit the test's environment, including the
// XDG_DATA_HOME set for each round.
extern char** environ;

namespace orvanel {
namespace {

namespace probe = secret_service_probe;

// Runs KEY_RACE_CHILD as its own process with stdin and stdout piped to the test: the test waits
// for its "ready" line, releases it with one byte, then reads its single result line.
class Child {
 public:
  explicit Child(const std::string& data_dir) {
    int in[2], out[2];
    // O_CLOEXEC keeps every pipe end out of the spawned program except the two that adddup2 places
    // on 0 and 1, so the second Child does not inherit the first one's pipes.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = KEY_RACE_CHILD;
    char* argv[] = {program.data(), const_cast<char*>(data_dir.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so a read on from_child_ sees end of file once the child
    // exits, and line() then returns "<closed>".
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (to_child_ >= 0) close(to_child_);
    if (from_child_) fclose(from_child_);
  }

  // Returns one line of at most 511 characters with its newline removed.
  std::string line() {
    char buffer[512];
    if (!fgets(buffer, sizeof buffer, from_child_)) return "<closed>";
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void go() {
    EXPECT_EQ(write(to_child_, "g", 1), 1);
  }
  // Returns the exit code, or 128 plus the signal number if a signal ended the child.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  FILE* from_child_ = nullptr;
};

// Hashes the key the same way the child does, so the printed fingerprints compare directly with
// the keys in the store.
std::string fingerprint(ByteView key) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  return to_hex(std::span<const unsigned char>(digest, length));
}

// Reads the entry under the "Orvanel" service and decodes it from Base64; if the read fails the
// result stays empty, and the size check on the device key catches that.
Bytes stored_key(keychain::Store& store, std::string_view name) {
  Bytes key;
  auto entry = keychain::open_entry("Orvanel", name);
  auto read = store.read(*entry, [&](std::string_view secret) { key = *base64_decode(secret); });
  EXPECT_TRUE(read) << name << ": " << read.error().message;
  return key;
}

TEST(KeyRace, TwoProgramsOnAnEmptyAccountEndWithOneSetOfKeys) {
  ORVANEL_REQUIRE_TEST_BUS();
  auto store = keychain::process_store();
  // Five rounds, since a single race can fall either way; each round first removes both entries so
  // the account starts empty.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // An empty account: no key entries, no key files, a lock folder of its own.
    for (const char* name : {"device_key", "db_key"}) (void)store->remove(*keychain::open_entry("Orvanel", name));
    ASSERT_EQ(probe::count_items("device_key.Orvanel"), 0);
    TempDir account;
    // Set before the children start, so both inherit the same fresh data folder and lock file.
    setenv("XDG_DATA_HOME", (account.path() / "xdg").c_str(), 1);
    const std::string data_dir = (account.path() / "data").string();

    // Both children must print "ready" before either is released, so they contend on creating the
    // keys and not on start-up.
    Child first(data_dir), second(data_dir);
    ASSERT_EQ(first.line(), "ready");
    ASSERT_EQ(second.line(), "ready");
    first.go();
    second.go();
    // Each line holds the outcome name, the device key fingerprint, the database key fingerprint
    // and the public key in hex.
    std::istringstream a(first.line()), b(second.line());
    ASSERT_EQ(first.wait(), 0) << a.str();
    ASSERT_EQ(second.wait(), 0) << b.str();
    std::array<std::string, 4> ra, rb;
    for (auto& field : ra) a >> field;
    for (auto& field : rb) b >> field;

    // One pair was made; the other program found it.
    EXPECT_EQ((ra[0] == "created") + (rb[0] == "created"), 1) << ra[0] << " / " << rb[0];
    EXPECT_EQ(probe::count_items("device_key.Orvanel"), 1);
    EXPECT_EQ(probe::count_items("db_key.Orvanel"), 1);
    const Bytes device = stored_key(*store, "device_key");
    const Bytes db = stored_key(*store, "db_key");
    ASSERT_EQ(device.size(), 32u);
    EXPECT_EQ(ra[1], fingerprint(device));
    EXPECT_EQ(rb[1], fingerprint(device));
    EXPECT_EQ(ra[2], fingerprint(db));
    EXPECT_EQ(rb[2], fingerprint(db));

    // The files belong together and open with the device key that remains.
    const AppPaths paths = app_paths_for(data_dir);
    auto sealed = read_file(paths.private_key_path);
    ASSERT_TRUE(sealed);
    // The device size was asserted as 32 above, so the fixed-extent span stays within bounds.
    auto seed = open_joined(as_bytes(*sealed), Key32(std::span<const uint8_t, 32>(device.data(), 32)));
    ASSERT_TRUE(seed) << seed.error().message;
    ASSERT_EQ(seed->size(), 32u);
    auto pair = signing_keypair_from_seed(Key32(std::span<const uint8_t, 32>(seed->data(), 32)));
    ASSERT_TRUE(pair);
    // The public key file must match the key derived from the sealed seed, which shows both files
    // come from the same creation.
    EXPECT_EQ(to_hex(as_bytes(*read_file(paths.public_key_path))), to_hex(pair->public_key));
    EXPECT_EQ(ra[3], to_hex(pair->public_key));
    EXPECT_EQ(rb[3], to_hex(pair->public_key));
  }
}

}  // namespace
}  // namespace orvanel
