// Lock file + Unix stream socket. The lock decides who runs; the socket only carries hand-overs, so a
// socket file left by a crash is harmless: whoever holds the lock replaces it.
#include "platform/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/os_error.h"

namespace orvanel::platform {
namespace {

constexpr std::string_view kIdentifier = "com.orvanel.app";
// A hand-over is a command line; anything larger is not one of ours.
constexpr size_t kMaxHandOver = 1 << 20;
// A peer that connects but does not finish its message in this time is dropped.
constexpr int kReadTimeoutMs = 5000;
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

// Reads until the peer shuts down its side. nullopt on a timeout, an error or an oversized message.
std::optional<std::string> read_message(int fd) {
  std::string message;
  char buffer[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kReadTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return message;
    message.append(buffer, static_cast<size_t>(n));
    if (message.size() > kMaxHandOver) return std::nullopt;
  }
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

Result<std::filesystem::path> instance_runtime_dir() {
  std::filesystem::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    dir = std::filesystem::path(runtime) / kIdentifier;
  } else {
    dir = "/tmp/" + std::string(kIdentifier) + "-" + std::to_string(::geteuid());
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + dir.string() + ": " + os_error_text(errno));
  }
  if (auto checked = check_private_dir(dir); !checked) return std::unexpected(checked.error());
  return dir;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<InstanceLock>> try_instance_lock(const std::filesystem::path& lock_file) {
  std::error_code ec;
  std::filesystem::create_directories(lock_file.parent_path(), ec);
  if (ec) return fail("cannot create " + lock_file.parent_path().string() + ": " + os_error_text(ec));
  std::filesystem::permissions(lock_file.parent_path(), std::filesystem::perms::owner_all, ec);
  // Close-on-exec: a program we spawn (the desktop's opener) must not inherit the lock.
  Fd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail("cannot open " + lock_file.string() + ": " + os_error_text(errno));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>{};
    return fail("cannot lock " + lock_file.string() + ": " + os_error_text(errno));
  }
  return std::optional<InstanceLock>(InstanceLock(fd.release()));
}

struct InstanceServer::Impl {
  Fd listener;
  Fd wake_read, wake_write;
  Handler handler;
  std::thread thread;

  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection || !peer_is_this_user(connection.get())) continue;
      auto message = read_message(connection.get());
      if (!message) continue;
      auto hand_over = decode_hand_over(*message);
      if (!hand_over) continue;
      auto open = std::make_shared<Fd>(std::move(connection));
      handler(std::move(*hand_over), [open] {
        write_all(open->get(), std::string_view(&kHandled, 1));
        open->reset();
      });
    }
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
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl->listener) return fail("cannot create the instance socket: " + os_error_text(errno));
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return fail("cannot remove " + socket_path.string() + ": " + os_error_text(errno));
  }
  if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail("cannot bind " + socket_path.string() + ": " + os_error_text(errno));
  }
  if (::listen(impl->listener.get(), 16) != 0) {
    return fail("cannot listen on " + socket_path.string() + ": " + os_error_text(errno));
  }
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
