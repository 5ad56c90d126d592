#pragma once
// The host's application state, made by the shell at start-up and kept for the life of the process.
#include <atomic>
#include <mutex>

namespace orvanel {

struct AppState {
  // Guards `keys_loaded`: the check, the key load and the setting of the flag are one unit.
  std::mutex mutex;
  // True once the private signing key was loaded in this process; false again only once this computer's data
  // was deleted, so that the next start of the data loads the new pair.
  bool keys_loaded = false;
  // Set by the program once it holds the single-instance lock, which it keeps for its whole life.
  std::atomic<bool> holds_instance_lock{false};
  // Set while the signed-in account is not the one this computer's data belongs to: the data commands
  // refuse until the owner signs in or the data is deleted.
  std::atomic<bool> data_refused{false};
};

}  // namespace orvanel
