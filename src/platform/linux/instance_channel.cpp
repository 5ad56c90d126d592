// Lock file + Unix stream socket. The lock decides who runs; the socket only carries hand-overs, so a
// socket file left by a crash is harmless: whoever holds the lock replaces it.
#include "platform/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "common/os_error.h"
#include "platform/folders.h"

namespace orvanel::platform {
namespace {

constexpr std::string_view kIdentifier = "com.orvanel.app";
constexpr std::string_view kSocketName = "instance.sock";
// A hand-over is a command line; anything larger is not one of ours.
constexpr size_t kMaxHandOver = 1 << 20;
// A peer that has not sent its whole message this long after it connected is dropped.
constexpr auto kPeerDeadline = std::chrono::seconds(5);
// Peers read at once; more wait in the listen backlog.
constexpr size_t kMaxPeers = 8;
constexpr int kBacklog = 16;
// How often the server looks whether its socket file is still the one it listens on.
constexpr auto kSocketCheckInterval = std::chrono::seconds(1);
constexpr char kHandled = 1;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return fail("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

}  // namespace

std::string encode_hand_over(const HandOver& hand_over) {
  std::string bytes = hand_over.working_dir;
  bytes.push_back('\0');
  bytes += hand_over.activation_token;
  bytes.push_back('\0');
  for (const auto& arg : hand_over.args) {
    bytes += arg;
    bytes.push_back('\0');
  }
  return bytes;
}

Result<HandOver> decode_hand_over(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0') return fail("malformed hand-over");
  std::vector<std::string> pieces;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\0');
    pieces.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  if (pieces.size() < 2) return fail("malformed hand-over");
  HandOver hand_over{.working_dir = std::move(pieces[0]),
                     .args = std::vector<std::string>(std::make_move_iterator(pieces.begin() + 2),
                                                      std::make_move_iterator(pieces.end())),
                     .activation_token = std::move(pieces[1])};
  return hand_over;
}

Result<void> check_private_dir(const std::filesystem::path& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return fail(dir.string() + ": " + os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      (st.st_mode & 0700) != 0700) {
    return fail(dir.string() + " is not a private folder of this user");
  }
  return {};
}

Result<void> ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + dir.string() + ": " + os_error_text(errno));
  }
  return check_private_dir(dir);
}

Result<std::filesystem::path> instance_socket_path() {
  std::filesystem::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool has_runtime = runtime != nullptr && runtime[0] == '/';
  if (has_runtime) {
    dir = std::filesystem::path(runtime) / kIdentifier;
  } else {
    auto beside_lock = app_identifier_dir();
    if (!beside_lock) return fail("XDG_RUNTIME_DIR is not set and ", beside_lock.error());
    dir = *beside_lock;
    // The data folder may not exist yet; only its last step must be private.
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
  }
  auto path = dir / kSocketName;
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return fail((has_runtime ? "" : "XDG_RUNTIME_DIR is not set and ") + path.string() + " is too long for a socket (" +
                std::to_string(path.native().size()) + " bytes, at most " +
                std::to_string(sizeof(sockaddr_un::sun_path) - 1) + ")");
  }
  if (auto made = ensure_private_dir(dir); !made) return std::unexpected(made.error());
  return path;
}

Result<std::optional<InstanceLock>> try_instance_lock(const std::filesystem::path& lock_file) {
  std::error_code ec;
  std::filesystem::create_directories(lock_file.parent_path(), ec);
  if (ec) return fail("cannot create " + lock_file.parent_path().string() + ": " + os_error_text(ec));
  std::filesystem::permissions(lock_file.parent_path(), std::filesystem::perms::owner_all, ec);
  return platform::lock_file(lock_file, LockWait::not_at_all);
}

namespace {

// The file identity of the socket bound at a path; nullopt when the path holds no socket.
std::optional<std::pair<dev_t, ino_t>> socket_identity(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// Binds and listens at `path`, replacing whatever file is there: the caller holds the lock, so no other
// instance can be listening.
Result<Fd> bind_listener(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return fail("cannot create the instance socket: " + os_error_text(errno));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail("cannot remove " + path.string() + ": " + os_error_text(errno));
  }
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail("cannot bind " + path.string() + ": " + os_error_text(errno));
  }
  if (::listen(listener.get(), kBacklog) != 0) {
    return fail("cannot listen on " + path.string() + ": " + os_error_text(errno));
  }
  return listener;
}

// A peer whose message is still arriving.
struct Peer {
  Fd fd;
  std::string message;
  std::chrono::steady_clock::time_point deadline;
};

enum class PeerRead { more, whole, dropped };

PeerRead read_from(Peer& peer) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(peer.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? PeerRead::more : PeerRead::dropped;
    if (n == 0) return PeerRead::whole;
    peer.message.append(buffer, static_cast<size_t>(n));
    if (peer.message.size() > kMaxHandOver) return PeerRead::dropped;
  }
}

}  // namespace

