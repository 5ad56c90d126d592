#include "security/signing_key.h"

#include <openssl/evp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "common/atomic_file.h"
#include "common/random_source.h"
#include "security/base64.h"
#include "security/cipher.h"
#include "security/key_lock.h"
#include "security/keys.h"

namespace orvanel {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Loaded once per process; a later load replaces (and so wipes) the pair it holds.
struct SigningKeySlot {
  std::mutex mutex;
  std::optional<SigningKeyPair> pair;
};
SigningKeySlot signing_key_slot;
std::atomic<bool> slot_created{false};

struct KeyFiles {
  bool private_key = false;
  bool public_key = false;
};

// A failure to look is an error, never a reason to make keys.
Result<KeyFiles> probe_key_files(const AppPaths& paths) {
  auto private_key = path_exists(paths.private_key_path);
  if (!private_key) return std::unexpected(private_key.error());
  auto public_key = path_exists(paths.public_key_path);
  if (!public_key) return std::unexpected(public_key.error());
  return KeyFiles{*private_key, *public_key};
}

// The seed sealed in the private key file: nonce (12 bytes), ciphertext, tag.
Result<Key32> read_sealed_seed(const AppPaths& paths, const Key32& device_key) {
  auto file = read_file(paths.private_key_path);
  if (!file) return std::unexpected(file.error());
  if (file->size() < kNonceSize) return fail("ciphertext too short");
  auto opened = open_joined(as_bytes(*file), device_key);
  if (!opened) return fail("decrypt: ", opened.error());
  if (opened->size() != Key32::size()) {
    wipe(opened->data(), opened->size());
    return fail("Invalid private key length");
  }
  Key32 seed(std::span<const uint8_t, 32>(opened->data(), 32));
  wipe(opened->data(), opened->size());
  return seed;
}

Result<void> write_public_key(const AppPaths& paths, const SigningKeyPair& pair) {
  return write_file_atomic(paths.public_key_path, std::as_bytes(std::span(pair.public_key)));
}

}  // namespace

Result<SigningKeyPair> signing_keypair_from_seed(const Key32& seed) {
  // OpenSSL expands the seed with SHA-512 and cleanses that expansion itself.
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) return fail("Ed25519 key derivation failed");
  SigningKeyPair pair;
  size_t length = pair.public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), pair.public_key.data(), &length) != 1 || length != 32) {
    return fail("Ed25519 key derivation failed");
  }
  pair.seed = seed;
  return pair;
}

Result<KeypairOutcome> ensure_signing_keypair(const AppPaths& paths) {
  return ensure_signing_keypair(paths, device_key);
}

Result<KeypairOutcome> ensure_signing_keypair(const AppPaths& paths, const DeviceKeySource& get_device_key) {
  auto files = probe_key_files(paths);
  if (!files) return std::unexpected(files.error());
  if (files->private_key && files->public_key) return KeypairOutcome::existed;

  // The device key comes before the creation lock: making the device key takes that lock inside the key
  // cell's own lock, so the two are always taken in that order.
  auto key = get_device_key();
  if (!key) return std::unexpected(key.error());

  // Another process may be making the pair right now: look again once the creation lock is held.
  KeyCreationLock lock;
  files = probe_key_files(paths);
  if (!files) return std::unexpected(files.error());
  if (files->private_key && files->public_key) return KeypairOutcome::existed;

  if (files->private_key) {
    // The pair is kept: only its public half is written again. A private key file that does not open is an
    // error, never a reason for a new pair.
    auto seed = read_sealed_seed(paths, *key);
    if (!seed) return std::unexpected(seed.error());
    auto pair = signing_keypair_from_seed(*seed);
    if (!pair) return std::unexpected(pair.error());
    if (auto written = write_public_key(paths, *pair); !written) return std::unexpected(written.error());
    return KeypairOutcome::public_key_rewritten;
  }

  Key32 seed;
  os_random_bytes(seed.span());
  auto pair = signing_keypair_from_seed(seed);
  if (!pair) return std::unexpected(pair.error());
  // Public file first: an interrupted creation leaves at most a public key file, and the next call makes a
  // new pair.
  if (auto written = write_public_key(paths, *pair); !written) return std::unexpected(written.error());
  auto nonce = fresh_nonce();
  if (!nonce) return fail("encrypt: ", nonce.error());
  auto sealed = seal_joined(seed.span(), *key, *nonce);
  if (!sealed) return fail("encrypt: ", sealed.error());
  if (auto written = write_file_atomic(paths.private_key_path, std::as_bytes(std::span(*sealed))); !written) {
    return std::unexpected(written.error());
  }
  return KeypairOutcome::created;
}

Result<void> load_private_signing_key(const AppPaths& paths) { return load_private_signing_key(paths, device_key); }

Result<void> load_private_signing_key(const AppPaths& paths, const DeviceKeySource& get_device_key) {
  auto key = get_device_key();
  if (!key) return std::unexpected(key.error());
  auto seed = read_sealed_seed(paths, *key);
  if (!seed) return std::unexpected(seed.error());
  auto pair = signing_keypair_from_seed(*seed);
  if (!pair) return std::unexpected(pair.error());
  std::lock_guard lock(signing_key_slot.mutex);
  signing_key_slot.pair.reset();  // wipes the pair it held
  signing_key_slot.pair.emplace(*pair);
  slot_created.store(true, std::memory_order_release);
  return {};
}

void forget_private_signing_key() {
  std::lock_guard lock(signing_key_slot.mutex);
  signing_key_slot.pair.reset();
}

Result<SigningKeyPair> get_private_signing_key() {
  if (!slot_created.load(std::memory_order_acquire)) return fail("Private signing key not initialized");
  std::lock_guard lock(signing_key_slot.mutex);
  if (!signing_key_slot.pair) return fail("Private signing key not loaded. Call load_private_signing_key first.");
  return *signing_key_slot.pair;
}

Result<std::string> read_public_key_base64(const AppPaths& paths) {
  auto file = read_file(paths.public_key_path);
  if (!file) return std::unexpected(file.error());
  return base64_encode(as_bytes(*file));
}

}  // namespace orvanel
