#pragma once
// Inside the HTTP server: the state its connections share (event loops, connection and body-byte counts, the
// acceptor), a connection's place in the per-address count, and the start of a connection.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http_server.h"

namespace orvanel::backend {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

struct HttpServer::Impl {
  Impl(HttpOptions o, Handler h, Refusal r) : options(std::move(o)), handler(std::move(h)), refusal(std::move(r)) {}

  void accept();
  void serve(tcp::socket socket);
  bool take_slot(const std::string& peer);
  void release_slot(const std::string& peer);
  // Grows a connection's share of the body bytes from `held` to `wanted`; false when that passes the bound.
  bool hold_body_bytes(size_t& held, size_t wanted);
  void release_body_bytes(size_t& held);

  HttpOptions options;
  Handler handler;
  Refusal refusal;
  std::mutex peers_mutex;
  std::unordered_map<std::string, size_t> open_per_peer;
  std::atomic<size_t> open_connections{0};
  size_t connection_cap = 0;
  std::atomic<size_t> body_bytes{0};
  std::optional<net::ssl::context> tls;
  // One event loop per thread; a connection lives on one of them, so its handlers never meet another thread's.
  // Declared after what the connections use, so that connections still queued in them end first.
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keep_running;
  size_t next_loop = 0;
  // Accepting has a loop and thread of its own, so that requests waiting on the database never delay it.
  net::io_context accept_loop{1};
  tcp::acceptor acceptor{accept_loop};
  net::steady_timer accept_retry{accept_loop};
  std::optional<tcp::socket> incoming;
  std::atomic<bool> stopped{false};
};

// Counts one connection against its peer address for as long as it lives.
class PeerSlot {
 public:
  PeerSlot(HttpServer::Impl& server, std::string peer) : server_(&server), peer_(std::move(peer)) {}
  PeerSlot(PeerSlot&& other) noexcept : server_(std::exchange(other.server_, nullptr)), peer_(std::move(other.peer_)) {}
  PeerSlot(const PeerSlot&) = delete;
  PeerSlot& operator=(const PeerSlot&) = delete;
  PeerSlot& operator=(PeerSlot&&) = delete;
  ~PeerSlot() {
    if (server_) server_->release_slot(peer_);
  }
  const std::string& peer() const { return peer_; }

 private:
  HttpServer::Impl* server_;
  std::string peer_;
};

// Serves one accepted connection until it closes, over TLS when the server has a TLS context.
void start_session(HttpServer::Impl& server, beast::tcp_stream stream, PeerSlot slot, bool reserved);

}  // namespace orvanel::backend
