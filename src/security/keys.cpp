#include "security/keys.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include "common/random_source.h"
#include "paths/app_paths.h"
#include "security/base64.h"
#include "security/key_lock.h"

namespace orvanel {
namespace {

// A file or folder is there, or it cannot be told that it is not.
bool present(const std::filesystem::path& path) {
  std::error_code error;
  (void)std::filesystem::symlink_status(path, error);
  return !error || error.value() != ENOENT;
}

// A sealed upload ("<uuid>.bin") is in `folder`, or it cannot be told that none is.
bool holds_sealed_file(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  if (error) return error.value() != ENOENT;
  // A listing that fails part-way tells no more than what it read.
  for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    if (listing->path().filename().string().ends_with(".bin")) return true;
  }
  return false;
}

bool database_present(const AppPaths& paths) { return present(paths.db_path); }

bool device_data_present(const AppPaths& paths) {
  return present(paths.public_key_path) || present(paths.private_key_path) || holds_sealed_file(paths.documents_dir) ||
         holds_sealed_file(paths.images_dir);
}

// A key that something in the data tree is encrypted under: a damaged entry of it is the only trace of what
// it held, so it is left as it is and the key refused, rather than replaced by one that opens nothing.
struct GuardedKey {
  std::string_view entry_name;
  std::string_view damaged;
  bool (*data_present)(const AppPaths& paths);
};
constexpr GuardedKey kGuardedKeys[] = {
    {"db_key", "The stored database key is damaged", database_present},
    {"device_key", "The stored device key is damaged", device_data_present},
};

// The refusal of a damaged entry of `entry_name`, when data encrypted under it may exist.
std::optional<Error> damaged_in_use(std::string_view entry_name) {
  for (const GuardedKey& guarded : kGuardedKeys) {
    if (guarded.entry_name != entry_name) continue;
    auto paths = resolve_app_paths();
    if (!paths || guarded.data_present(*paths)) return Error{std::string(guarded.damaged)};
  }
  return std::nullopt;
}

// The stored key, nothing when a new one must be made (no entry, or a value that is not text or not 32 bytes
// while nothing is encrypted under the key), or the error that leaves the entry as it is.
Result<std::optional<Key32>> read_key(keychain::Store& store, const keychain::Entry& entry,
                                      std::string_view entry_name) {
  std::optional<Key32> key;
  std::optional<Error> undecodable;
  auto read = store.read(entry, [&](std::string_view secret) {
    auto decoded = base64_decode(secret);
    if (!decoded) {
      undecodable = Error{"base64 decode: " + decoded.error().message};
      return;
    }
    if (decoded->size() == Key32::size()) key.emplace(std::span<const uint8_t, 32>(decoded->data(), 32));
    wipe(decoded->data(), decoded->size());
  });
  if (!read) {
    const auto kind = read.error().kind;
    if (kind == keychain::ErrorKind::no_entry) return std::optional<Key32>();
    if (kind != keychain::ErrorKind::bad_encoding) return std::unexpected<Error>(read.error());
  }
  if (undecodable) return std::unexpected(*undecodable);
  // Not text, or not 32 bytes: damaged.
  if (!key) {
    if (auto refused = damaged_in_use(entry_name)) return std::unexpected(*refused);
  }
  return key;
}

}  // namespace

Result<Key32> get_or_create_key(keychain::Store& store, std::string_view entry_name) {
  auto entry = keychain::open_entry(kKeyService, entry_name);
  if (!entry) return std::unexpected<Error>(entry.error());
  auto found = read_key(store, *entry, entry_name);
  if (!found) return std::unexpected(found.error());
  if (*found) return **found;

  // Another process may be making this key right now: look again once the creation lock is held.
  KeyCreationLock lock;
  found = read_key(store, *entry, entry_name);
  if (!found) return std::unexpected(found.error());
  if (*found) return **found;

  Key32 key;
  os_random_bytes(key.span());
  std::string text = base64_encode(key.span());
  auto written = store.write(*entry, text);
  wipe(text.data(), text.size());
  if (!written) return std::unexpected<Error>(written.error());
  return key;
}

template <typename GetStore>
Result<Key32> KeyCell::fetch(GetStore&& store) {
  if (auto held = key_.load(std::memory_order_acquire)) return *held;
  std::lock_guard lock(mutex_);
  if (auto held = key_.load(std::memory_order_acquire)) return *held;
  auto key = get_or_create_key(store(), entry_name_);
  if (!key) return key;
  key_.store(std::make_shared<const Key32>(*key), std::memory_order_release);
  return key;
}

void KeyCell::reset() {
  std::lock_guard lock(mutex_);
  key_.store(nullptr, std::memory_order_release);
}

Result<Key32> KeyCell::get() {
  std::shared_ptr<keychain::Store> held;
  return fetch([&]() -> keychain::Store& {
    held = keychain::process_store();
    return *held;
  });
}

Result<Key32> KeyCell::get(keychain::Store& store) {
  return fetch([&]() -> keychain::Store& { return store; });
}

namespace {
KeyCell& device_key_cell() {
  static KeyCell cell("device_key");
  return cell;
}
KeyCell& db_key_cell() {
  static KeyCell cell("db_key");
  return cell;
}
}  // namespace

Result<Key32> device_key() { return device_key_cell().get(); }
Result<Key32> db_key() { return db_key_cell().get(); }

void forget_cached_keys() {
  device_key_cell().reset();
  db_key_cell().reset();
}

bool process_keys_cached() { return device_key_cell().filled() && db_key_cell().filled(); }

}  // namespace orvanel
