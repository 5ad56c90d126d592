#include "security/key_lock.h"

#include "paths/app_paths.h"
#include "platform/folders.h"

namespace orvanel {
namespace {

// The lock belongs to the open file, so a second open on the thread that holds the lock would wait for
// itself.
thread_local int lock_depth = 0;

std::optional<platform::FileLock> take_lock() {
  auto dir = platform::app_identifier_dir();
  if (!dir || !ensure_dir(*dir)) return std::nullopt;
  auto lock = platform::lock_file(*dir / "keys.lock", platform::LockWait::until_free);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

}  // namespace

KeyCreationLock::KeyCreationLock() : held_(lock_depth == 0 ? take_lock() : std::nullopt) { ++lock_depth; }

KeyCreationLock::~KeyCreationLock() {
  --lock_depth;
}

}  // namespace orvanel
