#pragma once
// ASCII case folding for the protocol parts of names (schemes, hosts, header names, theme names), the same
// whatever the process's locale, and the one test for an https URL.
#include <string>
#include <string_view>

namespace orvanel {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An https:// URL with something after the scheme, the scheme in any case.
inline bool is_https_url(std::string_view url) { return url.size() > 8 && ascii_lower(url.substr(0, 8)) == "https://"; }

}  // namespace orvanel
