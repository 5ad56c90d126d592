#pragma once
// The address the service listens on, as its settings give it: http://HOST:PORT or https://HOST:PORT.
#include <string>

#include "common/result.h"

namespace orvanel::backend {

// Reads the listen address: scheme, host and port.
struct ListenAddress {
  bool tls = false;
  std::string host;
  int port = 0;
};
Result<ListenAddress> parse_listen(const std::string& url);

}  // namespace orvanel::backend
