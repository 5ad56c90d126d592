#include "http_server.h"

#include <malloc.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace orvanel::backend {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// The whole request head must arrive within this, counted from the accept or from the end of the last answer.
constexpr auto kHeadDeadline = std::chrono::seconds(10);
// Each read of a body and each write of an answer must make progress within this.
constexpr auto kIoTimeout = std::chrono::seconds(15);
// A whole body must arrive within this grace and at least this rate after it, so that a connection that
// drips bytes is let go like one that sends nothing.
constexpr auto kBodyGrace = std::chrono::seconds(10);
constexpr double kMinBodyBytesPerSecond = 16 * 1024;
// Descriptors kept back from connections when their number comes from the open-file limit: database files
// and connections, the listening socket, logs.
constexpr size_t kSpareDescriptors = 128;
// After refusing a request whose body was not read, the rest of it is read and dropped this long, so that the
// refusal is not lost to a reset.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
constexpr size_t kHeaderLimit = 64 * 1024;
constexpr size_t kTargetLimit = 8192;
constexpr size_t kReadChunk = 4096;
constexpr int kBacklog = 1024;
// Bodies this large leave freed pages in the allocator's arenas; they go back to the system after the request,
// at most once per interval.
constexpr size_t kTrimAfterBytes = 1024 * 1024;
constexpr auto kTrimInterval = std::chrono::seconds(1);

