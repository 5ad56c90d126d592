#pragma once
// The HTTP/1.1 layer: an event-driven server that holds no thread for an idle or slow connection. A bounded
// pool of threads runs the event loop; a complete request runs on the thread that read its last byte, where
// the store's blocking calls may wait. A request whose work runs elsewhere (a password hash) or whose answer is
// held back defers its answer: the connection then waits without a thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace orvanel::backend {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse;

// An answer given later, from any thread.
class Deferred {
 public:
  virtual ~Deferred() = default;
  // Runs `work` on the connection's event loop once `delay` has passed; dropped when the server stops.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Writes the answer; once.
  virtual void answer(HttpResponse response) = 0;
  // Whether the client has closed its side or reset the connection, so that no answer can reach it.
  virtual bool client_gone() { return false; }
};

struct HttpRequest {
  std::string method, target, body;
  HttpHeaders headers;
  std::string peer;  // the socket peer's address
  // Takes the answer out of the handler's hands: the response the handler was given is then not written, and
  // the connection waits for the Deferred's answer.
  std::function<std::shared_ptr<Deferred>()> defer;

  // The first header of that name (names compare without regard to case); empty when absent.
  std::string get_header_value(std::string_view name, size_t index = 0) const;
  size_t get_header_value_count(std::string_view name) const;
  bool has_header(std::string_view name) const { return get_header_value_count(name) > 0; }
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;

  // Replaces any header of that name.
  void set_header(std::string name, std::string value);
  std::string get_header_value(std::string_view name) const;
  void set_content(std::string content, std::string content_type);
};

// The whole request head must arrive within this, counted from the accept or from the end of the last answer,
// unless the settings say otherwise.
constexpr std::chrono::seconds kHeadDeadline{10};

// Whose share of the held body bytes a request's body counts against.
struct BodyOwner {
  bool open = true;     // a route anyone may call: counted in the part kept for them
  std::string address;  // the client's address group (see address_group); the peer's unless set
  std::string account;  // the signed-in account, when there is one
};

struct HttpOptions {
  size_t threads = 16;  // run the event loop and the requests
  size_t max_connections_per_address = 256;
  std::vector<std::string> exempt_peers;  // not counted against the per-address cap
  int keep_alive_seconds = 5;
  std::chrono::seconds head_deadline = kHeadDeadline;
  // The largest body a request may carry, from its method and target.
  std::function<size_t(std::string_view method, std::string_view target)> body_limit;
  // Looks at a request head before any of its body is read; false refuses it with `refusal` and closes the
  // connection. `body_follows` when the head announces a body; `reserved` when the connection came in while
  // only the reserve was left. It may name whose share the body is counted in.
  std::function<bool(const HttpRequest& head, bool body_follows, bool reserved, HttpResponse& refusal,
                     BodyOwner& owner)>
      admit;
  // Body bytes held across all connections, counted as they arrive. A part of them is kept for the routes
  // anyone may call, and no address or account holds more than a small share of either part.
  size_t max_body_bytes_total = 256 * 1024 * 1024;
  // Open connections; 0 takes what the open-file limit leaves once the descriptors the process already holds
  // (the event loops' own) and `spare_descriptors` (database connections, files, outgoing requests) are
  // counted. The last `reserve_connections` of them are only for requests `admit` lets use the reserve.
  size_t max_connections = 0;
  size_t spare_descriptors = 128;
  size_t reserve_connections = 64;
};

class HttpServer {
 public:
  // Runs on one of the pool's threads and may block it.
  using Handler = std::function<void(HttpRequest&, HttpResponse&)>;
  // Fills the answer the server gives itself (a malformed request, a body too large, an encoding it does not
  // take).
  using Refusal = std::function<void(const HttpRequest&, int status, HttpResponse&)>;

  HttpServer(HttpOptions options, Handler handler, Refusal refusal);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // TLS when `tls_cert_file` is set. `port` 0 takes any free port; answers the bound port.
  Result<int> bind(const std::string& host, int port, const std::string& tls_cert_file,
                   const std::string& tls_key_file);
  // Serves until `stop`; blocks.
  void run();
  void stop();

  struct Impl;  // public only so that the connection types beside the server may name it

 private:
  std::shared_ptr<Impl> impl_;
};

// What one client is counted as: an IPv4 address, or the /64 an IPv6 address lies in (one home's or one host's
// share); other text as it is.
std::string address_group(std::string_view address);

// Lower-case ASCII comparison, as header names compare.
bool same_text_ignoring_case(std::string_view a, std::string_view b);

}  // namespace orvanel::backend
