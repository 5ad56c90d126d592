#pragma once
// One running instance per user: a lock file held for the life of the process, and a Unix stream socket on
// which a later start hands over its working directory and arguments.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/file_lock.h"

namespace orvanel::platform {

// What a later start hands to the running instance.
struct HandOver {
  std::string working_dir;  // empty when it could not be read
  std::vector<std::string> args;  // the program first
  // The desktop's token for bringing a window forward (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID);
  // empty when the launcher gave none.
  std::string activation_token;
};

// Working directory, activation token and each argument end in one NUL byte, so any other byte (also "|")
// passes whole.
std::string encode_hand_over(const HandOver& hand_over);
// Error: the text does not end in NUL or lacks the working directory or the token.
Result<HandOver> decode_hand_over(std::string_view bytes);

// Fails unless `dir` is a real folder (no symbolic link) owned by this user with no access for group or
// others. Error: "<dir> is not a private folder of this user".
Result<void> check_private_dir(const std::filesystem::path& dir);

// check_private_dir of `dir` after creating it 0700 when it is missing.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

// The hand-over socket: $XDG_RUNTIME_DIR/com.orvanel.app/instance.sock, or, when the variable is unset,
// instance.sock beside the lock ($XDG_DATA_HOME/com.orvanel.app), a folder no other user can make first.
// The folder is created 0700 when missing and refused when it fails check_private_dir. A path too long
// for a socket address fails with "<path> is too long for a socket (<n> bytes, at most 107)", after
// "XDG_RUNTIME_DIR is not set and " when it is the fallback.
Result<std::filesystem::path> instance_socket_path();

// The held lock; released when the process ends (or the object goes).
using InstanceLock = FileLock;

// The lock file's name in the application identifier folder.
inline constexpr std::string_view kInstanceLockFile = "instance.lock";

// Takes the lock on `lock_file` (created 0600, folder created 0700) without waiting. nullopt: another
// process holds it.
Result<std::optional<InstanceLock>> try_instance_lock(const std::filesystem::path& lock_file);

// The running instance's end of the channel. Accepts hand-overs on a thread of its own, refuses peers of
// another uid (SO_PEERCRED), reads several peers at once, each of which must send its whole message within
// a few seconds, and calls the handler with each one; the later start gets its answer when `done` is called
// (from any thread). A `done` dropped uncalled closes the connection unanswered. When the socket file goes
// (or is replaced), the server binds again at the same path within about a second.
class InstanceServer {
 public:
  using Handler = std::function<void(HandOver hand_over, std::function<void()> done)>;

  // Removes a socket file left behind by a crashed instance (the caller holds the lock, so nobody else can
  // be listening), binds and listens.
  static Result<std::unique_ptr<InstanceServer>> listen(const std::filesystem::path& socket_path, Handler handler);
  ~InstanceServer();

  struct Impl;

 private:
  explicit InstanceServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The later start's end: connects (retrying for up to `patience` while the lock holder has not bound its
// socket yet), sends the hand-over and waits until the running instance has handled it.
Result<void> send_hand_over(const std::filesystem::path& socket_path, const HandOver& hand_over,
                            std::chrono::milliseconds patience);

}  // namespace orvanel::platform
