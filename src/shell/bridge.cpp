#include "shell/bridge.h"

#include <array>
#include <atomic>
#include <charconv>
#include <optional>

#include "common/hex.h"
#include "common/random_source.h"

namespace orvanel {

Bridge::Bridge(const ApplicationContext& ctx, CommandDispatcher& dispatcher, std::string token)
    : ctx_(ctx), dispatcher_(dispatcher), token_(std::move(token)) {}

void Bridge::add_command(std::string name, PluginCommand body) { commands_[std::move(name)] = std::move(body); }

namespace {

// Deepest nesting of arrays and objects a message may have; deeper ones would only cost stack further on.
constexpr size_t kMaxNesting = 128;

constexpr std::string_view kUnreadable = "invalid bridge message: expected a JSON object with a command name";
constexpr std::string_view kTooDeep = "invalid bridge message: nested deeper than 128 levels";

// Why a message could not be read; both answer with their text. The reader tells them apart since a message
// nested too deep is refused as such even where it is not a call at all.
enum class MessageFault { unreadable, too_deep };

struct MessageError : Error {
  MessageFault kind = MessageFault::unreadable;
};

template <typename T>
using MessageResult = std::expected<T, MessageError>;

std::unexpected<MessageError> unreadable() {
  return std::unexpected(MessageError{{std::string(kUnreadable)}, MessageFault::unreadable});
}
std::unexpected<MessageError> too_deep() {
  return std::unexpected(MessageError{{std::string(kTooDeep)}, MessageFault::too_deep});
}

// The parts of a message the bridge itself needs, as slices of the message text. `args` stays text: the
// command's own reader is the only one that parses it.
struct Head {
  std::optional<std::string> token;
  std::optional<std::string> cmd;
  std::optional<std::string_view> args;
  bool seen_token = false;
  bool seen_cmd = false;
};

// One pass over the message that reads the top-level members and skips every value's inside, counting its
// nesting outside strings. Scalars are only delimited here; whoever reads a value checks it.
class HeadReader {
 public:
  explicit HeadReader(std::string_view text) : text_(text) {}

  MessageResult<Head> read() {
    Head head;
    skip_space();
    if (at_ < text_.size() && text_[at_] == '[') {
      // Not a call, but its nesting is still bounded before anything else would read it.
      if (auto skipped = value_text(0); !skipped && skipped.error().kind == MessageFault::too_deep) {
        return std::unexpected(skipped.error());
      }
    }
    if (!take('{')) return unreadable();
    bool first = true;
    for (;;) {
      skip_space();
      if (first && take('}')) break;
      auto key = string_text();
      if (!key) return std::unexpected(key.error());
      skip_space();
      if (!take(':')) return unreadable();
      skip_space();
      auto value = value_text(1);
      if (!value) return std::unexpected(value.error());
      auto name = decoded(*key);
      if (!name) return std::unexpected(name.error());
      if (auto stored = store(head, *name, *value); !stored) return std::unexpected(stored.error());
      skip_space();
      first = false;
      if (take(',')) continue;
      if (take('}')) break;
      return unreadable();
    }
    skip_space();
    if (at_ != text_.size()) return unreadable();
    return head;
  }

 private:
  // A repeated head member is refused: which of two tokens or names counts would be a guess.
  static MessageResult<void> store(Head& head, std::string_view name, std::string_view value) {
    const auto text_value = [&](bool& seen, std::optional<std::string>& slot) -> MessageResult<void> {
      if (seen) return unreadable();
      seen = true;
      if (value.front() != '"') return {};
      auto text = decoded(value);
      if (!text) return std::unexpected(text.error());
      slot = std::move(*text);
      return {};
    };
    if (name == "token") return text_value(head.seen_token, head.token);
    if (name == "cmd") return text_value(head.seen_cmd, head.cmd);
    if (name == "args") {
      if (head.args) return unreadable();
      head.args = value;
    }
    return {};
  }

  // A JSON string's value; only strings with escapes need a real parse.
  static MessageResult<std::string> decoded(std::string_view quoted) {
    if (quoted.find('\\') == std::string_view::npos) return std::string(quoted.substr(1, quoted.size() - 2));
    const auto parsed = nlohmann::json::parse(quoted, nullptr, false);
    if (!parsed.is_string()) return unreadable();
    return parsed.get<std::string>();
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // A string token with its quotes.
  MessageResult<std::string_view> string_text() {
    const size_t begin = at_;
    if (!take('"')) return unreadable();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return text_.substr(begin, at_ - begin);
      if (c == '\\') ++at_;
    }
    return unreadable();
  }

