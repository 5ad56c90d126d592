/*
 * Exercises the single-instance channel. A first process takes the instance lock and listens on a
 * Unix socket. A later start encodes its working directory, arguments and activation token as a
 * HandOver and sends it there. The server's callback receives each hand-over with a done function;
 * send_hand_over returns only after done runs, and fails if the server drops it. Further tests
 * cover the framing, the owner-only folder and lock checks, the socket path and its length limit,
 * stale sockets, retries, slow peers and peers of other users.
 */
#include "platform/instance_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvanel::platform {
namespace {

using namespace std::chrono_literals;

TEST(HandOverFraming, ArgumentsArriveWholeAndMalformedTextIsRefused) {
  // The rows cover separator-like characters and an empty argument, a hand-over with every field
  // empty, and non-ASCII text.
  const HandOver cases[] = {
      {"/home/a b", {"/usr/bin/orvanel", "orvanel://x|y?a=1|2", "--flag", ""}, "launcher-12-host-orvanel-0_TIME345"},
      {"", {}, ""},
      {"", {"orvanel://é"}, "wayland token"},
  };
  for (const auto& hand_over : cases) {
    auto decoded = decode_hand_over(encode_hand_over(hand_over));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->working_dir, hand_over.working_dir);
    EXPECT_EQ(decoded->args, hand_over.args);
    EXPECT_EQ(decoded->activation_token, hand_over.activation_token);
  }
  // Empty input and the two incomplete byte strings below are refused.
  EXPECT_FALSE(decode_hand_over(""));
  EXPECT_FALSE(decode_hand_over(std::string_view("dir\0", 4)));
  EXPECT_FALSE(decode_hand_over(std::string_view("dir\0token\0arg", 13)));
}

TEST(PrivateDir, OnlyARealFolderOfThisUserWithoutGroupOrOtherAccess) {
  TempDir tmp;
  // Creates the folder with 0700 and then chmods it, so the mode under test is the one given, not
  // one narrowed by the umask.
  auto make = [&](const char* name, mode_t mode) {
    auto dir = tmp.path() / name;
    ::mkdir(dir.c_str(), 0700);
    ::chmod(dir.c_str(), mode);
    return dir;
  };
  EXPECT_TRUE(check_private_dir(make("good", 0700)));
  EXPECT_FALSE(check_private_dir(make("open", 0777)));
  EXPECT_FALSE(check_private_dir(make("group", 0750)));
  // Owner-only, but the owner cannot write, so it is still refused.
  EXPECT_FALSE(check_private_dir(make("unusable", 0500)));
  std::filesystem::create_directory_symlink(tmp.path() / "good", tmp.path() / "link");
  // A link to the good folder is refused, and so is a path that does not exist.
  EXPECT_FALSE(check_private_dir(tmp.path() / "link"));
  EXPECT_FALSE(check_private_dir(tmp.path() / "missing"));
  // Changing the owner needs root, so the foreign-owner case and its exact message run only there.
  if (::geteuid() == 0) {
    auto foreign = make("foreign", 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    auto refused = check_private_dir(foreign);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, foreign.string() + " is not a private folder of this user");
  }
}

TEST(SocketPath, InTheRuntimeFolderElseBesideTheLockAndNeverTooLong) {
  ScopedEnv env;
  TempDir tmp;
  ScopedEnv::set("XDG_RUNTIME_DIR", tmp.path().c_str());
  ScopedEnv::set("XDG_DATA_HOME", (tmp.path() / "data").c_str());
  auto path = instance_socket_path();
  ASSERT_TRUE(path) << path.error().message;
  // With XDG_RUNTIME_DIR set, the socket lives in an app folder inside it, which the call creates
  // owner-only.
  EXPECT_EQ(*path, tmp.path() / "com.orvanel.app/instance.sock");
  struct stat st{};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(path->parent_path().c_str(), 0777);
  EXPECT_FALSE(instance_socket_path());

  // Without a runtime folder: beside the lock, whatever another user made under /tmp.
  ScopedEnv::set("XDG_RUNTIME_DIR", nullptr);
  path = instance_socket_path();
  ASSERT_TRUE(path) << path.error().message;
  // The fallback folder under the data home is likewise created owner-only.
  EXPECT_EQ(*path, tmp.path() / "data/com.orvanel.app/instance.sock");
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A data folder so deep that the socket's path cannot be an address: the error says so.
  const auto deep = tmp.path() / std::string(100, 'd');
  ScopedEnv::set("XDG_DATA_HOME", deep.c_str());
  auto too_long = instance_socket_path();
  ASSERT_FALSE(too_long);
  const auto wanted = deep / "com.orvanel.app/instance.sock";
  // The message names the path and its length in bytes, against the limit of 107.
  EXPECT_EQ(too_long.error().message, "XDG_RUNTIME_DIR is not set and " + wanted.string() +
                                          " is too long for a socket (" + std::to_string(wanted.native().size()) +
                                          " bytes, at most 107)");
}

