/*
 * Builds each libcurl transfer with the program's shared settings.
 */
#include "shell/curl_easy.h"

namespace orvanel {

CurlEasy new_curl_transfer(const char* protocols) {
  // The global set-up runs once through a function-local static; if it failed, every later call
  // returns null.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  CurlEasy curl(curl_easy_init());
  if (!curl) return nullptr;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return curl;
}

}  // namespace orvanel
