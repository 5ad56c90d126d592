#pragma once
// The host's application state, made by the shell at start-up and kept for the life of the process.
#include <mutex>

namespace orvanel {

struct AppState {
  // Guards `keys_loaded`: the check, the key load and the setting of the flag are one unit.
  std::mutex mutex;
  // True once the private signing key was loaded in this process; never false again.
  bool keys_loaded = false;
};

}  // namespace orvanel
