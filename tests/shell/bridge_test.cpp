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
  bool dispatch(std::string_view name, std::string_view args_json, ReplySink reply) override {
    last_args = std::string(args_json);
    if (name == "get_data_dir_cmd") {
      reply(json("/data"));
      return true;
    }
    if (name == "worker_cmd") {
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

  // The envelope of one call, waiting for answers that come from a worker.
  json post(const std::string& message, std::string_view url = "orvanel-app://localhost/home/") {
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
    return answers->empty() ? json() : json::parse(answers->front());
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
  EXPECT_EQ(call("nope"), refused("Command nope not found"));
  EXPECT_EQ(call("Get_data_dir_cmd"), refused("Command Get_data_dir_cmd not found"));
  EXPECT_EQ(call("worker_cmd"), refused("from the worker"));
  for (std::string name : {"plugin:deep-link|register", "plugin:deep-link|is_registered", "plugin:process|restart",
                           "plugin:window|set_title", "plugin:log|log", "plugin:shell|execute"}) {
    EXPECT_EQ(call(name), refused("Command " + name + " not allowed by ACL")) << name;
  }
  // Granted, but no body in this program.
  EXPECT_EQ(call("plugin:tray|new"), refused("Command plugin:tray|new not found"));
}

TEST_F(BridgeTest, ArgumentsArePassedAsTheirJson) {
  call("get_data_dir_cmd", json{{"a", 1}, {"b", "x"}});
  EXPECT_EQ(json::parse(dispatcher.last_args), (json{{"a", 1}, {"b", "x"}}));
  post(json{{"token", "t0ken"}, {"cmd", "get_data_dir_cmd"}}.dump());
  EXPECT_EQ(dispatcher.last_args, "{}");
}

TEST_F(BridgeTest, MessagesWithoutTheTokenOrFromElsewhereAreRefused) {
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
  for (std::string message : {"{bad", "", "[]", "42", R"({"token":"t0ken"})", R"({"token":"t0ken","cmd":7})"}) {
    const json answer = post(message);
    EXPECT_EQ(answer["ok"], false) << message;
    EXPECT_TRUE(answer["error"].is_string()) << message;
  }
}

TEST_F(BridgeTest, EventsReachListenersUntilTheyUnlisten) {
  const json listened = call("plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 7}});
  ASSERT_EQ(listened["ok"], true);
  const auto event_id = listened["value"].get<std::uint64_t>();

  events.emit("deep-link://new-url", json::array({"orvanel://auth/callback?x=1"}));
  events.emit("other-event", json(1));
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
  events.clear();
  events.emit("e", json(nullptr));
  EXPECT_EQ(page->calls.size(), 2u);

  EXPECT_EQ(call("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}})["ok"], false);
  EXPECT_EQ(call("plugin:event|listen", {{"event", "e"}})["ok"], false);
}

TEST(ScriptJson, LineSeparatorsAndBadUtf8CannotBreakTheScript) {
  EXPECT_EQ(script_json(json("a\u2028b\u2029c")), R"("a\u2028b\u2029c")");
  EXPECT_EQ(script_json(json(std::string("x\xff"))), "\"x\xEF\xBF\xBD\"");
  EXPECT_EQ(script_json(json{{"k", "</script>"}}), R"({"k":"</script>"})");
}

TEST(Channels, References) {
  EXPECT_EQ(channel_id(json("__CHANNEL__:12")).value(), 12u);
  for (const json& bad : {json("__CHANNEL__:"), json("__CHANNEL__:1x"), json("12"), json(12), json(nullptr)}) {
    EXPECT_FALSE(channel_id(bad)) << bad.dump();
  }
}

TEST(Tokens, FreshAndLong) {
  auto a = new_bridge_token(), b = new_bridge_token();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace orvanel
