/*
 * Splits a listen URL into scheme (http or https, which sets `tls`), host and port. Trailing
 * slashes are dropped, any other path is refused, and brackets around an IPv6 host are removed.
 */
#include "listen_address.h"

#include <charconv>

namespace orvanel::backend {

Result<ListenAddress> parse_listen(const std::string& url) {
  ListenAddress a;
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("https://", 0) == 0) {
    a.tls = true;
    rest = url.substr(8);
  } else {
    return fail("the listen address must start with http:// or https://");
  }
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos || rest.find('/') != std::string::npos) return fail("the listen address needs a port");
  a.host = rest.substr(0, colon);
  if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  std::string port = rest.substr(colon + 1);
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
  if (ec != std::errc() || end != port.data() + port.size() || a.port < 0 || a.port > 65535 || a.host.empty())
    return fail("bad listen address: " + url);
  return a;
}

}  // namespace orvanel::backend
