/*
 * Drives Bridge with a FakeDispatcher and a RecordingPage. Each message goes through handle with
 * its caller's URL and page, and its envelope returns through a callback that may run on a worker
 * thread. The fixture builds the context, makes a bridge with the token "t0ken", installs an
 * EventHub into it and attaches the page. Listen, emit and unlisten therefore reach the hub, and
 * events come back through deliver. The checks cover token, origin and ACL refusals, argument
 * passing, nesting depth, malformed input, events, script_json, channel ids and tokens.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "context/application_context.h"
#include "shell/bridge.h"
#include "shell/events.h"

namespace orvanel {
namespace {

using nlohmann::json;

// Stands in for the command table: one main-thread command and one that answers from a worker.
class FakeDispatcher final : public CommandDispatcher {
 public:
  // Returning false means the name is unknown, which the bridge reports as not found. last_args
  // keeps the raw argument text so tests can compare it.
  bool dispatch(std::string_view name, std::string_view args_json, ReplySink reply) override {
    last_args = std::string(args_json);
    if (name == "get_data_dir_cmd") {
      reply(json("/data"));
      return true;
    }
    if (name == "section_cmd") {
      nlohmann::ordered_json record = nlohmann::ordered_json::object();
      // ordered_json keeps insertion order, and the field-order test expects that order to survive
      // into the envelope.
      for (const char* field : {"encrypted_data", "nonce", "encrypted_dek", "dek_nonce"}) record[field] = field;
      reply(record);
      return true;
    }
    if (name == "worker_cmd") {
      // Replies after dispatch has returned and from another thread, so the reply sink must stay
      // usable beyond the call.
      std::thread([reply] { reply(fail("from the worker")); }).detach();
      return true;
    }
    return false;
  }
  std::string last_args;
};

class RecordingPage final : public PageConnection {
 public:
  void deliver(std::vector<std::uint64_t> ids, json payload) override { calls.push_back({std::move(ids), std::move(payload)}); }
  std::vector<std::pair<std::vector<std::uint64_t>, json>> calls;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = build_context(kLocalBackend, {});
    ASSERT_TRUE(built) << built.error().message;
    ctx = std::make_unique<ApplicationContext>(std::move(*built));
    bridge = std::make_unique<Bridge>(*ctx, dispatcher, "t0ken");
    events.install(*bridge);
    events.attach(page);
  }

  // The envelope of one call as sent, waiting for answers that come from a worker.
  std::string post_text(const std::string& message, std::string_view url = "orvanel-app://localhost/home/") {
    // The answers and the promise sit behind shared pointers so the copied callback can outlive
    // this frame. The wait is bounded at 10 seconds, and exactly one answer is expected.
    auto answers = std::make_shared<std::vector<std::string>>();
    std::promise<void> done;
    auto future = done.get_future();
    auto promise = std::make_shared<std::promise<void>>(std::move(done));
    bridge->handle(message, Caller{"main", url, page}, [answers, promise](std::string envelope) {
      answers->push_back(std::move(envelope));
      promise->set_value();
    });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answers->size(), 1u);
    return answers->empty() ? std::string() : answers->front();
  }
  json post(const std::string& message, std::string_view url = "orvanel-app://localhost/home/") {
    const std::string text = post_text(message, url);
    // An empty answer, left by a failed wait, becomes null json.
    return text.empty() ? json() : json::parse(text);
  }
  json call(std::string_view cmd, const json& args = json::object()) {
    return post(json{{"token", "t0ken"}, {"cmd", cmd}, {"args", args}}.dump());
  }

  FakeDispatcher dispatcher;
  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
  std::unique_ptr<ApplicationContext> ctx;
  std::unique_ptr<Bridge> bridge;
  EventHub events;
};

json refused(std::string text) { return json{{"ok", false}, {"error", std::move(text)}}; }

TEST_F(BridgeTest, CallsReachTheDispatcherOrAreRefused) {
  EXPECT_EQ(call("get_data_dir_cmd"), (json{{"ok", true}, {"value", "/data"}}));
  // Names are matched exactly, including case.
  EXPECT_EQ(call("nope"), refused("Command nope not found"));
  EXPECT_EQ(call("Get_data_dir_cmd"), refused("Command Get_data_dir_cmd not found"));
  EXPECT_EQ(call("worker_cmd"), refused("from the worker"));
  // The ACL refuses these before dispatch. plugin:tray|new passes the ACL, but the dispatcher does
  // not know it, so it is not found.
  for (std::string name : {"plugin:deep-link|register", "plugin:deep-link|is_registered", "plugin:process|restart",
                           "plugin:window|set_title", "plugin:log|log", "plugin:shell|execute"}) {
    EXPECT_EQ(call(name), refused("Command " + name + " not allowed by ACL")) << name;
  }
  // Granted, but no body in this program.
  EXPECT_EQ(call("plugin:tray|new"), refused("Command plugin:tray|new not found"));
}

TEST_F(BridgeTest, ArgumentsArePassedAsTheyWereSent) {
  const std::string cases[][2] = {
      {R"({"a":1,"b":"x"})", R"({"a":1,"b":"x"})"},
      // Repeated members reach the command's reader, which refuses them by name.
      {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
      {R"( { "s" : "}]\"[{" , "n" : [ 1 , 2 ] } )", R"({ "s" : "}]\"[{" , "n" : [ 1 , 2 ] })"},
      {"null", "{}"},
      {"[3,4]", "[3,4]"},
  };
  // Arguments reach the dispatcher as the raw text sent, trimmed of outer whitespace, with
  // repeated keys and arrays kept. A null argument becomes {}.
  for (const auto& [args, sent] : cases) {
    EXPECT_EQ(post(R"({"token":"t0ken","cmd":"get_data_dir_cmd","args":)" + args + "}")["ok"], true) << args;
    EXPECT_EQ(dispatcher.last_args, sent) << args;
  }
  post(R"({"cmd":"get_data_dir_cmd","token":"t0ken"})");
  EXPECT_EQ(dispatcher.last_args, "{}");
  post(R"({"args":{"k":[]},"t":[{}],"cmd":"get_data_dir_c\u006Dd","token":"t0ken"})");
  EXPECT_EQ(dispatcher.last_args, R"({"k":[]})");
}

TEST_F(BridgeTest, RecordAnswersKeepTheirFieldOrder) {
  EXPECT_EQ(post_text(R"({"token":"t0ken","cmd":"section_cmd"})"),
            R"({"ok":true,"value":{"encrypted_data":"encrypted_data","nonce":"nonce",)"
            R"("encrypted_dek":"encrypted_dek","dek_nonce":"dek_nonce"}})");
}

TEST_F(BridgeTest, DeepMessagesAreRefusedBeforeAnythingReadsThem) {
  const auto nested = [](size_t levels, const std::string& inner = "") {
    std::string text;
    // Even levels open with [ and odd levels with {"k":, and the closers mirror them, so nested(n)
    // is exactly n levels deep.
    for (size_t i = 0; i < levels; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += inner;
    for (size_t i = levels; i-- > 0;) text += i % 2 ? "}" : "]";
    return text;
  };
  const auto call_with = [](const std::string& args) {
    return R"({"token":"t0ken","cmd":"get_data_dir_cmd","args":)" + args + "}";
  };
  // Depth is counted over the raw text with brackets inside strings ignored. The last check
  // therefore passes 100 levels that hold 500 quoted brackets.
  const json too_deep = refused("invalid bridge message: nested deeper than 128 levels");
  // The message's own object is the first level.
  EXPECT_EQ(post(call_with(nested(127)))["ok"], true);
  EXPECT_EQ(dispatcher.last_args, nested(127));
  // 128 levels in args plus the message object make 129, one past the limit. The 127 case above
  // totals 128 and passes.
  EXPECT_EQ(post(call_with(nested(128))), too_deep);
  EXPECT_EQ(post(call_with(nested(100'000))), too_deep);
  EXPECT_EQ(post(nested(100'000)), too_deep);
  // The limit also applies to the whole message and to fields other than args.
  EXPECT_EQ(post(R"({"token":"t0ken","cmd":"get_data_dir_cmd","x":)" + nested(200) + "}"), too_deep);
  // Brackets inside strings are text.
  EXPECT_EQ(post(call_with(nested(100, "\"" + std::string(500, '[') + "\""))), (json{{"ok", true}, {"value", "/data"}}));
}

TEST_F(BridgeTest, MessagesWithoutTheTokenOrFromElsewhereAreRefused) {
  // A missing or wrong token is answered as an ACL refusal, the same as a forbidden command.
  EXPECT_EQ(post(json{{"cmd", "get_data_dir_cmd"}}.dump()), refused("Command get_data_dir_cmd not allowed by ACL"));
  EXPECT_EQ(post(json{{"token", "other"}, {"cmd", "get_data_dir_cmd"}}.dump()),
            refused("Command get_data_dir_cmd not allowed by ACL"));
  EXPECT_EQ(post(json{{"token", "t0ken"}, {"cmd", "plugin:event|listen"}, {"args", {{"event", "x"}, {"handler", 1}}}}.dump(),
                 "https://evil.example.com/"),
            refused("Command plugin:event|listen not allowed by ACL"));
  EXPECT_EQ(post(json{{"token", "t0ken"}, {"cmd", "plugin:event|listen"}, {"args", {{"event", "x"}, {"handler", 1}}}}.dump(),
                 "orvanel-app://localhostevil/"),
            refused("Command plugin:event|listen not allowed by ACL"));
}

TEST_F(BridgeTest, UnreadableMessagesAreAnsweredOnce) {
  // Each message is broken differently: not JSON, not an object, cmd missing or not a string, bad
  // args, trailing text, or a duplicate cmd or token. Each must get exactly one answer with ok
  // false and an error string.
  for (std::string message : {"{bad", "", "[]", "42", R"({"token":"t0ken"})", R"({"token":"t0ken","cmd":7})",
                              R"({"token":"t0ken","cmd":"get_data_dir_cmd","args":[}})",
                              R"({"token":"t0ken","cmd":"get_data_dir_cmd","args":{"a":1})",
                              R"({"token":"t0ken","cmd":"get_data_dir_cmd"} x)",
                              R"({"token":"t0ken","cmd":"get_data_dir_cmd","cmd":"get_data_dir_cmd"})",
                              R"({"token":"t0ken","token":"t0ken","cmd":"get_data_dir_cmd"})",
                              R"({"token":"t0ken","cmd":"plugin:app|name","args":{"a":}})"}) {
    const json answer = post(message);
    EXPECT_EQ(answer["ok"], false) << message;
    EXPECT_TRUE(answer["error"].is_string()) << message;
  }
}

TEST_F(BridgeTest, EventsReachListenersUntilTheyUnlisten) {
  const json listened = call("plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 7}});
  ASSERT_EQ(listened["ok"], true);
  // The listen answer is an event id. unlisten takes that id, and each delivered event echoes it.
  const auto event_id = listened["value"].get<std::uint64_t>();

  events.emit("deep-link://new-url", json::array({"orvanel://auth/callback?x=1"}));
  events.emit("other-event", json(1));
  // Only handler 7's event reaches the page, because other-event has no listener.
  ASSERT_EQ(page->calls.size(), 1u);
  EXPECT_EQ(page->calls[0].first, std::vector<std::uint64_t>{7});
  EXPECT_EQ(page->calls[0].second, (json{{"event", "deep-link://new-url"},
                                         {"id", event_id},
                                         {"payload", json::array({"orvanel://auth/callback?x=1"})}}));

  // A page's own emit goes the same way.
  EXPECT_EQ(call("plugin:event|emit", {{"event", "deep-link://new-url"}, {"payload", "p"}})["ok"], true);
  EXPECT_EQ(page->calls.size(), 2u);

  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "deep-link://new-url"}, {"eventId", event_id}})["ok"], true);
  events.emit("deep-link://new-url", json::array({"orvanel://x"}));
  EXPECT_EQ(page->calls.size(), 2u);

  // A new document drops the listeners of the old one.
  call("plugin:event|listen", {{"event", "e"}, {"handler", 8}});
  // clear, as done for a new document, drops every listener, so handler 8 receives nothing.
  events.clear();
  events.emit("e", json(nullptr));
  EXPECT_EQ(page->calls.size(), 2u);

  // An event name with a space or ! is refused, as is a listen without a handler.
  EXPECT_EQ(call("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}})["ok"], false);
  EXPECT_EQ(call("plugin:event|listen", {{"event", "e"}})["ok"], false);
}

TEST(ScriptJson, LineSeparatorsAndBadUtf8CannotBreakTheScript) {
  EXPECT_EQ(script_json(json("a\u2028b\u2029c")), R"("a\u2028b\u2029c")");
  EXPECT_EQ(script_json(json(std::string("x\xff"))), "\"x\xEF\xBF\xBD\"");
  EXPECT_EQ(script_json(json{{"k", "</script>"}}), R"({"k":"</script>"})");
}

TEST(Channels, References) {
  // Only __CHANNEL__: followed by digits yields an id. An empty or non-numeric tail, a bare digit
  // string, a number and null all yield none.
  EXPECT_EQ(channel_id(json("__CHANNEL__:12")).value(), 12u);
  for (const json& bad : {json("__CHANNEL__:"), json("__CHANNEL__:1x"), json("12"), json(12), json(nullptr)}) {
    EXPECT_FALSE(channel_id(bad)) << bad.dump();
  }
}

TEST(Tokens, FreshAndLong) {
  auto a = new_bridge_token(), b = new_bridge_token();
  ASSERT_TRUE(a && b);
  // A token is 64 characters long, and two calls give different tokens.
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace orvanel