std::string address_text(const net::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Only the identity coding is taken: a compressed body would be a way around the body limit.
bool identity_only(const HttpRequest& head) {
  for (const auto& [name, value] : head.headers) {
    if (!same_text_ignoring_case(name, "Content-Encoding")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view coding = trimmed(rest.substr(0, comma));
      if (!coding.empty() && !same_text_ignoring_case(coding, "identity")) return false;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return true;
}

void give_back_memory() {
  static std::atomic<int64_t> last{0};
  int64_t now = Clock::now().time_since_epoch().count();
  int64_t previous = last.load();
  if (now - previous < std::chrono::duration_cast<Clock::duration>(kTrimInterval).count()) return;
  if (last.compare_exchange_strong(previous, now)) malloc_trim(0);
}

}  // namespace

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string HttpRequest::get_header_value(std::string_view name, size_t index) const {
  for (const auto& [k, v] : headers)
    if (same_text_ignoring_case(k, name) && index-- == 0) return v;
  return "";
}

size_t HttpRequest::get_header_value_count(std::string_view name) const {
  return std::count_if(headers.begin(), headers.end(),
                       [&](const auto& h) { return same_text_ignoring_case(h.first, name); });
}

void HttpResponse::set_header(std::string name, std::string value) {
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

namespace {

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

// One connection: reads a request head, then its body, hands the request to a worker and writes the answer;
// between these it holds no thread.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

 public:
  Session(HttpServer::Impl& server, Stream stream, PeerSlot slot, bool reserved)
      : server_(server), stream_(std::move(stream)), slot_(std::move(slot)), reserved_(reserved) {}
  ~Session() { server_.release_body_bytes(body_bytes_); }

  void start() {
    head_deadline_ = Clock::now() + kHeadDeadline;
    if constexpr (kTls) {
      lowest().expires_at(head_deadline_);
      stream_.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
        if (!ec) self->read_head();
      });
    } else {
      read_head();
    }
  }

 private:
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void read_head() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);  // the route's limit is set once the head is known
    if (answered_ && buffer_.size() == 0) {
      // An idle keep-alive connection: wait for the first byte of the next request.
      lowest().expires_after(std::chrono::seconds(server_.options.keep_alive_seconds));
      stream_.async_read_some(buffer_.prepare(kReadChunk),
                              [self = this->shared_from_this()](error_code ec, size_t n) {
                                if (ec) return;
                                self->buffer_.commit(n);
                                self->read_rest_of_head();
                              });
      return;
    }
    read_rest_of_head();
  }

  void read_rest_of_head() {
    lowest().expires_at(head_deadline_);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](error_code ec, size_t) { self->on_head(ec); });
  }

  void on_head(error_code ec) {
    head_ = HttpRequest{};
    const auto& h = parser_->get();
    head_.method = std::string(h.method_string());
    head_.target = std::string(h.target());
    for (const auto& field : h) head_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    head_.peer = slot_.peer();
    if (ec == http::error::header_limit) return refuse(431);
    // A malformed head is answered; a peer that went away is not.
    bool malformed = ec && ec.category() == error_code(http::error::end_of_stream).category() &&
                     ec != http::error::end_of_stream && ec != http::error::partial_message;
    if (malformed) return refuse(400);
    if (ec) return;  // the peer went away or took too long
    if (head_.target.size() > kTargetLimit) return refuse(414);
    if (!identity_only(head_)) return refuse(415);
    size_t limit = server_.options.body_limit(head_.method, head_.target);
    if (auto length = parser_->content_length(); length && *length > limit) return refuse(413);
    if (server_.options.admit) {
      HttpResponse refusal;
      bool admitted = false;
      try {
        admitted = server_.options.admit(head_, !parser_->is_done(), reserved_, refusal);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanel-backend: request failed: %s\n", e.what());
        return refuse(500);
      }
      if (!admitted) return refuse(std::move(refusal));
    }
    // A declared length is allocated when the body starts; a chunked body is counted as it grows.
    if (!server_.hold_body_bytes(body_bytes_, static_cast<size_t>(parser_->content_length().value_or(0))))
      return refuse(503);
    parser_->body_limit(limit);
    body_deadline_ = Clock::now() + kBodyGrace;
    if (!parser_->is_done() && same_text_ignoring_case(head_.get_header_value("Expect"), "100-continue")) {
      auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      lowest().expires_after(kIoTimeout);
      http::async_write(stream_, *go_on, [self = this->shared_from_this(), go_on](error_code e, size_t) {
        if (!e) self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    if (parser_->is_done()) return dispatch();
    size_t received = parser_->get().body().size();
    if (!server_.hold_body_bytes(body_bytes_, received)) return refuse(503);
    auto earned = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(received) / kMinBodyBytesPerSecond));
    lowest().expires_at(std::min(body_deadline_ + earned, Clock::now() + kIoTimeout));
    http::async_read_some(stream_, buffer_, *parser_, [self = this->shared_from_this()](error_code ec, size_t) {
      if (ec == http::error::body_limit) return self->refuse(413);
      if (ec) return;
      self->read_body();
    });
  }

  // The handle a handler defers its answer with; it keeps the connection alive until it is answered.
  class Later final : public Deferred {
   public:
    Later(std::shared_ptr<Session> session, std::shared_ptr<std::atomic<bool>> answered)
        : session_(std::move(session)), answered_(std::move(answered)) {}

    void run_after(std::chrono::milliseconds delay, std::function<void()> work) override {
      if (session_->server_.stopped) return;
      auto guarded = [work = std::move(work)] {
        try {
          work();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "orvanel-backend: deferred request failed: %s\n", e.what());
        }
      };
      auto executor = session_->stream_.get_executor();
      if (delay <= std::chrono::milliseconds::zero()) return net::post(executor, std::move(guarded));
      auto timer = std::make_shared<net::steady_timer>(executor, delay);
      timer->async_wait([timer, guarded = std::move(guarded)](error_code ec) {
        if (!ec) guarded();
      });
    }

    void answer(HttpResponse response) override {
      if (answered_->exchange(true) || session_->server_.stopped) return;
      net::post(session_->stream_.get_executor(), [session = session_, response = std::move(response)]() mutable {
        session->answer(std::move(response), !session->keep_alive_);
      });
    }

   private:
    std::shared_ptr<Session> session_;
    std::shared_ptr<std::atomic<bool>> answered_;
  };

  // Runs the request on this thread, one of the bounded pool that runs the event loop: a request that waits on
  // the database holds its thread, the connections around it hold none.
  void dispatch() {
    HttpRequest req = std::move(head_);
    auto message = parser_->release();
    parser_.reset();
    req.body = std::move(message.body());
    keep_alive_ = message.keep_alive();
    head_request_ = req.method == "HEAD";
    HttpResponse response;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    bool deferred = false;
    req.defer = [&]() -> std::shared_ptr<Deferred> {
      deferred = true;
      return std::make_shared<Later>(this->shared_from_this(), answered);
    };
    try {
      server_.handler(req, response);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvanel-backend: request failed: %s\n", e.what());
      response = HttpResponse{500, {}, {}};
      deferred = false;
    }
    bool large = req.body.size() >= kTrimAfterBytes;
    req = HttpRequest{};
    server_.release_body_bytes(body_bytes_);
    if (large) give_back_memory();
    if (deferred || answered->exchange(true)) return;
    answer(std::move(response), !keep_alive_);
  }

  // Refuses the request and ends the connection, since its body (if any) was not read.
  void refuse(int status) {
    HttpResponse response;
    server_.refusal(head_, status, response);
    refuse(std::move(response));
  }

  void refuse(HttpResponse response) {
    parser_.reset();
    server_.release_body_bytes(body_bytes_);
    head_request_ = head_.method == "HEAD";
    answer(std::move(response), true);
  }

  void answer(HttpResponse out, bool close) {
    response_.emplace();
    auto& r = *response_;
    r.version(11);
    r.result(static_cast<unsigned>(out.status));
    for (auto& [name, value] : out.headers) r.insert(name, value);
    r.body() = std::move(out.body);
    r.keep_alive(!close);
    r.prepare_payload();
    if (head_request_) r.body().clear();  // the length of the GET answer stays in Content-Length
    close_after_ = close;
    serializer_.emplace(r);
    write_some();
  }

  void write_some() {
    lowest().expires_after(kIoTimeout);
    http::async_write_some(stream_, *serializer_, [self = this->shared_from_this()](error_code ec, size_t) {
      if (ec) return;
      if (!self->serializer_->is_done()) return self->write_some();
      self->serializer_.reset();
      self->response_.reset();
      if (self->close_after_) return self->close();
      self->answered_ = true;
      self->head_deadline_ = Clock::now() + kHeadDeadline;
      self->read_head();
    });
  }

  void close() {
    lowest().expires_after(kLinger);
    if constexpr (kTls) {
      stream_.async_shutdown([self = this->shared_from_this()](error_code) { self->lowest().close(); });
    } else {
      error_code ignored;
      lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      drain();
    }
  }

  void drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kReadChunk), [self = this->shared_from_this()](error_code ec, size_t) {
      if (ec) return self->lowest().close();
      self->drain();
    });
  }

  HttpServer::Impl& server_;
  Stream stream_;
  PeerSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::optional<http::response_serializer<http::string_body>> serializer_;
  HttpRequest head_;
  Clock::time_point head_deadline_;
  Clock::time_point body_deadline_;
  bool reserved_;
  size_t body_bytes_ = 0;  // this connection's share of the bound on body bytes
  bool answered_ = false;
  bool keep_alive_ = false;
  bool head_request_ = false;
  bool close_after_ = false;
};

}  // namespace

