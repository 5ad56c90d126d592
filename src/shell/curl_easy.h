#pragma once
// libcurl transfers of the program (the pages' HTTP, the updater): one set-up for both.
#include <curl/curl.h>

#include <memory>

namespace orvanel {

struct CurlEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A transfer limited to `protocols` ("https", "http,https"), also after redirects, with the peer's
// certificate and name checked and no signals; libcurl's global state is set up by the first call. Null
// when libcurl cannot make one.
CurlEasy new_curl_transfer(const char* protocols);

}  // namespace orvanel
