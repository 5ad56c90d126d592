// The key files and the loaded pair's slot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "common/atomic_file.h"
#include "keychain/memory_store.h"
#include "paths/app_paths.h"
#include "security/base64.h"
#include "security/cipher.h"
#include "security/cipher_testing.h"
#include "security/keys.h"
#include "security/signing_key.h"
#include "test_support/hex.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

using keychain::MemoryStore;
using keychain::Operation;

// A 32-byte key with every byte set to one value, used to make device keys that differ from the
// one in the store.
Key32 key_of(uint8_t byte) {
  std::array<uint8_t, 32> bytes;
  bytes.fill(byte);
  return Key32(bytes);
}

// Reads a file as text, or gives "<absent>" when the file cannot be read, so comparisons involving
// a missing file still have a value.
std::string contents(const std::filesystem::path& path) {
  auto file = read_file(path);
  return file ? *file : std::string("<absent>");
}

// Each test gets a temporary data directory, an in-memory keychain and a device key held in a
// KeyCell. device_key counts its calls, so tests can show that the device key was never asked for.
struct KeyFiles : testing::Test {
  TempDir dir;
  ScopedEnv env;
  AppPaths paths = app_paths_for(dir.path() / "data");
  MemoryStore store;
  KeyCell cell{"device_key"};
  int device_key_calls = 0;
  DeviceKeySource device_key = [this] {
    ++device_key_calls;
    // The first get makes and stores the device key. That is the single store write counted in the
    // first test.
    return cell.get(store);
  };

  KeyFiles() {
    // XDG_DATA_HOME is pointed inside the temporary directory before the app directories are made.
    ScopedEnv::set("XDG_DATA_HOME", (dir.path() / "xdg").c_str());
    EXPECT_TRUE(ensure_app_dirs(paths));
  }

  // The seed sealed in the private key file, opened with `key`.
  Result<CipherBytes> sealed_seed(const Key32& key) {
    auto file = read_file(paths.private_key_path);
    if (!file) return std::unexpected(file.error());
    // The file uses the joined layout with the nonce first, so open_joined takes the nonce from
    // the file itself.
    return open_joined(as_bytes(*file), key);
  }

  void write_private(ByteView plaintext, const Key32& key) {
    // Draws a fresh nonce each time, and the atomic write replaces whatever private file was
    // there.
    auto sealed = seal_joined(plaintext, key, fresh_nonce().value());
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(write_file_atomic(paths.private_key_path, std::as_bytes(std::span(*sealed))));
  }
};

TEST_F(KeyFiles, FirstCallMakesBothFilesAndThePublicKeyIsTheSeeds) {
  auto made = ensure_signing_keypair(paths, device_key);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, KeypairOutcome::created);
  const std::string public_file = contents(paths.public_key_path);
  // The public file holds the raw 32-byte key. The private file is 60 bytes: a 12-byte nonce, the
  // 32-byte sealed seed and a 16-byte tag.
  ASSERT_EQ(public_file.size(), 32u);
  EXPECT_EQ(contents(paths.private_key_path).size(), 60u);
  // The private file must allow owner read and write only, with no group or other bits.
  EXPECT_EQ(std::filesystem::status(paths.private_key_path).permissions(), std::filesystem::perms::owner_read |
                                                                               std::filesystem::perms::owner_write);

  auto seed = sealed_seed(*cell.get(store));
  ASSERT_TRUE(seed);
  ASSERT_EQ(seed->size(), 32u);
  // The public file must equal the key derived from the sealed seed, not just any 32 bytes.
  auto pair = signing_keypair_from_seed(Key32(std::span<const uint8_t, 32>(seed->data(), 32)));
  ASSERT_TRUE(pair);
  EXPECT_EQ(public_file, std::string(pair->public_key.begin(), pair->public_key.end()));
  auto b64 = read_public_key_base64(paths);
  ASSERT_TRUE(b64);
  // 32 bytes encode to 44 base64 characters.
  EXPECT_EQ(b64->size(), 44u);
  EXPECT_EQ(store.calls(Operation::write), 1);  // the device key, made on the way
}

TEST_F(KeyFiles, SecondCallChangesNothingAndNeedsNoDeviceKey) {
  ASSERT_TRUE(ensure_signing_keypair(paths, device_key));
  const std::string public_file = contents(paths.public_key_path);
  const std::string private_file = contents(paths.private_key_path);
  // With both files present, the second call must neither call device_key nor read the store.
  const int calls = device_key_calls, reads = store.calls(Operation::read);
  auto again = ensure_signing_keypair(paths, device_key);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, KeypairOutcome::existed);
  EXPECT_EQ(contents(paths.public_key_path), public_file);
  EXPECT_EQ(contents(paths.private_key_path), private_file);
  EXPECT_EQ(device_key_calls, calls);
  EXPECT_EQ(store.calls(Operation::read), reads);
}

