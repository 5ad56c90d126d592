/*
 * Looks up and replaces headers held as ordered name/value pairs, comparing names without regard
 * to ASCII case. Repeated names are kept, so a request's lookup can pick one by its position among
 * those of the same name.
 */
#include "http_server.h"

#include <algorithm>

namespace orvanel::backend {

// Strings of different lengths never compare equal. Each char goes through unsigned char so that
// bytes above 127 never reach tolower as negative values.
bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string HttpRequest::get_header_value(std::string_view name, size_t index) const {
  // The index counts down only on matching names, so index 1 returns the second header of that
  // name.
  for (const auto& [k, v] : headers)
    if (same_text_ignoring_case(k, name) && index-- == 0) return v;
  return "";
}

size_t HttpRequest::get_header_value_count(std::string_view name) const {
  return std::count_if(headers.begin(), headers.end(),
                       [&](const auto& h) { return same_text_ignoring_case(h.first, name); });
}

void HttpResponse::set_header(std::string name, std::string value) {
  // Every header of that name is removed first, so exactly one remains, placed last.
  std::erase_if(headers, [&](const auto& h) { return same_text_ignoring_case(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

std::string HttpResponse::get_header_value(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (same_text_ignoring_case(k, name)) return v;
  return "";
}

void HttpResponse::set_content(std::string content, std::string content_type) {
  body = std::move(content);
  set_header("Content-Type", std::move(content_type));
}

}  // namespace orvanel::backend
