/*
 * Decides which shell commands a page may call and which URLs its requests may reach or open.
 * Command names live in a fixed sorted table, paired at compile time with their HTTP scope number.
 * PermissionTable carries only a window pattern checked once in resolve, and allows combines table
 * membership, the page's origin and a glob match of the window label. URL patterns are parsed into
 * scheme, host, optional port and path glob, then matched field by field; a UrlScope combines
 * allow and deny lists. URL opening is checked by a fixed-step reading of kOpenPattern instead of
 * a regex engine.
 */
#include "context/permissions.h"

#include <algorithm>
#include <array>

#include <glib.h>

#include "common/text.h"

namespace orvanel {
namespace {

// The grant: the default sets of core, deep-link, http, shell and updater, sorted by name.
constexpr std::array<std::string_view, 98> kNames{
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:deep-link|get_current",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:http|fetch",
    "plugin:http|fetch_cancel",
    "plugin:http|fetch_read_body",
    "plugin:http|fetch_send",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

// The numbers 1 to 4 follow the four HTTP commands in the order of kNames; every other command
// gets 0.
constexpr int scope_of(std::string_view name) {
  if (name == "plugin:http|fetch") return 1;
  if (name == "plugin:http|fetch_cancel") return 2;
  if (name == "plugin:http|fetch_read_body") return 3;
  if (name == "plugin:http|fetch_send") return 4;
  return 0;
}

// Built at compile time from kNames element by element, so kGrants keeps the sorted order that
// find's bisection needs.
constexpr std::array<CommandGrant, kNames.size()> kGrants = [] {
  std::array<CommandGrant, kNames.size()> grants{};
  for (size_t i = 0; i < kNames.size(); ++i) grants[i] = CommandGrant{kNames[i], scope_of(kNames[i])};
  return grants;
}();

static_assert(std::is_sorted(kNames.begin(), kNames.end()), "the grant is searched by bisection");

// ASCII only, whatever the process locale: bytes of UTF-8 text are never word characters.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Example: "*.example.com" admits "a.example.com" and "x.a.example.com", but not "example.com" or
// ".example.com", because the host must be longer than ".example.com". Both sides are lower case:
// parse_url_pattern lowers the pattern, and UrlParts carries a lowered host.
bool host_matches(const std::string& pattern, const std::string& host) {
  if (pattern == "*") return true;
  if (pattern.starts_with("*.")) {
    const std::string_view domain = std::string_view(pattern).substr(1);  // ".example.com"
    return host.size() > domain.size() && host.ends_with(domain);
  }
  return pattern == host;
}

}  // namespace

// "*" is the only special character; everything else, "?" included, compares byte for byte. Trace
// "m*n" against "main": "m" matches and the star records position 1. "n" then fails against "a"
// and "i" as the star absorbs them, and finally matches the last "n".
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative glob with backtracking to the last "*".
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars were skipped just above, so "main*" matches "main". Any other pattern left over
  // means the text ended too soon.
  return p == pattern.size();
}

Result<UrlPattern> parse_url_pattern(std::string_view text) {
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return fail("invalid URL pattern: " + std::string(text));
  UrlPattern pattern;
  pattern.scheme = ascii_lower(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  pattern.path = slash == std::string_view::npos ? "*" : std::string(rest.substr(slash));
  // The port is whatever follows the authority's last colon, and it must be "*" or at least one
  // digit, so "example.com:" is refused.
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    const bool digits = !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (port != "*" && !digits) return fail("invalid URL pattern: " + std::string(text));
    pattern.port = std::string(port);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return fail("invalid URL pattern: " + std::string(text));
  pattern.host = ascii_lower(authority);
  return pattern;
}

bool url_pattern_matches(const UrlPattern& pattern, const UrlParts& url) {
  if (pattern.scheme != url.scheme) return false;
  if (!host_matches(pattern.host, url.host)) return false;
  if (!pattern.port) {
    if (!url.port.empty()) return false;
  } else if (*pattern.port != "*" && *pattern.port != url.port) {
    return false;
  }
  return glob_matches(pattern.path, url.path.empty() ? "/" : url.path);
}

bool UrlScope::admits(const UrlParts& url) const {
  const auto hit = [&](const UrlPattern& p) { return url_pattern_matches(p, url); };
  // An empty allow list admits nothing, and a deny match overrides any allow match.
  return std::any_of(allow.begin(), allow.end(), hit) && std::none_of(deny.begin(), deny.end(), hit);
}

Result<PermissionTable> PermissionTable::resolve(std::string window_pattern) {
  // Only ASCII letters, digits, "_", "-" and "*" pass. Any other byte, or an empty pattern, fails,
  // so glob_matches later sees only literal characters and stars.
  if (window_pattern.empty() || !std::all_of(window_pattern.begin(), window_pattern.end(), [](char c) {
        return is_word_char(c) || c == '-' || c == '*';
      })) {
    return fail("invalid window pattern: " + window_pattern);
  }
  PermissionTable table;
  table.window_pattern_ = std::move(window_pattern);
  return table;
}

const CommandGrant* PermissionTable::find(std::string_view name) const {
  const auto it = std::lower_bound(kGrants.begin(), kGrants.end(), name,
                                   [](const CommandGrant& g, std::string_view n) { return g.name < n; });
  return it != kGrants.end() && it->name == name ? &*it : nullptr;
}

// All three conditions must hold; the command's HTTP scope is not consulted here.
bool PermissionTable::allows(std::string_view name, std::string_view window_label, bool from_own_page) const {
  return from_own_page && find(name) != nullptr && glob_matches(window_pattern_, window_label);
}

std::span<const CommandGrant> PermissionTable::grants() const { return kGrants; }

std::string acl_refusal(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

// The byte length of the word character (a letter, a digit or "_", in any script) that `text` starts with;
// 0 when it starts with anything else or with bytes that are not UTF-8.
size_t leading_word_char(std::string_view text) {
  if (text.empty()) return 0;
  // An ASCII byte is a whole character, judged by is_word_char. A byte from 0x80 up starts a
  // multi-byte sequence.
  if (static_cast<unsigned char>(text[0]) < 0x80) return is_word_char(text[0]) ? 1 : 0;
  // A UTF-8 character takes at most four bytes. glib returns -1 for an invalid sequence and -2 for
  // one cut off by the end of the text; both count as no word character.
  const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(std::min<size_t>(text.size(), 4)));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
  if (!g_unichar_isalpha(c) && !g_unichar_isdigit(c)) return 0;
  // Letters and digits of any script count, so "é" yields 2. The length comes from the lead byte
  // through g_utf8_next_char.
  return static_cast<size_t>(g_utf8_next_char(text.data()) - text.data());
}

bool open_target_allowed(std::string_view target) {
  // "\w+" may give back all but its first character to ".+", so the pattern holds exactly when a prefix is
  // followed by a word character and then by one character that is no line end.
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!target.starts_with(prefix)) continue;
    const std::string_view rest = target.substr(prefix.size());
    const size_t word = leading_word_char(rest);
    if (word > 0 && rest.size() > word && rest[word] != '\n' && rest[word] != '\r') return true;
  }
  return false;
}

Result<void> check_open_target(std::string_view target) {
  // The length is checked first, so no target over 8192 bytes is ever matched; exactly 8192 bytes
  // still goes on to the pattern.
  if (target.size() > kMaxOpenTargetBytes) return fail("URL too long");
  if (!open_target_allowed(target)) return fail(open_refusal());
  return {};
}

// The refusal text embeds kOpenPattern itself, so it changes whenever the pattern does.
std::string open_refusal() {
  return "Scoped command argument at position 0 was found, but failed regex validation " + std::string(kOpenPattern);
}

}  // namespace orvanel
