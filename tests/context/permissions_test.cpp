/*
 * Checks the command permission table resolved for a window pattern, the URL scope that decides
 * which requests pages may make, and the rule for which targets may be opened outside the program.
 * PermissionTable::resolve parses a window pattern and yields the granted commands. allows then
 * needs the exact command name, a matching window label and a flag saying the call came from the
 * program's own page. In a UrlScope a matching deny pattern overrides a matching allow pattern. An
 * open target is checked for length first and then against a regular expression.
 */
#include <gtest/gtest.h>

#include "context/application_context.h"
#include "context/permissions.h"

namespace orvanel {
namespace {

TEST(Permissions, TheGrantHoldsTheDefaultSetsOnly) {
  auto table = PermissionTable::resolve("main");
  ASSERT_TRUE(table);
  // 98 is the count of commands in the default sets, so any change to those sets changes this
  // number.
  EXPECT_EQ(table->grants().size(), 98u);
  for (std::string_view name : {"plugin:deep-link|get_current", "plugin:event|listen", "plugin:event|unlisten",
                                "plugin:http|fetch", "plugin:http|fetch_send", "plugin:shell|open",
                                "plugin:updater|check", "plugin:updater|download_and_install",
                                "plugin:window|title", "plugin:app|version"}) {
    EXPECT_TRUE(table->allows(name, "main", true)) << name;
  }
  // Commands outside the default sets are refused, and names must match exactly: a different case
  // or a trailing space fails, as do an empty name and a bare prefix.
  for (std::string_view name :
       {"plugin:deep-link|register", "plugin:deep-link|is_registered", "plugin:deep-link|unregister",
        "plugin:process|restart", "plugin:log|log", "plugin:shell|execute", "plugin:shell|spawn",
        "plugin:window|set_title", "plugin:window|close", "plugin:webview|create_webview", "plugin:http|Fetch",
        "plugin:http|fetch ", "plugin:", ""}) {
    EXPECT_FALSE(table->allows(name, "main", true)) << name;
  }
  // Another window, or a page that is not ours, gets nothing.
  EXPECT_FALSE(table->allows("plugin:event|listen", "other", true));
  // The last argument says whether the call comes from the program's own page. False refuses even
  // a granted command in the granted window.
  EXPECT_FALSE(table->allows("plugin:event|listen", "main", false));

  // Each http fetch command carries its own scope number, and shell open carries 0.
  EXPECT_EQ(table->find("plugin:http|fetch")->scope, 1);
  EXPECT_EQ(table->find("plugin:http|fetch_cancel")->scope, 2);
  EXPECT_EQ(table->find("plugin:http|fetch_read_body")->scope, 3);
  EXPECT_EQ(table->find("plugin:http|fetch_send")->scope, 4);
  EXPECT_EQ(table->find("plugin:shell|open")->scope, 0);
  EXPECT_EQ(acl_refusal("plugin:process|restart"), "Command plugin:process|restart not allowed by ACL");
}

TEST(Permissions, WindowPatternMustParse) {
  // An empty pattern and one containing a space fail to parse; "*" matches any window label.
  EXPECT_FALSE(PermissionTable::resolve(""));
  EXPECT_FALSE(PermissionTable::resolve("ma in"));
  auto any = PermissionTable::resolve("*");
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->allows("plugin:event|listen", "whatever", true));
}

// Builds UrlParts from its four fields in order; the port is text and may be empty.
UrlParts parts(std::string scheme, std::string host, std::string port, std::string path) {
  return {std::move(scheme), std::move(host), std::move(port), std::move(path)};
}

TEST(UrlScope, ThePagesScopeAdmitsHttpsAndTheLocalBackendOnly) {
  // Passing kLocalBackend as the backend gives the pages' scope its one plain-http exception.
  auto ctx = build_context(kLocalBackend, {});
  ASSERT_TRUE(ctx) << ctx.error().message;
  const UrlScope& scope = ctx->http_scope;
  struct Case {
    UrlParts url;
    bool admitted;
  };
  const std::vector<Case> cases{
      {parts("http", "localhost", "4001", "/api/v1/auth/verify"), true},
      {parts("http", "localhost", "4001", "/"), true},
      {parts("http", "localhost", "4001", ""), true},
      {parts("https", "api.example.com", "", "/x"), true},
      {parts("https", "api.example.com", "8443", "/x"), true},
      {parts("https", "127.0.0.1", "4002", "/"), true},
      {parts("http", "127.0.0.1", "4002", "/"), false},
      {parts("http", "127.0.0.1", "4001", "/"), false},
      {parts("http", "localhost", "4002", "/"), false},
      {parts("http", "localhost", "", "/"), false},
      {parts("http", "example.com", "", "/"), false},
      {parts("ftp", "localhost", "4001", "/"), false},
      {parts("file", "", "", "/etc/passwd"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scope.admits(c.url), c.admitted) << c.url.scheme << "://" << c.url.host << ":" << c.url.port << c.url.path;
  }
}

TEST(UrlScope, PatternForms) {
  // A "*." host prefix needs at least one label before the dot, so neither the bare domain nor a
  // name that only ends in the same letters matches. A pattern without a port matches only URLs
  // without one, and the path after "/api/" is a wildcard.
  auto sub = parse_url_pattern("https://*.example.com/api/*");
  ASSERT_TRUE(sub);
  EXPECT_TRUE(url_pattern_matches(*sub, parts("https", "a.example.com", "", "/api/x")));
  EXPECT_FALSE(url_pattern_matches(*sub, parts("https", "example.com", "", "/api/x")));
  EXPECT_FALSE(url_pattern_matches(*sub, parts("https", "evilexample.com", "", "/api/x")));
  EXPECT_FALSE(url_pattern_matches(*sub, parts("https", "a.example.com", "", "/other")));
  EXPECT_FALSE(url_pattern_matches(*sub, parts("https", "a.example.com", "444", "/api/x")));

  UrlScope scope;
  // The deny pattern wins over the catch-all allow. Given without a path, it still covers the path
  // "/a".
  scope.allow.push_back(*parse_url_pattern("https://*"));
  scope.deny.push_back(*parse_url_pattern("https://blocked.example.com"));
  EXPECT_TRUE(scope.admits(parts("https", "ok.example.com", "", "/")));
  EXPECT_FALSE(scope.admits(parts("https", "blocked.example.com", "", "/a")));

  // A pattern needs a scheme, "://" and a host, and a port must be digits.
  for (std::string_view bad : {"localhost:4001", "http://", "http://host:abc/", "://x"}) {
    EXPECT_FALSE(parse_url_pattern(bad)) << bad;
  }
}

TEST(OpenPattern, OnlyMailTelAndWebTargetsOpen) {
  struct Case {
    std::string_view target;
    bool allowed;
  };
  const std::vector<Case> cases{
      {"https://ab", true},          {"https://example.com/x?y", true}, {"http://a.b", true},
      {"mailto:me@example.com", true}, {"tel:12345", true},             {"https://a", false},
      {"file:///etc/passwd", false}, {"/etc/passwd", false},            {"javascript:alert(1)", false},
      {"https:///x", false},         {"HTTPS://ab", false},             {" https://ab", false},
      {"", false},
      // "\\w" is one letter, digit or underscore of any script, "." then any byte but a line end.
      {"https://a\n", false},        {"https://a\rb", false},           {"https://ab\n", true},
      {"tel:1 ", true},               {"tel:_\x01", true},               {"mailto:\xc3\xa9x", true},
      {"https://a\xc3\xa9", true},    {"mailto:-x", false},              {"http:/ab", false},
      {"https://ñandu.example/", true}, {"mailto:élise@example.org", true}, {"tel:٣٤", true},
      {"https://日本.jp", true},      {"https://é", false},              {"https://é\n", false},
      {"https://\u0301x", false},     {"https://\u00a0x", false},        {"https://²x", false},
      {"https://\xc3", false},        {"https://\xc3x", false},          {"https://\xed\xa0\x80x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(open_target_allowed(c.target), c.allowed) << c.target;
  EXPECT_EQ(open_refusal(),
            "Scoped command argument at position 0 was found, but failed regex validation "
            "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
}

TEST(OpenPattern, LongTargetsAreRefusedBeforeMatchingAndNeverEndTheProgram) {
  // A backtracking matcher ran out of stack on targets of some tens of thousands of characters.
  const std::string huge = "https://" + std::string(1 << 20, 'a');
  // open_target_allowed judges the pattern alone and accepts this megabyte target.
  // check_open_target refuses it by length before any matching.
  EXPECT_TRUE(open_target_allowed(huge));
  EXPECT_EQ(check_open_target(huge).error().message, "URL too long");

  const std::string longest = "https://" + std::string(kMaxOpenTargetBytes - 8, 'a');
  EXPECT_TRUE(check_open_target(longest));
  EXPECT_EQ(check_open_target(longest + "a").error().message, "URL too long");
  // A target short enough but failing the pattern gets the open_refusal message instead.
  EXPECT_EQ(check_open_target("file:///etc/passwd").error().message, open_refusal());
}

}  // namespace
}  // namespace orvanel