TEST(InstanceLock, OneHolderAtATimeOnAPrivateFile) {
  TempDir tmp;
  const auto file = tmp.path() / "com.orvanel.app" / "instance.lock";
  {
    auto first = try_instance_lock(file);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->has_value());
    // A second attempt while the first lock is held is not an error: it succeeds with an empty
    // optional.
    auto second = try_instance_lock(file);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // try_instance_lock created the missing folder and the file; the file is readable and writable
    // by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  auto again = try_instance_lock(file);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value());
}

class ChannelTest : public ::testing::Test {
 protected:
  TempDir tmp;
  // Initialised after tmp, since members are built in declaration order.
  std::filesystem::path socket = tmp.path() / "instance.sock";
};

TEST_F(ChannelTest, LaterStartWaitsUntilTheHandOverWasHandled) {
  std::atomic<bool> handled{false};
  std::promise<HandOver> received;
  // The callback stores the hand-over and calls done 200 ms later from a detached thread.
  auto server = InstanceServer::listen(socket, [&](HandOver hand_over, std::function<void()> done) {
    received.set_value(hand_over);
    // Answered later, from another thread, as the main loop does.
    std::thread([&handled, done] {
      std::this_thread::sleep_for(200ms);
      handled = true;
      done();
    }).detach();
  });
  ASSERT_TRUE(server) << server.error().message;
  const HandOver sent{"/work", {"/opt/orvanel", "orvanel://auth/callback?a=1|b=2"}, "t"};
  auto result = send_hand_over(socket, sent, 1s);
  ASSERT_TRUE(result) << result.error().message;
  // Already true here, because send_hand_over returned only after done ran on the other thread.
  EXPECT_TRUE(handled);
  auto got = received.get_future().get();
  EXPECT_EQ(got.working_dir, sent.working_dir);
  EXPECT_EQ(got.args, sent.args);
  EXPECT_EQ(got.activation_token, sent.activation_token);
}

TEST_F(ChannelTest, HandOverDroppedUnansweredIsAnError) {
  // A callback that neither calls done nor keeps it.
  auto server = InstanceServer::listen(socket, [](HandOver, std::function<void()>) {});
  ASSERT_TRUE(server);
  auto result = send_hand_over(socket, {"", {"orvanel"}, ""}, 1s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the running instance closed the hand-over unanswered");
}

TEST_F(ChannelTest, SocketLeftByACrashIsReplaced) {
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens
  }
  // listen must replace the leftover file rather than fail because the address is in use.
  auto server = InstanceServer::listen(socket, [](HandOver, std::function<void()> done) { done(); });
  ASSERT_TRUE(server) << server.error().message;
  EXPECT_TRUE(send_hand_over(socket, {"", {"orvanel"}, ""}, 1s));
}