  // One value, its text as sent. `depth` is the nesting of the value's container.
  MessageResult<std::string_view> value_text(size_t depth) {
    const size_t begin = at_;
    if (at_ >= text_.size()) return unreadable();
    if (text_[at_] == '"') return string_text();
    if (text_[at_] != '{' && text_[at_] != '[') {
      while (at_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[at_]) == std::string_view::npos) ++at_;
      if (at_ == begin) return unreadable();
      return text_.substr(begin, at_ - begin);
    }
    // The closers still owed, innermost last; bounded by the nesting limit.
    std::array<char, kMaxNesting> open{};
    size_t inside = 0;
    do {
      const char c = text_[at_];
      if (c == '"') {
        if (auto skipped = string_text(); !skipped) return std::unexpected(skipped.error());
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') {
        if (depth + inside + 1 > kMaxNesting) return too_deep();
        open[inside++] = c == '{' ? '}' : ']';
      } else if (c == '}' || c == ']') {
        if (open[--inside] != c) return unreadable();
      }
    } while (inside > 0 && at_ < text_.size());
    if (inside > 0) return unreadable();
    return text_.substr(begin, at_ - begin);
  }

  std::string_view text_;
  size_t at_ = 0;
};

// `args` as the commands take it: an absent or null value is an empty object.
std::string_view args_or_empty(const std::optional<std::string_view>& args) {
  if (!args || *args == "null") return "{}";
  return *args;
}

// Every call is answered exactly once, whatever a body does.
ReplySink once_sink(std::function<void(std::string)> reply) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [reply = std::move(reply), answered](Result<nlohmann::ordered_json> result) {
    if (!answered->exchange(true)) reply(reply_envelope(result));
  };
}

// The head of a call that may go on; otherwise the call has been answered.
std::optional<Head> checked_head(std::string_view message, std::string_view token, const ReplySink& sink) {
  auto head = HeadReader(message).read();
  if (!head) {
    sink(std::unexpected(head.error()));
    return std::nullopt;
  }
  if (!head->cmd) {
    sink(fail(std::string(kUnreadable)));
    return std::nullopt;
  }
  // A call without the run's token does not come from our injected API (another frame, another page).
  if (head->token != token) {
    sink(fail(acl_refusal(*head->cmd)));
    return std::nullopt;
  }
  return std::move(*head);
}

}  // namespace

void Bridge::handle(std::string_view message, const Caller& caller, std::function<void(std::string)> reply) const {
  const ReplySink sink = once_sink(std::move(reply));
  const auto head = checked_head(message, token_, sink);
  if (!head) return;
  const std::string& name = *head->cmd;
  const std::string_view args = args_or_empty(head->args);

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
      // Shell commands take small arguments; only they are read into a tree.
      nlohmann::json tree = nlohmann::json::parse(args, nullptr, false);
      if (tree.is_discarded()) {
        sink(fail(std::string(kUnreadable)));
        return;
      }
      body->second(PluginCall{std::move(tree), sink, caller.page});
      return;
    }
    if (!dispatcher_.dispatch(name, args, sink)) sink(fail("Command " + name + " not found"));
  } catch (const std::exception& e) {
    // Bodies report failures through the sink; this only keeps a throwing body from ending the process.
    sink(fail(std::string("internal error: ") + e.what()));
  }
}

void Bridge::handle_upload(std::string_view message, PieceSource source, ByteProgress taken,
                           std::function<void(std::string)> reply) const {
  const ReplySink sink = once_sink(std::move(reply));
  const auto head = checked_head(message, token_, sink);
  if (!head) return;
  const std::string& name = *head->cmd;
  try {
    if (name != "save_upload" ||
        !dispatcher_.dispatch_upload(args_or_empty(head->args), std::move(source), std::move(taken), sink)) {
      sink(fail("Command " + name + " not found"));
    }
  } catch (const std::exception& e) {
    sink(fail(std::string("internal error: ") + e.what()));
  }
}

std::string reply_envelope(const Result<nlohmann::ordered_json>& result) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["ok"] = result.has_value();
  if (result) {
    envelope["value"] = *result;
  } else {
    envelope["error"] = result.error().message;
  }
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
  std::array<uint8_t, 32> bytes{};
  if (auto filled = fill_from_os(bytes); !filled) return fail("failed to make the bridge token: ", filled.error());
  return to_hex(bytes);
}

}  // namespace orvanel
