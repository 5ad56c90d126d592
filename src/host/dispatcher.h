#pragma once
// The command dispatcher: the one road from the pages' bridge to the command bodies. Independent of the
// window, so it runs in tests and in the command tool as it runs in the program.
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "common/byte_source.h"

namespace orvanel {

// Receives the one answer of a call: a JSON value, or one line of error text. Called exactly once, on the
// caller's thread for synchronous commands and on a worker thread for worker commands. Records keep their
// members in the order the pages were built against, hence ordered_json.
using ReplySink = std::function<void(Result<nlohmann::ordered_json>)>;

class CommandDispatcher {
 public:
  virtual ~CommandDispatcher() = default;
  // False when `name` is not one of the program's commands; the sink is then not called and the shell
  // answers "Command <name> not found".
  virtual bool dispatch(std::string_view name, std::string_view args_json, ReplySink reply) = 0;

  // `save_upload` with the file's bytes apart from its arguments (which then hold no `fileBytes`): the
  // source is read in steps on a worker as its pieces arrive, none waiting for them, and `taken` is told the
  // bytes read so far. False when this dispatcher has no such road.
  virtual bool dispatch_upload(std::string_view args_json, PieceSource source, ByteProgress taken, ReplySink reply) {
    (void)args_json, (void)source, (void)taken, (void)reply;
    return false;
  }

  // Runs `task` off the caller's thread, after every main-thread call that went before it; every later
  // main-thread call and upload starts only once it has finished. A dispatcher without that road runs it here.
  virtual void run_in_order(std::function<void()> task) { task(); }
};

}  // namespace orvanel
