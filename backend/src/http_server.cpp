#include "http_server.h"

#include <openssl/ssl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "http_server_impl.h"

namespace orvanel::backend {
namespace {

using error_code = boost::system::error_code;

// The part of the body bytes kept for the routes anyone may call (one in this many), and the share of a part
// one address group or account may hold (one in this many, or one whole body).
constexpr size_t kOpenBodyPart = 8;
constexpr size_t kBodyShares = 64;
// Connections served at the least, however little the open-file limit leaves.
constexpr size_t kFewestConnections = 16;
// Connections past the cap while those that made room for them close: few, within the spare descriptors.
// A group that makes room from its own has half of them, so that a crowd's turnover never fills them all.
constexpr size_t kClosingPastCap = 32;
constexpr size_t kOwnClosingPastCap = kClosingPastCap / 2;
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
constexpr int kBacklog = 1024;

// Descriptors the process holds now (each event loop holds a few of its own).
size_t open_descriptors() {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != decltype(it)(); it.increment(ec))
    ++n;
  return n;
}

std::string address_text(const net::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

}  // namespace

HttpServer::Impl::Slot HttpServer::Impl::take_slot(const std::string& peer, bool past_cap) {
  if (open_connections >= connection_cap + (past_cap ? kClosingPastCap : 0)) return Slot::over_cap;
  if (std::find(options.exempt_peers.begin(), options.exempt_peers.end(), peer) == options.exempt_peers.end()) {
    std::lock_guard lock(peers_mutex);
    size_t& open = open_per_peer[peer];
    if (open >= options.max_connections_per_address) {
      if (open == 0) open_per_peer.erase(peer);
      return Slot::over_address;
    }
    ++open;
  }
  ++open_connections;
  return Slot::taken;
}

bool HttpServer::Impl::evict_headless(const std::string& group, size_t past_cap) {
  std::shared_ptr<Headless> chosen;  // let go of outside the lock: a connection's end takes it
  {
    std::lock_guard lock(headless_mutex);
    if (headless_by_size.empty()) return false;
    auto [most, largest] = *headless_by_size.rbegin();
    auto own = headless.find(group);
    size_t own_size = own == headless.end() ? 0 : own->second.size();
    bool from_own = own_size > 0 && most <= own_size + 1;
    if (past_cap >= (from_own ? kOwnClosingPastCap : kClosingPastCap)) return false;
    const HeadlessList& from = from_own ? own->second : *largest;
    // One whose end is under way takes itself off the list.
    for (const auto& listed : from)
      if ((chosen = listed.lock())) break;
    if (!chosen) return false;
    take_off_headless_list(*chosen);
  }
  chosen->evict();
  return true;
}

void HttpServer::Impl::list_headless(const std::shared_ptr<Headless>& connection) {
  std::lock_guard lock(headless_mutex);
  if (connection->listed_) return;
  HeadlessList& list = headless[connection->group_];
  if (!list.empty()) headless_by_size.erase({list.size(), &list});
  connection->at_ = list.insert(list.end(), connection);
  connection->listed_ = true;
  headless_by_size.insert({list.size(), &list});
}

void HttpServer::Impl::unlist_headless(Headless& connection) {
  std::lock_guard lock(headless_mutex);
  if (connection.listed_) take_off_headless_list(connection);
}

void HttpServer::Impl::take_off_headless_list(Headless& connection) {
  auto group = headless.find(connection.group_);
  HeadlessList& list = group->second;
  headless_by_size.erase({list.size(), &list});
  list.erase(connection.at_);
  connection.listed_ = false;
  if (list.empty())
    headless.erase(group);
  else
    headless_by_size.insert({list.size(), &list});
}

void HttpServer::Impl::release_slot(const std::string& peer) {
  --open_connections;
  std::lock_guard lock(peers_mutex);
  auto it = open_per_peer.find(peer);
  if (it == open_per_peer.end()) return;  // an exempt peer
  if (--it->second == 0) open_per_peer.erase(it);
}

std::string address_group(std::string_view address) {
  error_code ec;
  auto parsed = net::ip::make_address(address, ec);
  if (ec || !parsed.is_v6()) return std::string(address);
  auto bytes = parsed.to_v6().to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return net::ip::address_v6(bytes).to_string() + "/64";
}

BodyBytes::BodyBytes(size_t total) {
  parts_[0].bound = total / kOpenBodyPart;
  parts_[1].bound = total - parts_[0].bound;
}

bool BodyBytes::grow(Hold& hold, size_t wanted, size_t largest) {
  if (wanted <= hold.held) return true;
  size_t more = wanted - hold.held;
  std::lock_guard lock(mutex_);
  Part& part = parts_[hold.owner.open ? 0 : 1];
  size_t share = std::max(largest, part.bound / kBodyShares);
  size_t& by_address = part.by_holder["a " + hold.owner.address];
  size_t* by_account = hold.owner.account.empty() ? nullptr : &part.by_holder["u " + hold.owner.account];
  if (part.held + more > part.bound || by_address + more > share || (by_account && *by_account + more > share)) {
    // Given back under the same lock: a body refused while another grows must not refuse that one too.
    give_back(part, hold);
    return false;
  }
  by_address += more;
  if (by_account) *by_account += more;
  part.held += more;
  hold.held = wanted;
  return true;
}

void BodyBytes::release(Hold& hold) {
  if (hold.held == 0) return;
  std::lock_guard lock(mutex_);
  give_back(parts_[hold.owner.open ? 0 : 1], hold);
}

void BodyBytes::give_back(Part& part, Hold& hold) {
  part.held -= hold.held;
  auto take_from = [&](const std::string& key) {
    auto it = part.by_holder.find(key);
    if (it == part.by_holder.end()) return;
    it->second -= hold.held;
    if (it->second == 0) part.by_holder.erase(it);
  };
  take_from("a " + hold.owner.address);
  if (!hold.owner.account.empty()) take_from("u " + hold.owner.account);
  hold.held = 0;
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
  Slot slot_taken = take_slot(peer);
  size_t past_cap = std::max(open_connections.load(), connection_cap) - connection_cap;
  if (slot_taken == Slot::over_cap && evict_headless(address_group(peer), past_cap))
    slot_taken = take_slot(peer, true);
  if (slot_taken != Slot::taken) return;  // closed at once
  PeerSlot slot(*this, std::move(peer));
  bool reserved = open_connections + std::min(options.reserve_connections, connection_cap) > connection_cap;
  socket.set_option(tcp::no_delay(true), ec);
  start_session(*this, beast::tcp_stream(std::move(socket)), std::move(slot), reserved);
}

HttpServer::HttpServer(HttpOptions options, Handler handler, Refusal refusal)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(handler), std::move(refusal))) {
  for (size_t i = 0; i < std::max<size_t>(impl_->options.threads, 1); ++i) {
    impl_->loops.push_back(std::make_unique<net::io_context>(1));
    impl_->keep_running.push_back(net::make_work_guard(*impl_->loops.back()));
    net::steady_timer opens_its_descriptors_now(*impl_->loops.back());  // a loop's reactor starts with its first timer
  }
  impl_->connection_cap = impl_->options.max_connections;
  if (impl_->connection_cap == 0) {
    // Past the cap a connection is accepted and closed at once; past the limit it cannot even be accepted,
    // and the reserve would never be reached.
    rlimit files{};
    size_t limit = getrlimit(RLIMIT_NOFILE, &files) == 0 ? static_cast<size_t>(files.rlim_cur) : 1024;
    size_t taken = open_descriptors() + impl_->options.spare_descriptors;
    impl_->connection_cap = limit > taken + kFewestConnections ? limit - taken : kFewestConnections;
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