bool HttpServer::Impl::take_slot(const std::string& peer) {
  if (open_connections >= connection_cap) return false;
  if (std::find(options.exempt_peers.begin(), options.exempt_peers.end(), peer) == options.exempt_peers.end()) {
    std::lock_guard lock(peers_mutex);
    size_t& open = open_per_peer[peer];
    if (open >= options.max_connections_per_address) return false;
    ++open;
  }
  ++open_connections;
  return true;
}

void HttpServer::Impl::release_slot(const std::string& peer) {
  --open_connections;
  std::lock_guard lock(peers_mutex);
  auto it = open_per_peer.find(peer);
  if (it == open_per_peer.end()) return;  // an exempt peer
  if (--it->second == 0) open_per_peer.erase(it);
}

bool HttpServer::Impl::hold_body_bytes(size_t& held, size_t wanted) {
  if (wanted <= held) return true;
  size_t more = wanted - held;
  if (body_bytes.fetch_add(more) + more > options.max_body_bytes_total) {
    body_bytes -= more;
    return false;
  }
  held = wanted;
  return true;
}

void HttpServer::Impl::release_body_bytes(size_t& held) {
  body_bytes -= held;
  held = 0;
}

void HttpServer::Impl::accept() {
  incoming.emplace(*loops[next_loop]);
  next_loop = (next_loop + 1) % loops.size();
  acceptor.async_accept(*incoming, [this](error_code ec) {
    if (stopped) return;
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Most likely out of file descriptors: give the open connections a moment to end.
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this](error_code e) {
        if (!e) accept();
      });
      return;
    }
    serve(std::move(*incoming));
    accept();
  });
}

