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
  // Whether the data commands may reach this computer's data. Unknown at start until the stored outcome of
  // the last claim is read; refused while another account than the owner is signed in, after a claim that
  // could not be made, and at a start after another account's claim; open once the owner's claim succeeded in
  // this process or the data was deleted.
  enum class DataGate : unsigned char { unknown, open, refused };
  std::atomic<DataGate> data_gate{DataGate::unknown};
};

}  // namespace orvanel
