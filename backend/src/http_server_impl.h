#pragma once
// Inside the HTTP server: the state its connections share (event loops, connection and body-byte counts, the
// acceptor), a connection's place in the per-address count, and the start of a connection.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http_server.h"

namespace orvanel::backend {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// The body bytes connections hold, counted as they arrive, in two parts: one for the routes anyone may call
// and one for the rest. In each, an address group and an account hold at most a share, so that neither a
// crowd of heads nor one account's uploads leave nothing for the others.
class BodyBytes {
 public:
  explicit BodyBytes(size_t total);
  struct Hold {
    size_t held = 0;
    BodyOwner owner;
  };
  // Grows the hold to `wanted`; false when that passes the part's bound or a share, and then the whole hold
  // is given back (a refused body is read no further). A share is never below `largest`, the request's own
  // body limit, so that one whole body always fits.
  bool grow(Hold& hold, size_t wanted, size_t largest);
  void release(Hold& hold);

 private:
  struct Part {
    size_t bound = 0, held = 0;
    std::unordered_map<std::string, size_t> by_holder;
  };
  void give_back(Part& part, Hold& hold);  // under mutex_
  std::mutex mutex_;
  Part parts_[2];  // open routes, signed-in routes
};

// A connection that has sent no request head yet (just accepted, or idle between requests), listed with the
// others of its address group. Its place in the server's lists is kept under the server's lock.
class Headless {
 public:
  explicit Headless(std::string group) : group_(std::move(group)) {}
  virtual ~Headless() = default;
  // Closes the connection, from any thread.
  virtual void evict() = 0;

 private:
  friend struct HttpServer::Impl;
  const std::string group_;
  bool listed_ = false;
  std::list<std::weak_ptr<Headless>>::iterator at_;
};
using HeadlessList = std::list<std::weak_ptr<Headless>>;  // oldest first

struct HttpServer::Impl {
  Impl(HttpOptions o, Handler h, Refusal r) : options(std::move(o)), handler(std::move(h)), refusal(std::move(r)) {}

  void accept();
  void serve(tcp::socket socket);
  enum class Slot { taken, over_cap, over_address };
  // `past_cap` when another connection was told to make room.
  Slot take_slot(const std::string& peer, bool past_cap = false);
  // At the cap, a newcomer from `group` takes the place of a connection without a request head, so that idle
  // connections cannot keep the reserve from /health and signed-in requests: the oldest of the address group
  // that holds the most, or the newcomer's own group's oldest when that group holds some and at most one
  // fewer. A crowd then closes only its own, never a client whose head is a round trip away. False when
  // there is none, or when `past_cap` connections past the cap already wait for theirs to close.
  bool evict_headless(const std::string& group, size_t past_cap);
  void list_headless(const std::shared_ptr<Headless>& connection);
  void unlist_headless(Headless& connection);
  void take_off_headless_list(Headless& connection);  // under headless_mutex
  void release_slot(const std::string& peer);

  HttpOptions options;
  Handler handler;
  Refusal refusal;
  std::mutex peers_mutex;
  std::unordered_map<std::string, size_t> open_per_peer;
  std::atomic<size_t> open_connections{0};
  std::mutex headless_mutex;
  std::unordered_map<std::string, HeadlessList> headless;  // by address group
  std::set<std::pair<size_t, HeadlessList*>> headless_by_size;
  size_t connection_cap = 0;
  BodyBytes body_bytes{options.max_body_bytes_total};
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
