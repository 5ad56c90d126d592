#pragma once
// HTTP for the pages (plugin:http|fetch, fetch_send, fetch_read_body, fetch_cancel) with libcurl on workers
// of its own. Each URL, also every redirect target, is parsed once; the parsed parts are matched against the
// scope and the same parsed handle is what the transfer uses, so what is checked is what is sent.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "context/permissions.h"
#include "host/dispatcher.h"
#include "shell/worker_pool.h"

namespace orvanel {

class Bridge;

class HttpClient {
 public:
  explicit HttpClient(UrlScope scope, unsigned workers = 4);
  ~HttpClient();

  // Adds the four HTTP commands to the bridge.
  void install(Bridge& bridge);

  // fetch: checks the request and its URL (nothing is sent) and answers the request's id.
  Result<std::uint64_t> create(const nlohmann::json& client_config);
  // fetch_send: runs the transfer on a worker and answers the response head
  // {status, statusText, url, headers: [[name, value]…], rid}.
  void send(std::uint64_t rid, ReplySink reply);
  // fetch_read_body: the body of a sent request as Base64, once; the request is then forgotten.
  Result<nlohmann::json> read_body(std::uint64_t rid);
  // fetch_cancel: a transfer in progress ends with "Request cancelled"; one not yet sent never starts.
  Result<void> cancel(std::uint64_t rid);

  // The web view committed a new document: the requests of the old one are forgotten (bodies freed,
  // transfers in progress cancelled), since no page is left to read them.
  void new_document();
  // Forgets every request that has waited for its next call (fetch_send or fetch_read_body) for
  // kUnreadLifetime or longer by `now`; transfers in progress are left alone.
  void forget_unread(std::chrono::steady_clock::time_point now);
  static constexpr std::chrono::seconds kUnreadLifetime{60};

  struct Request;

 private:
  UrlScope scope_;
  WorkerPool workers_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests_;
  std::uint64_t next_rid_ = 1;
  std::uint64_t document_ = 0;

  std::shared_ptr<Request> take(std::uint64_t rid, bool remove);
};

// "url not allowed on the configured scope: <url>"
std::string scope_refusal(std::string_view url);

}  // namespace orvanel
