/*
 * Checks the configuration that build_context assembles: the compiled-in identity, window,
 * version, scripts and icon, and the rules for the backend base URL and the development page
 * server URL a caller may pass. A failed build returns an error whose message names the setting
 * that did not parse.
 */
#include <gtest/gtest.h>

#include "context/application_context.h"

namespace orvanel {
namespace {

TEST(Context, CompiledInConfiguration) {
  auto ctx = build_context();
  ASSERT_TRUE(ctx) << ctx.error().message;
  EXPECT_EQ(ctx->identity.product_name, "Orvanel");
  EXPECT_EQ(ctx->identity.identifier, "com.orvanel.app");
  EXPECT_EQ(ctx->window.label, "main");
  EXPECT_EQ(ctx->window.title, "Orvanel");
  EXPECT_EQ(ctx->window.width, 1400);
  EXPECT_EQ(ctx->window.height, 900);
  EXPECT_EQ(ctx->window.min_width, 800);
  EXPECT_EQ(ctx->window.min_height, 600);
  EXPECT_EQ(ctx->page_origin, "orvanel-app://localhost");
  EXPECT_EQ(ctx->window.url, "orvanel-app://localhost/index.html");
  EXPECT_EQ(ctx->dev_url, "http://localhost:3000/");
  EXPECT_EQ(ctx->package.version.major, 1u);
  EXPECT_EQ(ctx->package.version.minor, 0u);
  EXPECT_EQ(ctx->package.version.patch, 0u);
  EXPECT_EQ(ctx->components.deep_link_schemes, std::vector<std::string>{"orvanel"});
  ASSERT_EQ(ctx->global_scripts.size(), 1u);
  // The single global script must carry the bridge-token placeholder.
  EXPECT_NE(ctx->global_scripts[0].find("__ORVANEL_BRIDGE_TOKEN__"), std::string_view::npos);
  // A PNG of 32 × 32 pixels.
  ASSERT_GT(ctx->icon_png.size(), 24u);
  // Byte 1 is the "P" of the PNG signature. Bytes 19 and 23 are the low bytes of the big-endian
  // width and height in the IHDR chunk, which follows the 8-byte signature and the 8-byte chunk
  // header.
  EXPECT_EQ(ctx->icon_png[1], 'P');
  EXPECT_EQ(ctx->icon_png[19], 32);
  EXPECT_EQ(ctx->icon_png[23], 32);
}

TEST(Context, BackendMustBeHttpsOrTheLocalBackend) {
  // Plain http is accepted only for the local backend at this port; any other host or port needs
  // https. A trailing slash, an empty host or another scheme is refused.
  EXPECT_TRUE(build_context("http://localhost:4001", {}));
  EXPECT_TRUE(build_context("https://api.example.com", {}));
  EXPECT_TRUE(build_context("https://api.example.com:8443/base", {}));
  for (std::string_view bad : {"http://api.example.com", "http://localhost:4002", "https://api.example.com/",
                               "https://", "ftp://x", ""}) {
    auto ctx = build_context(bad, {});
    ASSERT_FALSE(ctx) << bad;
    EXPECT_NE(ctx.error().message.find("backend base URL"), std::string::npos);
  }
}

TEST(Context, DevelopmentPagesComeFromTheirServerWhoseOriginStandsForOurs) {
  // The third argument selects development mode: the window loads the development server, and that
  // server's origin, without the trailing slash, becomes the page origin.
  auto dev = build_context("http://localhost:4001", {}, true);
  ASSERT_TRUE(dev) << dev.error().message;
  EXPECT_EQ(dev->window.url, "http://localhost:3000/");
  EXPECT_EQ(dev->page_origin, "http://localhost:3000");
  // The development server URL needs a scheme, a host and exactly the path "/"; the error message
  // repeats the rejected text.
  for (std::string_view bad : {"http://localhost:3000", "localhost:3000/", "http://localhost:3000/x/", "http://:3000/"}) {
    auto ctx = build_context("http://localhost:4001", {}, false, bad);
    ASSERT_FALSE(ctx) << bad;
    EXPECT_EQ(ctx.error().message, "the development page server URL does not parse: " + std::string(bad));
  }
}

}  // namespace
}  // namespace orvanel