void HttpServer::Impl::serve(tcp::socket socket) {
  error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  if (ec) return;
  std::string peer = address_text(endpoint.address());
  if (!take_slot(peer)) return;  // closed at once
  PeerSlot slot(*this, std::move(peer));
  bool reserved = open_connections + std::min(options.reserve_connections, connection_cap) > connection_cap;
  socket.set_option(tcp::no_delay(true), ec);
  beast::tcp_stream stream(std::move(socket));
  if (tls) {
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    std::make_shared<Session<TlsStream>>(*this, TlsStream(std::move(stream), *tls), std::move(slot), reserved)
        ->start();
  } else {
    std::make_shared<Session<beast::tcp_stream>>(*this, std::move(stream), std::move(slot), reserved)->start();
  }
}

HttpServer::HttpServer(HttpOptions options, Handler handler, Refusal refusal)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(handler), std::move(refusal))) {
  impl_->connection_cap = impl_->options.max_connections;
  if (impl_->connection_cap == 0) {
    rlimit files{};
    rlim_t limit = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    impl_->connection_cap = limit > 2 * kSpareDescriptors ? static_cast<size_t>(limit) - kSpareDescriptors
                                                         : static_cast<size_t>(limit) / 2;
  }
  for (size_t i = 0; i < std::max<size_t>(impl_->options.threads, 1); ++i) {
    impl_->loops.push_back(std::make_unique<net::io_context>(1));
    impl_->keep_running.push_back(net::make_work_guard(*impl_->loops.back()));
  }
}

HttpServer::~HttpServer() { stop(); }

Result<int> HttpServer::bind(const std::string& host, int port, const std::string& tls_cert_file,
                             const std::string& tls_key_file) {
  Impl& s = *impl_;
  if (!tls_cert_file.empty()) {
    s.tls.emplace(net::ssl::context::tls_server);
    s.tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                       net::ssl::context::no_compression);
    error_code ec;
    s.tls->use_certificate_chain_file(tls_cert_file, ec);
    if (!ec) s.tls->use_private_key_file(tls_key_file, net::ssl::context::pem, ec);
    if (ec || SSL_CTX_check_private_key(s.tls->native_handle()) != 1)
      return fail("the TLS certificate or key cannot be loaded");
  }
  error_code ec;
  tcp::resolver resolver(s.accept_loop);
  auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) return fail("cannot listen on " + host + ": " + ec.message());
  tcp::endpoint endpoint = found.begin()->endpoint();
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(kBacklog, ec);
  if (ec) return fail("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
  s.accept();
  return static_cast<int>(s.acceptor.local_endpoint().port());
}

void HttpServer::run() {
  Impl& s = *impl_;
  auto loop = [&s](net::io_context& context) {
    while (!s.stopped) {
      try {
        context.run();
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanel-backend: connection failed: %s\n", e.what());
      }
    }
  };
  std::vector<std::thread> threads;
  for (auto& context : s.loops) threads.emplace_back(loop, std::ref(*context));
  loop(s.accept_loop);
  for (std::thread& t : threads) t.join();
}

void HttpServer::stop() {
  impl_->stopped = true;
  impl_->accept_loop.stop();
  for (auto& context : impl_->loops) context->stop();
}

}  // namespace orvanel::backend