TEST_F(ChannelTest, RetriesForABoundedTimeUntilTheHolderListens) {
  // With no server, the call keeps retrying for 200 ms and then reports that it could not reach
  // the instance.
  auto nobody = send_hand_over(socket, {"", {"orvanel"}, ""}, 200ms);
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(nobody.error().message.starts_with("cannot reach the running instance: "));

  std::unique_ptr<InstanceServer> server;
  // The server appears only after 300 ms, well within the 5 s the sender is willing to retry.
  std::thread late([&] {
    std::this_thread::sleep_for(300ms);
    auto listening = InstanceServer::listen(socket, [](HandOver, std::function<void()> done) { done(); });
    // Keeps the server alive until the test ends; destroying it would close the socket.
    if (listening) server = std::move(*listening);
  });
  auto result = send_hand_over(socket, {"", {"orvanel"}, ""}, 5s);
  late.join();
  EXPECT_TRUE(result) << result.error().message;
}

TEST_F(ChannelTest, SocketOrItsFolderRemovedIsBoundAgain) {
  const auto folder = tmp.path() / "com.orvanel.app";
  // The private folder is made first, so that listen binds inside it.
  ASSERT_TRUE(ensure_private_dir(folder));
  const auto path = folder / "instance.sock";
  std::atomic<int> calls{0};
  auto server = InstanceServer::listen(path, [&](HandOver, std::function<void()> done) {
    ++calls;
    done();
  });
  ASSERT_TRUE(server) << server.error().message;
  // Deleting the socket file, and later its whole folder, must not stop the server: the next send
  // still reaches it within 10 s.
  std::filesystem::remove(path);
  auto after_file = send_hand_over(path, {"", {"orvanel"}, ""}, 10s);
  EXPECT_TRUE(after_file) << after_file.error().message;
  std::filesystem::remove_all(folder);
  auto after_folder = send_hand_over(path, {"", {"orvanel"}, ""}, 10s);
  EXPECT_TRUE(after_folder) << after_folder.error().message;
  // Both hand-overs reached the callback, and the recreated folder is owner-only again.
  EXPECT_EQ(calls, 2);
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ChannelTest, PeersAreServedAtOnceAndADrippingOneIsCutAtItsDeadline) {
  auto server = InstanceServer::listen(socket, [](HandOver, std::function<void()> done) { done(); });
  ASSERT_TRUE(server);
  // A peer of this user that sends a byte now and then and never finishes its message.
  int dripper = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::connect(dripper, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::promise<bool> cut;
  std::thread drip([&] {
    // Up to 60 rounds of one byte followed by up to 500 ms of waiting, about 30 s in all. A failed
    // send or a readable socket means the server closed the connection.
    for (int i = 0; i < 60; ++i) {
      if (::send(dripper, "x", 1, MSG_NOSIGNAL) != 1) return cut.set_value(true);
      pollfd p{dripper, POLLIN, 0};
      if (::poll(&p, 1, 500) > 0) return cut.set_value(true);  // closed by the server
    }
    cut.set_value(false);
  });
  // A real later start meanwhile is answered, and so are two at once.
  auto first = std::async(std::launch::async, [&] { return send_hand_over(socket, {"", {"orvanel", "a"}, ""}, 1s); });
  auto second = std::async(std::launch::async, [&] { return send_hand_over(socket, {"", {"orvanel", "b"}, ""}, 1s); });
  // Both sends must finish while the dripper is still connected, so a slow peer does not hold up
  // other peers.
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  auto dropped = cut.get_future();
  // The server must close the dripping connection at its deadline, before the 60 rounds run out.
  EXPECT_TRUE(dropped.get()) << "the dripping peer was never cut";
  drip.join();
  ::close(dripper);
}

TEST_F(ChannelTest, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ::chmod(tmp.path().c_str(), 0711);
  std::atomic<int> calls{0};
  auto server = InstanceServer::listen(socket, [&](HandOver, std::function<void()> done) {
    ++calls;
    done();
  });
  ASSERT_TRUE(server);
  ::chmod(socket.c_str(), 0777);
  const pid_t child = ::fork();
  if (child == 0) {
    // The child drops to uid and gid 65534; exit code 2 means the drop failed, and 1 means the
    // hand-over was refused.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    ::_exit(send_hand_over(socket, {"", {"orvanel", "orvanel://x"}, ""}, 1s) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The refused peer never reached the callback, while a peer of the same user still gets through
  // afterwards.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(send_hand_over(socket, {"", {"orvanel"}, ""}, 1s));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orvanel::platform
