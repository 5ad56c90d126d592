#include "host/deep_links.h"

#include <gtest/gtest.h>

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

struct Recorder {
  std::vector<std::string> emitted;  // one text per event: the payload as JSON
  int focused = 0;
  ShellSeams seams() {
    return {[this](std::string_view event, const nlohmann::json& payload) {
              EXPECT_EQ(event, kDeepLinkEvent);
              emitted.push_back(payload.dump());
            },
            [this] { ++focused; }};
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

}  // namespace
}  // namespace orvanel