TEST_F(KeyFiles, MissingPublicFileIsWrittenAgainFromTheKeptPair) {
  ASSERT_TRUE(ensure_signing_keypair(paths, device_key));
  const std::string public_file = contents(paths.public_key_path);
  const std::string private_file = contents(paths.private_key_path);
  std::filesystem::remove(paths.public_key_path);
  auto rewritten = ensure_signing_keypair(paths, device_key);
  ASSERT_TRUE(rewritten) << rewritten.error().message;
  // Only the public file was missing, so it is rebuilt by decrypting the kept seed. This gives the
  // same bytes and leaves the private file untouched.
  EXPECT_EQ(*rewritten, KeypairOutcome::public_key_rewritten);
  EXPECT_EQ(contents(paths.public_key_path), public_file);
  EXPECT_EQ(contents(paths.private_key_path), private_file);
}

TEST_F(KeyFiles, MissingPublicFileBesideAnUnreadablePrivateFileIsAnErrorNeverANewPair) {
  ASSERT_TRUE(ensure_signing_keypair(paths, device_key));
  std::filesystem::remove(paths.public_key_path);
  // Reseals a seed under a key the device does not hold, so the kept private file cannot be
  // opened. The call must fail with the decrypt error rather than replace the file with a new
  // pair.
  write_private(Bytes(32, 5), key_of(0x22));
  const std::string private_file = contents(paths.private_key_path);
  auto failed = ensure_signing_keypair(paths, device_key);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "decrypt: " + std::string(kCipherFailure));
  EXPECT_FALSE(std::filesystem::exists(paths.public_key_path));
  EXPECT_EQ(contents(paths.private_key_path), private_file);
}

TEST_F(KeyFiles, MissingPrivateFileMakesANewPair) {
  ASSERT_TRUE(ensure_signing_keypair(paths, device_key));
  const std::string public_file = contents(paths.public_key_path);
  const std::string private_file = contents(paths.private_key_path);
  // Without the private file there is nothing to recover, so a new pair replaces both files.
  std::filesystem::remove(paths.private_key_path);
  auto made = ensure_signing_keypair(paths, device_key);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, KeypairOutcome::created);
  EXPECT_NE(contents(paths.public_key_path), public_file);
  EXPECT_EQ(contents(paths.private_key_path).size(), 60u);
  EXPECT_NE(contents(paths.private_key_path), private_file);
}

TEST_F(KeyFiles, DeviceKeyFailureComesBackUnchangedAndNothingIsWritten) {
  // The store's error text passes through unchanged, and the failure happens before any file is
  // written.
  store.fail(Operation::read, keychain::no_access("The keyring is locked"));
  auto failed = ensure_signing_keypair(paths, device_key);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Couldn't access platform secure storage: The keyring is locked");
  EXPECT_FALSE(std::filesystem::exists(paths.public_key_path));
  EXPECT_FALSE(std::filesystem::exists(paths.private_key_path));
}

TEST_F(KeyFiles, ExistenceCheckTellsAbsentFromUnreadable) {
  // A keys "folder" that is a file: ENOTDIR counts as absent, and the write then fails with its own text.
  std::filesystem::remove_all(paths.keys_dir);
  // A file sits where the keys directory should be. The existence check reads ENOTDIR as absent,
  // so a new pair is attempted, and its write fails with the OS text.
  ASSERT_TRUE(write_file_atomic(paths.keys_dir, std::string_view("x")));
  auto blocked = ensure_signing_keypair(paths, device_key);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");

  // Any other failure to look is an error, before the device key is even asked for.
  std::filesystem::remove(paths.keys_dir);
  std::filesystem::create_directory(paths.keys_dir);
  // A symlink pointing to itself makes the existence check fail with ELOOP. That error is reported
  // before device_key is called.
  std::filesystem::create_symlink(paths.private_key_path, paths.private_key_path);
  const int calls = device_key_calls;
  auto looped = ensure_signing_keypair(paths, device_key);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().message, "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(device_key_calls, calls);
  EXPECT_FALSE(std::filesystem::exists(paths.public_key_path));
}

