/*
 * Reads the parts of an HTTP request that handlers use: the path, a JSON object body, text members
 * with length and character limits, and query parameters. Refusals are thrown, as an HttpError
 * with status 400 or as kNulInText, so a handler calling these in turn continues only with
 * accepted values.
 */
#include "request_reading.h"

#include <charconv>

namespace orvanel::backend {
namespace {

constexpr size_t kMaxJsonDepth = 64;

// Whether arrays and objects nest deeper than the bound, found without building a tree.
bool nested_too_deep(std::string_view text) {
  // Quoted text is skipped, with a backslash escaping the next character, so brackets inside
  // strings do not count. A closer at depth zero is ignored and left for the parser to refuse.
  // Example: 65 '[' in a row return true at the 65th.
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// PostgreSQL ends a text at a NUL and SQLite keeps it: no text of a request may carry one, in a member name
// or a value, so that both engines store the same.
bool holds_nul(const Json& value) {
  // Recurses through arrays, objects and member names; numbers, booleans and null never hold one.
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (value.is_object()) {
    for (const auto& [name, member] : value.items())
      if (name.find('\0') != std::string::npos || holds_nul(member)) return true;
  }
  if (value.is_array()) {
    for (const Json& item : value)
      if (holds_nul(item)) return true;
  }
  return false;
}

}  // namespace

std::string_view raw_path(const HttpRequest& req) {
  std::string_view t = req.target;
  return t.substr(0, t.find('?'));
}

// An empty body becomes {} only when empty_ok; otherwise it fails parsing as invalid JSON. The
// depth check runs first, so a deeply nested body is refused before the parser descends into it.
Json body_object(const HttpRequest& req, bool empty_ok) {
  if (req.body.empty() && empty_ok) return Json::object();
  if (nested_too_deep(req.body)) throw HttpError{400, "invalid_json", "Request body is not valid JSON"};
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw HttpError{400, "invalid_json", "Request body is not valid JSON"};
  if (!body.is_object()) throw HttpError{400, "invalid_request", "Request body must be a JSON object"};
  if (holds_nul(body)) throw kNulInText;
  return body;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is two bytes and counts
// 1.
size_t char_count(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Missing, non-string and, unless allow_empty, empty values all answer "is required". The limit
// counts code points, not bytes.
std::string need_text(const Json& body, const char* name, size_t max_chars, bool allow_empty) {
  if (!body.contains(name) || !body[name].is_string())
    throw HttpError{400, "invalid_request", std::string(name) + " is required"};
  std::string v = body[name];
  if (!allow_empty && v.empty()) throw HttpError{400, "invalid_request", std::string(name) + " is required"};
  if (char_count(v) > max_chars) throw HttpError{400, "invalid_request", std::string(name) + " is too long"};
  return v;
}

// Refuses tab, newline, the other bytes below 0x20, and DEL; bytes of 0x80 and up pass.
std::string need_line(const Json& body, const char* name, size_t max_chars, bool allow_empty) {
  std::string v = need_text(body, name, max_chars, allow_empty);
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f)
      throw HttpError{400, "invalid_request", std::string(name) + " must not contain control characters"};
  return v;
}

// Absent or null gives nullopt. Any other non-string value is refused by need_text, and an empty
// string is kept.
std::optional<std::string> optional_text(const Json& body, const char* name, size_t max_chars) {
  if (!body.contains(name) || body[name].is_null()) return std::nullopt;
  return need_text(body, name, max_chars, true);
}

// A '%' with two hex digits becomes that byte, so "a%2Fb" gives "a/b". A malformed or cut-off
// escape such as a trailing "%4" is copied literally.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int v = 0;
      auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16);
      if (ec == std::errc() && end == text.data() + i + 3) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += (plus_is_space && c == '+') ? ' ' : c;
  }
  return out;
}

// Empty pieces are dropped: "&a&&b&" gives {"a","b"}.
std::vector<std::string> split_on(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find(separator, i);
    if (j == std::string_view::npos) j = text.size();
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// A pair without '=' maps to an empty value, and repeated keys are all kept.
std::multimap<std::string, std::string> parse_form(std::string_view text) {
  std::multimap<std::string, std::string> out;
  for (const std::string& pair : split_on(text, '&')) {
    size_t eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    std::string value = eq == std::string::npos ? "" : percent_decode(pair.substr(eq + 1), true);
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

// Returns an empty string alike when there is no query, when there is no such key, and when the
// value is empty.
std::string query_value(const HttpRequest& req, const std::string& name) {
  std::string_view t = req.target;
  size_t q = t.find('?');
  if (q == std::string_view::npos) return "";
  auto form = parse_form(t.substr(q + 1));
  auto it = form.find(name);
  if (it == form.end()) return "";
  if (it->second.find('\0') != std::string::npos) throw kNulInText;
  return it->second;
}

}  // namespace orvanel::backend
