#include "http_server.h"

#include <openssl/ssl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "http_server_impl.h"

namespace orvanel::backend {
namespace {

using error_code = boost::system::error_code;

// Descriptors kept back from connections when their number comes from the open-file limit: database files
// and connections, the listening socket, logs.
constexpr size_t kSpareDescriptors = 128;
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
constexpr int kBacklog = 1024;

std::string address_text(const net::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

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
  start_session(*this, beast::tcp_stream(std::move(socket)), std::move(slot), reserved);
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
