// One connection of the HTTP server, from its accept to its close.
#include <malloc.h>
#include <sys/socket.h>

#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "http_server_impl.h"

namespace orvanel::backend {
namespace {

namespace http = beast::http;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Each read of a body and each write of an answer must make progress within this.
constexpr auto kIoTimeout = std::chrono::seconds(15);
// A whole body must arrive within this grace and at least this rate after it, so that a connection that
// drips bytes is let go like one that sends nothing.
constexpr auto kBodyGrace = std::chrono::seconds(10);
constexpr double kMinBodyBytesPerSecond = 16 * 1024;
// After refusing a request whose body was not read, the rest of it is read and dropped this long, so that the
// refusal is not lost to a reset.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr size_t kHeaderLimit = 64 * 1024;
constexpr size_t kTargetLimit = 8192;
constexpr size_t kReadChunk = 4096;
// Bodies and answers this large leave freed pages in the allocator's arenas; they go back to the system after
// the request, at most once per interval.
constexpr size_t kTrimAfterBytes = 1024 * 1024;
constexpr auto kTrimInterval = std::chrono::seconds(1);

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

// One connection: reads a request head, then its body, runs the request on the loop thread that read it and
// writes the answer (or, for a deferred one, waits for it); between these it holds no thread.
template <class Stream>
class Session : public Headless, public std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

 public:
  Session(HttpServer::Impl& server, Stream stream, PeerSlot slot, bool reserved)
      : Headless(address_group(slot.peer())),
        server_(server),
        stream_(std::move(stream)),
        slot_(std::move(slot)),
        reserved_(reserved) {}
  ~Session() {
    server_.body_bytes.release(body_);
    server_.unlist_headless(*this);
  }

  void start() {
    head_deadline_ = Clock::now() + server_.options.head_deadline;
    server_.list_headless(this->shared_from_this());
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

  void evict() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->lowest().close(); });
  }

  void on_head(error_code ec) {
    server_.unlist_headless(*this);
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
    body_limit_ = limit;
    body_.owner = BodyOwner{true, address_group(slot_.peer()), ""};
    if (server_.options.admit) {
      HttpResponse refusal;
      bool admitted = false;
      try {
        admitted = server_.options.admit(head_, !parser_->is_done(), reserved_, refusal, body_.owner);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanel-backend: request failed: %s\n", e.what());
        return refuse(500);
      }
      if (!admitted) return refuse(std::move(refusal));
    }
    // The body is counted as it arrives, not by what the head declares: a head alone holds nothing.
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
    if (!server_.body_bytes.grow(body_, received, body_limit_)) return refuse(503);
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

    // Looks without reading: the connection is idle while its answer is deferred. Bytes waiting (a request
    // sent ahead, a TLS alert) count as a client still there.
    bool client_gone() override {
      char byte;
      ssize_t n = ::recv(session_->lowest().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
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
    server_.body_bytes.release(body_);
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
    server_.body_bytes.release(body_);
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
      bool large = self->response_->body().size() >= kTrimAfterBytes;
      self->serializer_.reset();
      self->response_.reset();
      if (large) give_back_memory();  // as after a large body
      if (self->close_after_) return self->close();
      self->answered_ = true;
      self->head_deadline_ = Clock::now() + self->server_.options.head_deadline;
      self->server_.list_headless(self);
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
  BodyBytes::Hold body_;  // what this connection's body holds of the bound on body bytes
  size_t body_limit_ = 0;
  bool answered_ = false;
  bool keep_alive_ = false;
  bool head_request_ = false;
  bool close_after_ = false;
};

}  // namespace

void start_session(HttpServer::Impl& server, beast::tcp_stream stream, PeerSlot slot, bool reserved) {
  if (server.tls) {
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    std::make_shared<Session<TlsStream>>(server, TlsStream(std::move(stream), *server.tls), std::move(slot), reserved)
        ->start();
  } else {
    std::make_shared<Session<beast::tcp_stream>>(server, std::move(stream), std::move(slot), reserved)->start();
  }
}

}  // namespace orvanel::backend
