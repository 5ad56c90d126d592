#include "shell/bridge.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include "common/os_error.h"

namespace orvanel {

Bridge::Bridge(const ApplicationContext& ctx, CommandDispatcher& dispatcher, std::string token)
    : ctx_(ctx), dispatcher_(dispatcher), token_(std::move(token)) {}

void Bridge::add_command(std::string name, PluginCommand body) { commands_[std::move(name)] = std::move(body); }

void Bridge::handle(std::string_view message, const Caller& caller, std::function<void(std::string)> reply) const {
  // Every call is answered exactly once, whatever a body does.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const ReplySink sink = [reply = std::move(reply), answered](Result<nlohmann::json> result) {
    if (!answered->exchange(true)) reply(reply_envelope(result));
  };

  nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
  if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    sink(fail("invalid bridge message: expected a JSON object with a command name"));
    return;
  }
  const std::string name = call["cmd"].get<std::string>();
  const auto token = call.find("token");
  // A call without the run's token does not come from our injected API (another frame, another page).
  if (token == call.end() || !token->is_string() || token->get_ref<const std::string&>() != token_) {
    sink(fail(acl_refusal(name)));
    return;
  }
  nlohmann::json args = call.contains("args") ? std::move(call["args"]) : nlohmann::json::object();
  if (args.is_null()) args = nlohmann::json::object();

  try {
    if (name.starts_with("plugin:")) {
      const bool own_page = caller.page_url.starts_with(ctx_.page_origin + "/");
      if (!ctx_.permissions.allows(name, caller.window_label, own_page)) {
        sink(fail(acl_refusal(name)));
        return;
      }
      const auto body = commands_.find(name);
      if (body == commands_.end()) {
        sink(fail("Command " + name + " not found"));
        return;
      }
      body->second(PluginCall{std::move(args), sink, caller.page});
      return;
    }
    const std::string args_json = args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!dispatcher_.dispatch(name, args_json, sink)) sink(fail("Command " + name + " not found"));
  } catch (const std::exception& e) {
    // Bodies report failures through the sink; this only keeps a throwing body from ending the process.
    sink(fail(std::string("internal error: ") + e.what()));
  }
}

std::string reply_envelope(const Result<nlohmann::json>& result) {
  nlohmann::json envelope = result ? nlohmann::json{{"ok", true}, {"value", *result}}
                                   : nlohmann::json{{"ok", false}, {"error", result.error().message}};
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string script_json(const nlohmann::json& value) {
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9; they may only appear inside JSON strings.
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

Result<std::uint64_t> channel_id(const nlohmann::json& value) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return fail("expected a channel");
  const std::string& text = value.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(prefix)) return fail("expected a channel");
  std::uint64_t id = 0;
  const char* begin = text.data() + prefix.size();
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || begin == end) return fail("expected a channel");
  return id;
}

Result<std::string> new_bridge_token() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("failed to make the bridge token: ", Error{os_error_text(errno)});
    }
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

}  // namespace orvanel
