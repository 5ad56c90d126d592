#pragma once
// Serialises the creation of keys across processes: two programs starting at once on a new account must
// never end up with two device keys, or with one's public key file beside the other's private key file.
#include <optional>

#include "platform/file_lock.h"

namespace orvanel {

// Holds an exclusive lock on $XDG_DATA_HOME/com.orvanel.app/keys.lock for its lifetime. Taken only on a
// create path, and whatever it guards is tested again once it is held. When the lock file cannot be opened
// the guard holds nothing and the caller goes on: the lock must never fail a command. Nested guards on one
// thread share the outer one's lock.
class KeyCreationLock {
 public:
  KeyCreationLock();
  ~KeyCreationLock();
  KeyCreationLock(const KeyCreationLock&) = delete;
  KeyCreationLock& operator=(const KeyCreationLock&) = delete;

 private:
  std::optional<platform::FileLock> held_;
};

}  // namespace orvanel
