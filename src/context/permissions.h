#pragma once
// What the pages may call of the shell's own commands ("plugin:<component>|<command>"), the URL scope of the
// pages' HTTP requests and the pattern of URL opening. The program's own commands need no grant.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orvanel {

struct CommandGrant {
  std::string_view name;  // "plugin:http|fetch"
  int scope;              // 0: none; 1..4: the HTTP scope of fetch, fetch_cancel, fetch_read_body, fetch_send
};

// One pattern of an allow or deny list, in the URL Pattern form we use: "<scheme>://<host>[:<port>][<path>]".
// Host "*" is any host and "*.example.com" any host below that domain; port "*" is any port and a pattern
// without a port admits only the scheme's default; a missing path admits every path, "*" in a path any text.
struct UrlPattern {
  std::string scheme;
  std::string host;
  std::optional<std::string> port;
  std::string path;  // glob; "*" when the pattern has none
};
Result<UrlPattern> parse_url_pattern(std::string_view text);

// A URL as its parser split it: scheme and host in lower case, port empty when it is the scheme's default.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};
bool url_pattern_matches(const UrlPattern& pattern, const UrlParts& url);

struct UrlScope {
  std::vector<UrlPattern> allow;
  std::vector<UrlPattern> deny;
  // At least one allowed pattern and no denied one.
  bool admits(const UrlParts& url) const;
};

// The resolved grant for window `main` and the program's own pages.
class PermissionTable {
 public:
  // Fails when the window pattern of the grant does not parse.
  static Result<PermissionTable> resolve(std::string window_pattern);

  const CommandGrant* find(std::string_view name) const;
  // Granted when the name is in the table, the call comes from one of our own pages and the window's label
  // matches the grant's window pattern.
  bool allows(std::string_view name, std::string_view window_label, bool from_own_page) const;
  std::span<const CommandGrant> grants() const;

 private:
  std::string window_pattern_;
};

// "Command <name> not allowed by ACL"
std::string acl_refusal(std::string_view name);

// URL opening: targets must match ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
inline constexpr std::string_view kOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
// The longest target the open command looks at; a longer one is refused before it is matched.
inline constexpr size_t kMaxOpenTargetBytes = 8 * 1024;
// Whether the target matches kOpenPattern, read the way ECMAScript reads it on bytes ("\w" is [A-Za-z0-9_],
// "." anything but CR and LF). A fixed number of steps whatever the target's length.
bool open_target_allowed(std::string_view target);
// The open command's check: "URL too long" past kMaxOpenTargetBytes, open_refusal() when the pattern refuses.
Result<void> check_open_target(std::string_view target);
// "Scoped command argument at position 0 was found, but failed regex validation <pattern>"
std::string open_refusal();

// A label against a window pattern ("main", or a glob with "*").
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace orvanel
