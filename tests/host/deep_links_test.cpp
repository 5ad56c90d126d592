#include "host/deep_links.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace orvanel {
namespace {

const std::vector<std::string> kSchemes{"orvanel"};

TEST(ParseSchemeLink, WrittenFormKeepsEscapesAndLowerCasesTheScheme) {
  struct Case {
    std::string_view text;
    std::optional<std::string> written;
  } cases[] = {
      {"orvanel://auth/callback?accessToken=a%2Fb%3D&refreshToken=b", "orvanel://auth/callback?accessToken=a%2Fb%3D&refreshToken=b"},
      {"ORVANEL://x", "orvanel://x"},
      {"Orvanel://Host/Path", "orvanel://Host/Path"},
      {"orvanel://", "orvanel://"},
      {"orvanel://x|y", "orvanel://x|y"},
      {"https://example.com/", std::nullopt},
      {"--flag", std::nullopt},
      {"orvanel://[broken", std::nullopt},
      {"orvanel:/.//x", std::nullopt},  // parses, but GLib cannot write it back
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_scheme_link(c.text, kSchemes), c.written) << c.text;
}

// The window as the link rules see it: the events it was given, for document `document` when one listens,
// and the tasks waiting on the main loop, run by run_later().
struct Recorder {
  std::vector<std::string> emitted;  // one text per event: the payload as JSON
  int focused = 0;
  std::optional<std::uint64_t> document = 1;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waiting;
  ShellSeams seams() {
    return {[this](std::string_view event, const nlohmann::json& payload) {
              EXPECT_EQ(event, kDeepLinkEvent);
              emitted.push_back(payload.dump());
              return document;
            },
            [this] { ++focused; },
            [this](std::chrono::milliseconds delay, std::function<void()> task) {
              waiting.emplace_back(delay, std::move(task));
            }};
  }
  void run_later() {
    auto tasks = std::move(waiting);
    waiting.clear();
    for (auto& [delay, task] : tasks) {
      EXPECT_EQ(delay, kLinkPace);
      task();
    }
  }
};

TEST(OnSecondInstance, LinkRulesOfALaterStart) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> events;
    std::string current_after;  // JSON; the links start as ["orvanel://start"]
  } cases[] = {
      {{"/opt/orvanel", "orvanel://auth/callback?accessToken=a&refreshToken=b"},
       {R"(["orvanel://auth/callback?accessToken=a&refreshToken=b"])", R"(["orvanel://auth/callback?accessToken=a&refreshToken=b"])"},
       R"(["orvanel://auth/callback?accessToken=a&refreshToken=b"])"},
      {{"/opt/orvanel", "--flag", "orvanel://x"}, {R"(["orvanel://x"])"}, R"(["orvanel://start"])"},
      {{"/opt/orvanel", "orvanel://a", "orvanel://b"}, {R"(["orvanel://a"])"}, R"(["orvanel://start"])"},
      {{"/opt/orvanel", "ORVANEL://x"}, {R"(["orvanel://x"])"}, R"(["orvanel://x"])"},
      {{"/opt/orvanel", "--x", "orvanel://"}, {R"(["orvanel://"])"}, R"(["orvanel://start"])"},
      {{"/opt/orvanel", "orvanel://x|y"}, {R"(["orvanel://x|y"])", R"(["orvanel://x|y"])"}, R"(["orvanel://x|y"])"},
      {{"/opt/orvanel"}, {}, R"(["orvanel://start"])"},
      {{"orvanel://as-program"}, {R"(["orvanel://as-program"])"}, R"(["orvanel://start"])"},
      {{"/opt/orvanel", "orvanel:/"}, {R"(["orvanel:/"])"}, R"(["orvanel:/"])"},
      {{"/opt/orvanel", "orvanel:/.//x"}, {}, R"(["orvanel://start"])"},
  };
  for (const auto& c : cases) {
    DeepLinks links(kSchemes);
    ASSERT_TRUE(links.accept({"/opt/orvanel", "orvanel://start"}));
    Recorder recorder;
    on_second_instance(links, c.args, "/work", recorder.seams());
    EXPECT_TRUE(recorder.emitted.empty()) << "the events wait for the pace";
    recorder.run_later();
    EXPECT_EQ(recorder.emitted, c.events) << c.args.back();
    EXPECT_EQ(links.current().dump(), c.current_after) << c.args.back();
    EXPECT_EQ(recorder.focused, 1);
  }
}

TEST(SetupHook, RegistersThenEmitsTheStartLinks) {
  DeepLinks none(kSchemes);
  EXPECT_TRUE(none.current().is_null());
  Recorder quiet;
  EXPECT_TRUE(setup_hook(none, [] { return Result<void>{}; }, quiet.seams()));
  EXPECT_TRUE(quiet.emitted.empty());

  DeepLinks started(kSchemes);
  EXPECT_FALSE(started.accept({"/opt/orvanel", "--flag", "orvanel://x"}));
  ASSERT_TRUE(started.accept({"/opt/orvanel", "ORVANEL://auth/callback?x=1"}));
  Recorder recorder;
  EXPECT_TRUE(setup_hook(started, [] { return Result<void>{}; }, recorder.seams()));
  EXPECT_EQ(recorder.emitted, std::vector<std::string>{R"(["orvanel://auth/callback?x=1"])"});
  EXPECT_EQ(recorder.focused, 0);

  Recorder failed;
  auto result = setup_hook(started, [] { return Result<void>(fail("failed to register: read-only")); }, failed.seams());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "failed to register: read-only");
  EXPECT_TRUE(failed.emitted.empty());
}

// A flood of hand-overs reaches the page as one delivery of the newest events per pace, however many came.
TEST(OnSecondInstance, AFloodOfLinksReachesThePageAsTheNewestFew) {
  DeepLinks links(kSchemes);
  Recorder recorder;
  for (int i = 0; i < 10000; ++i) {
    on_second_instance(links, {"/opt/orvanel", "orvanel://auth/callback?code=" + std::to_string(i)}, "/", recorder.seams());
  }
  EXPECT_EQ(recorder.focused, 10000);
  ASSERT_EQ(recorder.waiting.size(), 1u);
  recorder.run_later();
  std::vector<std::string> newest;
  for (int i = 10000 - static_cast<int>(kKeptLinkEvents) / 2; i < 10000; ++i) {
    const std::string event = R"(["orvanel://auth/callback?code=)" + std::to_string(i) + R"("])";
    newest.insert(newest.end(), {event, event});
  }
  EXPECT_EQ(recorder.emitted, newest);
  EXPECT_EQ(links.current().dump(), R"(["orvanel://auth/callback?code=9999"])");

  // The next hand-over schedules a delivery of its own.
  on_second_instance(links, {"/opt/orvanel", "--x", "orvanel://next"}, "/", recorder.seams());
  ASSERT_EQ(recorder.waiting.size(), 1u);
  recorder.run_later();
  EXPECT_EQ(recorder.emitted.back(), R"(["orvanel://next"])");
}

// The current links go to the first document they reach, by event or by get_current, and to no later one.
TEST(CurrentLinks, ReachOnlyTheFirstDocumentOfTheirHandOver) {
  DeepLinks links(kSchemes);
  EXPECT_TRUE(links.current_for(1).is_null());
  ASSERT_TRUE(links.accept({"/opt/orvanel", "orvanel://start"}));
  // The start link: emitted before any page listens, so the first document asks for it.
  Recorder unheard;
  unheard.document = std::nullopt;
  ASSERT_TRUE(setup_hook(links, [] { return Result<void>{}; }, unheard.seams()));
  EXPECT_EQ(links.current_for(1).dump(), R"(["orvanel://start"])");
  EXPECT_EQ(links.current_for(1).dump(), R"(["orvanel://start"])") << "the same document may ask again";
  EXPECT_TRUE(links.current_for(2).is_null()) << "a reloaded page";

  // A later start's link reaches document 2 by its event; document 3 does not get it again.
  Recorder recorder;
  recorder.document = 2;
  on_second_instance(links, {"/opt/orvanel", "orvanel://auth/callback?code=bogus"}, "/", recorder.seams());
  recorder.run_later();
  EXPECT_EQ(links.current_for(2).dump(), R"(["orvanel://auth/callback?code=bogus"])");
  EXPECT_TRUE(links.current_for(3).is_null());
  EXPECT_EQ(links.current().dump(), R"(["orvanel://auth/callback?code=bogus"])") << "still the current links";

  // A link whose event no page heard goes to the next document that asks.
  Recorder nobody;
  nobody.document = std::nullopt;
  on_second_instance(links, {"/opt/orvanel", "orvanel://unheard"}, "/", nobody.seams());
  nobody.run_later();
  EXPECT_EQ(links.current_for(4).dump(), R"(["orvanel://unheard"])");
  EXPECT_TRUE(links.current_for(5).is_null());
}

}  // namespace
}  // namespace orvanel
