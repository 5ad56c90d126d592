/*
 * Checks how AssetTable maps request paths to stored entries. A request is cut at its query or
 * fragment and tried against a series of candidate keys; a path with no matching key falls back to
 * the root document. Bodies are compared as decompressed text. A corrupt or truncated entry makes
 * the lookup move on to the next candidate instead of answering with it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "context/application_context.h"
#include "context/asset_table.h"

namespace orvanel {
std::span<const AssetEntry> fixture_asset_entries();

namespace {

struct Case {
  std::string_view request;
  std::string_view key;
};

TEST(AssetTable, RequestPathsFindTheirPages) {
  const AssetTable table(fixture_asset_entries());
  // Each case pairs a request with the key it must reach. An empty path or "/" gives the root
  // document, and a directory path gives its index.html with or without a trailing slash. Unknown
  // paths and paths in another case fall back to the root document, and percent escapes are
  // decoded before the lookup.
  const std::vector<Case> cases{
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/home", "/home/index.html"},
      {"/home/", "/home/index.html"},
      {"/home/index.txt?_rsc=1", "/home/index.txt"},
      {"/home/index.txt#top", "/home/index.txt"},
      {"/404", "/404"},  // resolved below: "/404" has no key; ".html" is the second candidate
      {"/settings/profile", "/index.html"},
      {"/auth/%72egister", "/auth/register/index.html"},
      {"/auth/register/", "/auth/register/index.html"},
      {"/favicon.ico", "/favicon.ico"},
      {"/%ff%fe", "/index.html"},  // not UTF-8: no key, the sign-in document
      {"/../index.html", "/index.html"},
      {"/Home", "/index.html"},  // keys are case-sensitive
  };
  for (const Case& c : cases) {
    const auto asset = table.lookup(c.request);
    ASSERT_TRUE(asset) << c.request;
    // The table holds "/404.html" and "/404/index.html" but not "/404", so the ".html" candidate
    // is reached before the directory index and is the expected answer.
    if (c.request == "/404") {
      EXPECT_EQ(asset->key, "/404.html");
      continue;
    }
    EXPECT_EQ(asset->key, c.key) << c.request;
  }
}

TEST(AssetTable, BodiesAreTheFilesDecompressed) {
  const AssetTable table(fixture_asset_entries());
  EXPECT_EQ(table.lookup("/home/index.txt?_rsc=1")->body, "page data of home\n");
  EXPECT_EQ(table.lookup("/404")->body, table.lookup("/404.html")->body);
  EXPECT_EQ(table.lookup("/404/index.html")->body, table.lookup("/404.html")->body);
  // The two 404 documents share one stored value.
  EXPECT_EQ(table.find("/404.html")->value.data(), table.find("/404/index.html")->value.data());
}

TEST(AssetTable, CorruptEntryFallsThroughToTheNextCandidate) {
  const AssetTable good(fixture_asset_entries());
  static const unsigned char garbage[] = {0x1b, 0xff, 0xff, 0x00, 0x42, 0x42};
  // "/home" is corrupt: the lookup of "/home" goes on to "/home.html" (absent), then "/home/index.html".
  std::vector<AssetEntry> entries(good.entries().begin(), good.entries().end());
  // The corrupt value is appended and the list re-sorted, so the table still sees its entries in
  // key order.
  entries.push_back({"/home", garbage});
  std::sort(entries.begin(), entries.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
  const AssetTable table(entries);
  EXPECT_EQ(table.lookup("/home")->key, "/home/index.html");

  // A truncated stream is corrupt too, and a table whose every candidate is corrupt answers nothing.
  const AssetEntry* index = good.find("/index.html");
  // first(size - 2) drops the last two bytes of the compressed root document. With that as the
  // only candidate for "/", lookup returns nothing rather than a fallback.
  const std::vector<AssetEntry> broken{{"/index.html", index->value.first(index->value.size() - 2)}};
  EXPECT_FALSE(AssetTable(broken).lookup("/"));
}

TEST(AssetTable, MimeTypes) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"/a.js", "text/javascript"},          {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/index.html", "text/html"},          {"/s/x.css", "text/css"},
      {"/logo.svg", "image/svg+xml"},        {"/home/index.txt", "text/plain"},
      {"/m.json", "application/json"},      {"/i.png", "image/png"},
      {"/f.woff2", "font/woff2"},            {"/data.bin", "application/octet-stream"},
      {"/js", "application/octet-stream"},  {"/x.js.map", "application/json"},
  };
  // The type goes by the final extension only: "/x.js.map" is JSON, and "/js" with no dot is
  // octet-stream.
  for (const auto& [key, type] : cases) EXPECT_EQ(asset_mime_type(key), type) << key;
  const AssetTable table(fixture_asset_entries());
  EXPECT_EQ(table.lookup("/app.js")->mime, "text/javascript");
  // An unknown path is served the root document, so it carries the HTML type.
  EXPECT_EQ(table.lookup("/nowhere")->mime, "text/html");
}

TEST(AssetTable, TheProgramCarriesAStartPage) {
  // build_context uses the compiled-in assets, so this checks the program's own start page rather
  // than the fixture.
  auto ctx = build_context();
  ASSERT_TRUE(ctx) << ctx.error().message;
  const auto start = ctx->assets.lookup("/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->key, "/index.html");
  EXPECT_NE(start->body.find("<html"), std::string::npos);
}

}  // namespace
}  // namespace orvanel