struct InstanceServer::Impl {
  std::filesystem::path path;
  Fd listener;
  std::optional<std::pair<dev_t, ino_t>> bound;
  Fd wake_read, wake_write;
  Handler handler;
  std::thread thread;

  // Several peers are read at once, each until its own deadline, so that a slow one holds up no other.
  void serve() {
    using Clock = std::chrono::steady_clock;
    std::vector<Peer> peers;
    auto next_check = Clock::now() + kSocketCheckInterval;
    for (;;) {
      const auto now = Clock::now();
      if (now >= next_check) {
        keep_bound();
        next_check = now + kSocketCheckInterval;
      }
      auto wake_at = next_check;
      for (const auto& peer : peers) wake_at = std::min(wake_at, peer.deadline);
      std::vector<pollfd> fds{{wake_read.get(), POLLIN, 0}};
      // A full house leaves further peers in the backlog until a place is free.
      fds.push_back({peers.size() < kMaxPeers ? listener.get() : -1, POLLIN, 0});
      for (const auto& peer : peers) fds.push_back({peer.fd.get(), POLLIN, 0});
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake_at - now, Clock::duration::zero()));
      if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) return;
      const auto after = Clock::now();
      for (size_t i = peers.size(); i-- > 0;) {
        PeerRead read = fds[i + 2].revents != 0 ? read_from(peers[i]) : PeerRead::more;
        if (read == PeerRead::more && after >= peers[i].deadline) read = PeerRead::dropped;
        if (read == PeerRead::more) continue;
        Peer peer = std::move(peers[i]);
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
        if (read == PeerRead::whole) hand_on(std::move(peer));
      }
      if (fds[1].revents != 0) {
        Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection && peer_is_this_user(connection.get())) {
          peers.push_back(Peer{std::move(connection), {}, after + kPeerDeadline});
        }
      }
    }
  }

  void hand_on(Peer peer) {
    auto hand_over = decode_hand_over(peer.message);
    if (!hand_over) return;
    auto open = std::make_shared<Fd>(std::move(peer.fd));
    handler(std::move(*hand_over), [open] {
      write_all(open->get(), std::string_view(&kHandled, 1));
      open->reset();
    });
  }

  // A clean-up of the runtime folder may remove the socket (or the folder); as the lock holder, this
  // instance binds again, so later starts still find it. Failing now, it tries again at the next check.
  void keep_bound() {
    if (bound && socket_identity(path) == bound) return;
    if (!ensure_private_dir(path.parent_path())) return;
    auto rebound = bind_listener(path);
    if (!rebound) return;
    listener = std::move(*rebound);
    bound = socket_identity(path);
  }
};

InstanceServer::InstanceServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceServer::~InstanceServer() {
  if (impl_->thread.joinable()) {
    const char stop = 0;
    [[maybe_unused]] ssize_t n = ::write(impl_->wake_write.get(), &stop, 1);
    impl_->thread.join();
  }
}

Result<std::unique_ptr<InstanceServer>> InstanceServer::listen(const std::filesystem::path& socket_path,
                                                               Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->path = socket_path;
  impl->handler = std::move(handler);
  auto listener = bind_listener(socket_path);
  if (!listener) return std::unexpected(listener.error());
  impl->listener = std::move(*listener);
  impl->bound = socket_identity(socket_path);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot create a pipe: " + os_error_text(errno));
  impl->wake_read = Fd(pipe_fds[0]);
  impl->wake_write = Fd(pipe_fds[1]);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<InstanceServer>(new InstanceServer(std::move(impl)));
}

Result<void> send_hand_over(const std::filesystem::path& socket_path, const HandOver& hand_over,
                            std::chrono::milliseconds patience) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  const auto deadline = std::chrono::steady_clock::now() + patience;
  Fd fd;
  for (;;) {
    fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail("cannot create a socket: " + os_error_text(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
    const int error = errno;
    // Not bound yet (the lock holder is between its lock and its listen), or its backlog is full.
    const bool not_yet = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
    if (!not_yet || std::chrono::steady_clock::now() >= deadline) {
      return fail("cannot reach the running instance: " + os_error_text(error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!write_all(fd.get(), encode_hand_over(hand_over)) || ::shutdown(fd.get(), SHUT_WR) != 0) {
    return fail("cannot send to the running instance: " + os_error_text(errno));
  }
  // The answer comes once the running instance's main loop has handled the hand-over; it may be busy.
  char answer = 0;
  for (;;) {
    const ssize_t n = ::recv(fd.get(), &answer, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && answer == kHandled) return {};
    return fail("the running instance closed the hand-over unanswered");
  }
}

}  // namespace orvanel::platform
