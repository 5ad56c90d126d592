#pragma once
// The device key and the database key: kept only in the credential store, fetched or created once per
// process, then held in cells that only a deletion of this computer's data empties again.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"
#include "keychain/keychain.h"
#include "security/secret.h"

namespace orvanel {

// The cached keys (entry names "device_key" and "db_key", service "Orvanel"). A failed fetch leaves the cell
// empty and returns the error text unchanged; the next call tries again.
Result<Key32> device_key();
Result<Key32> db_key();
// Empties both cells, so that the next use reads the credential store again (and makes new keys once the
// old ones were removed from it).
void forget_cached_keys();
// True while both cells are filled: a command then needs the credential store for neither key.
bool process_keys_cached();

inline constexpr std::string_view kKeyService = "Orvanel";

// Reads the key stored under `entry_name` (service "Orvanel") and makes a new one when there is none. A
// damaged entry (one that does not decode to 32 bytes, or whose value is not text) is replaced only while
// nothing in the data tree is encrypted under the key (for "db_key" no database file; for "device_key" no
// key file and no sealed upload); otherwise it stays in place and the key fails with "The stored database
// key is damaged" or "The stored device key is damaged". A value that is not valid Base64 fails with
// "base64 decode: <cause>" and stays in place; so does every entry whose read fails for another reason.
// The creation is serialised across processes and the entry read again once that lock is held.
Result<Key32> get_or_create_key(keychain::Store& store, std::string_view entry_name);

// A cell of one key, safe for many threads at once: one fetch or creation per cell; a user that finds a
// fetch running waits for it, and makes its own attempt when that one failed. Filled, it is read without
// the fetch lock and never touches the store again until it is emptied.
class KeyCell {
 public:
  explicit KeyCell(std::string entry_name) : entry_name_(std::move(entry_name)) {}
  Result<Key32> get();                       // through the process's credential store
  Result<Key32> get(keychain::Store& store);
  // Waits for a fetch that is running, then empties the cell. A user holding a copy keeps it; the key
  // itself is wiped when the last copy of the held one goes.
  void reset();
  bool filled() const { return key_.load(std::memory_order_acquire) != nullptr; }

 private:
  template <typename GetStore>
  Result<Key32> fetch(GetStore&& store);

  std::string entry_name_;
  std::atomic<std::shared_ptr<const Key32>> key_;
  std::mutex mutex_;
};

}  // namespace orvanel
