#pragma once
// The page bridge without the window: one script message in, one envelope out. Checks the run's token and
// the grant, then hands the call to a shell command ("plugin:…") or to the program's dispatcher.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "context/application_context.h"
#include "host/dispatcher.h"

namespace orvanel {

// The page side of the bridge: runs page callbacks (event listeners, channels) with one payload. Safe to
// call from any thread; the payload reaches the page on the main loop.
class PageConnection {
 public:
  virtual ~PageConnection() = default;
  virtual void deliver(std::vector<std::uint64_t> callback_ids, nlohmann::json payload) = 0;
};

// One granted shell command call. `reply` must be called exactly once, from any thread.
struct PluginCall {
  nlohmann::json args;
  ReplySink reply;
  std::shared_ptr<PageConnection> page;
};
using PluginCommand = std::function<void(PluginCall)>;

struct Caller {
  std::string_view window_label;
  std::string_view page_url;  // the web view's current document
  std::shared_ptr<PageConnection> page;
};

class Bridge {
 public:
  Bridge(const ApplicationContext& ctx, CommandDispatcher& dispatcher, std::string token);

  // Registers (or replaces) the body of a shell command. A granted name without a body answers
  // "Command <name> not found"; a name that is not granted never reaches its body.
  void add_command(std::string name, PluginCommand body);

  // Handles one script message: {"token":…,"cmd":…,"args":…}. Only the head is read here; `args` reaches the
  // dispatcher as the text that was sent. `reply` receives the envelope text exactly once, possibly from a
  // worker.
  void handle(std::string_view message, const Caller& caller, std::function<void(std::string)> reply) const;

  // A call of `save_upload` whose file bytes come apart from the message (the window's upload request):
  // checked like every call, then the bytes are read from `source` on a worker as they arrive.
  void handle_upload(std::string_view message, PieceSource source, ByteProgress taken,
                     std::function<void(std::string)> reply) const;

  const std::string& token() const { return token_; }

 private:
  const ApplicationContext& ctx_;
  CommandDispatcher& dispatcher_;
  std::string token_;
  std::map<std::string, PluginCommand, std::less<>> commands_;
};

// {"ok":true,"value":…} or {"ok":false,"error":"…"}: the page's promise resolves with the value or rejects
// with the plain text. The value keeps its members in their order.
std::string reply_envelope(const Result<nlohmann::ordered_json>& result);

// JSON text that may be embedded in a script: invalid UTF-8 replaced, U+2028 and U+2029 escaped.
std::string script_json(const nlohmann::json& value);

// A channel argument ("__CHANNEL__:<id>") as its callback id.
Result<std::uint64_t> channel_id(const nlohmann::json& value);

// A fresh token for one run: 32 random bytes as hex.
Result<std::string> new_bridge_token();

}  // namespace orvanel