TEST_F(KeyFiles, LoadFailures) {
  const Key32 device = key_of(0x33);
  // Returns the same key on every call and never touches the store.
  DeviceKeySource fixed = [&] { return Result<Key32>(device); };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  // Each case starts with the private file removed. 11 bytes is shorter than the 12-byte nonce. 16
  // sealed bytes decrypt correctly but are not a 32-byte seed.
  const Case cases[] = {
      {"no file", [] {}, "No such file or directory (os error 2)"},
      {"11 bytes",
       [&] { ASSERT_TRUE(write_file_atomic(paths.private_key_path, std::string_view("0123456789a"))); },
       "ciphertext too short"},
      {"sealed 16 bytes", [&] { write_private(Bytes(16, 9), device); }, "Invalid private key length"},
      {"other device key", [&] { write_private(Bytes(32, 9), key_of(0x44)); },
       "decrypt: " + std::string(kCipherFailure)},
      {"altered", [&] {
         write_private(Bytes(32, 9), device);
         std::string file = contents(paths.private_key_path);
         // Byte 20 lies past the 12-byte nonce, inside the ciphertext, so the tag check fails.
         file[20] ^= 1;
         ASSERT_TRUE(write_file_atomic(paths.private_key_path, file));
       },
       "decrypt: " + std::string(kCipherFailure)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(paths.private_key_path);
    c.arrange();
    auto loaded = load_private_signing_key(paths, fixed);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().message, c.error) << c.name;
  }
}

TEST_F(KeyFiles, PublicKeyBase64IsOfTheFileWhateverItsLength) {
  auto missing = read_public_key_base64(paths);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  ASSERT_TRUE(write_file_atomic(paths.public_key_path, std::string_view("0123456789")));
  auto ten = read_public_key_base64(paths);
  ASSERT_TRUE(ten);
  // The file's bytes are encoded as they are, with no length check: 10 bytes give 16 characters,
  // ending in two padding signs.
  EXPECT_EQ(*ten, "MDEyMzQ1Njc4OQ==");
}

// RFC 8032 section 7.1, test 1, sealed under a device key of 32 x 0x11 with the nonce 00 01 .. 0b.
TEST_F(KeyFiles, KnownSeedLoadsToItsPublicKeyAndASecondLoadReplacesIt) {
  const Key32 device = key_of(0x11);
  const Bytes seed = from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  Nonce nonce;
  for (uint8_t i = 0; i < 12; ++i) nonce[i] = i;
  // seal_with_nonce returns the ciphertext and tag without the nonce, so the nonce is put in front
  // by hand to form the 60-byte file.
  auto sealed = cipher_testing::seal_with_nonce(seed, device, nonce, cipher_testing::kDefaultChunkSize);
  ASSERT_TRUE(sealed);
  Bytes file(nonce.begin(), nonce.end());
  file.insert(file.end(), sealed->begin(), sealed->end());
  ASSERT_EQ(file.size(), 60u);
  ASSERT_TRUE(write_file_atomic(paths.private_key_path, std::as_bytes(std::span(file))));

  DeviceKeySource fixed = [&] { return Result<Key32>(device); };
  // A successful load fills the process-wide slot that get_private_signing_key reads.
  ASSERT_TRUE(load_private_signing_key(paths, fixed));
  auto pair = get_private_signing_key();
  ASSERT_TRUE(pair) << pair.error().message;
  EXPECT_EQ(base64_encode(pair->public_key), "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  EXPECT_EQ(Bytes(pair->seed.data(), pair->seed.data() + 32), seed);

  // A failed load leaves the slot as it was; a good one replaces the pair.
  std::filesystem::remove(paths.private_key_path);
  // The failed load leaves the earlier pair in the slot. After ensure makes a new pair, a second
  // load replaces the slot's pair with one whose public key matches the new file.
  EXPECT_FALSE(load_private_signing_key(paths, fixed));
  EXPECT_EQ(get_private_signing_key()->public_key, pair->public_key);
  ASSERT_TRUE(ensure_signing_keypair(paths, fixed));
  ASSERT_TRUE(load_private_signing_key(paths, fixed));
  auto replaced = get_private_signing_key();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(std::string(replaced->public_key.begin(), replaced->public_key.end()), contents(paths.public_key_path));
}

// The slot is process-wide, so this runs in a process of its own.
TEST(SigningKeySlot, BeforeAnyLoadIsNotInitialized) {
  // The threadsafe style re-runs the test binary for the child, so the slot starts empty even if
  // other tests in this process filled it. The regex must match the child's whole stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto pair = get_private_signing_key();
        std::fprintf(stderr, "%s", pair ? "loaded" : pair.error().message.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^Private signing key not initialized$");
}

}  // namespace
}  // namespace orvanel
