#include "security/keys.h"

#include <optional>

#include "common/random_source.h"
#include "security/base64.h"
#include "security/key_lock.h"

namespace orvanel {
namespace {

// The stored key, nothing when a new one must be made (no entry, a value that is not text or not 32 bytes),
// or the error that leaves the entry as it is.
Result<std::optional<Key32>> read_key(keychain::Store& store, const keychain::Entry& entry) {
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
    if (kind == keychain::ErrorKind::no_entry || kind == keychain::ErrorKind::bad_encoding) {
      return std::optional<Key32>();
    }
    return std::unexpected<Error>(read.error());
  }
  if (undecodable) return std::unexpected(*undecodable);
  return key;
}

}  // namespace

Result<Key32> get_or_create_key(keychain::Store& store, std::string_view entry_name) {
  auto entry = keychain::open_entry(kKeyService, entry_name);
  if (!entry) return std::unexpected<Error>(entry.error());
  auto found = read_key(store, *entry);
  if (!found) return std::unexpected(found.error());
  if (*found) return **found;

  // Another process may be making this key right now: look again once the creation lock is held.
  KeyCreationLock lock;
  found = read_key(store, *entry);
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
