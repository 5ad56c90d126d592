/*
 * These tests cover the single-instance claim. The first start takes a lock file under the data
 * folder and listens under the runtime folder. A later start hands its working folder and
 * arguments to the first one and comes back with no instance of its own. If it finds the lock but
 * cannot reach the listener, it fails. A runtime folder that other users can open ends the start.
 * on_main_loop defers each hand-over to the GLib main loop and answers it only after the callback.
 */
#include "host/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <glib.h>

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScopedEnv::set("HOME", tmp.path().c_str());
    ScopedEnv::set("XDG_DATA_HOME", (tmp.path() / "data").c_str());
    // Every start in these tests resolves its lock and its listening place from these variables,
    // so nothing touches the real home folder.
    ScopedEnv::set("XDG_RUNTIME_DIR", (tmp.path() / "run-a").c_str());
    std::filesystem::create_directories(tmp.path() / "run-a");
    // run-b is made ahead of time so that a later start can be moved to a runtime folder where no
    // instance listens.
    std::filesystem::create_directories(tmp.path() / "run-b");
  }
  ScopedEnv env;
  TempDir tmp;
};

TEST_F(SingleInstanceTest, LaterStartHandsOverOrFailsButNeverRunsAsSecondInstance) {
  std::vector<platform::HandOver> received;
  auto first = claim_single_instance({"/", {"orvanel"}, ""}, [&](platform::HandOver h, std::function<void()> done) {
    received.push_back(h);
    done();
  });
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_NE(*first, nullptr);
  struct stat st{};
  ASSERT_EQ(::stat((tmp.path() / "data/com.orvanel.app/instance.lock").c_str(), &st), 0);
  // The lock file is readable and writable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A success holding nullptr means the start was handed over and must not run. By the time it
  // returns, the first instance's callback has already received the arguments.
  auto later = claim_single_instance({"/work", {"orvanel", "orvanel://x"}, ""}, {}, 1s);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(*later, nullptr);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"orvanel", "orvanel://x"}));

  // Another runtime folder, the same data: the lock still says who runs; the hand-over cannot arrive.
  ScopedEnv::set("XDG_RUNTIME_DIR", (tmp.path() / "run-b").c_str());
  // The lock under the shared data folder still shows a running instance, but nothing listens
  // under run-b. After the 200ms wait the start fails instead of running as a second instance.
  auto stranded = claim_single_instance({"/", {"orvanel"}, ""}, {}, 200ms);
  ASSERT_FALSE(stranded);
  EXPECT_TRUE(stranded.error().message.starts_with("single instance: cannot reach the running instance"))
      << stranded.error().message;
}

TEST_F(SingleInstanceTest, RefusedRuntimeFolderEndsTheStart) {
  std::filesystem::create_directories(tmp.path() / "run-a/com.orvanel.app");
  ::chmod((tmp.path() / "run-a/com.orvanel.app").c_str(), 0777);
  auto first = claim_single_instance({"/", {"orvanel"}, ""}, {});
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().message.ends_with("is not a private folder of this user")) << first.error().message;
}

TEST(OnMainLoop, HandOversWaitForTheLoopAndAreAnsweredAfterTheCallback) {
  std::atomic<int> ran{0};
  std::atomic<bool> answered{false};
  auto handler = on_main_loop([&](const platform::HandOver& h) {
    EXPECT_EQ(h.args, std::vector<std::string>{"x"});
    EXPECT_FALSE(answered);
    ++ran;
  });
  std::thread accept_thread([&] { handler({"", {"x"}, ""}, [&] { answered = true; }); });
  accept_thread.join();
  // The pause gives a wrongly inline callback time to show itself before the count is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ran, 0);  // no loop has run yet
  // Iterating the default context without blocking until nothing more is dispatched runs the
  // posted hand-over. Only then are the callback and, after it, the answer seen.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace orvanel
