#pragma once
// Reading a request: its JSON body, the fields in it, its query and its path, with their bounds.
// Each throws an HttpError that says what is wrong.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_error.h"
#include "http_server.h"

namespace orvanel::backend {

// The path exactly as sent (before the query), so that an encoded "/" inside a segment stays in that segment.
std::string_view raw_path(const HttpRequest& req);
// The body as a JSON object; an empty body counts as {} where `empty_ok`.
Json body_object(const HttpRequest& req, bool empty_ok = false);
std::string need_text(const Json& body, const char* name, size_t max_chars, bool allow_empty = false);
std::optional<std::string> optional_text(const Json& body, const char* name, size_t max_chars);
// Counts code points of UTF-8 text.
size_t char_count(std::string_view text);
// Like need_text, for a name or label: control characters (U+0000-U+001F, U+007F) are refused.
std::string need_line(const Json& body, const char* name, size_t max_chars, bool allow_empty = false);
std::string query_value(const HttpRequest& req, const std::string& name);
std::string percent_decode(std::string_view text, bool plus_is_space);
// Splits at `separator`, leaving out empty parts.
std::vector<std::string> split_on(std::string_view text, char separator);
// Parses "a=1&b=2" (a query or a form body).
std::multimap<std::string, std::string> parse_form(std::string_view text);

}  // namespace orvanel::backend
