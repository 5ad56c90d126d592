#include "platform/open_with.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/temp_dir.h"

namespace orvanel::platform {
namespace {

// Waits for a condition that another process brings about; the limit only keeps a broken build from
// hanging the suite.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The process's state letter from /proc ('Z' for a zombie), or 0 once it is gone.
char process_state(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// A stand-in for xdg-open, first (and only) on PATH: it records its arguments NUL-separated and its pid,
// then stays alive until it is told to go.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(bin());
    const char* old_path = getenv("PATH");
    saved_path_ = old_path ? old_path : "";
    setenv("PATH", bin().c_str(), 1);
    setenv("FAKE_OPEN_LOG", log().c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("FAKE_OPEN_LOG");
  }
  void install_fake() {
    const auto script = bin() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\0' \"$@\" > \"$FAKE_OPEN_LOG.args\"\n"
                             "echo $$ > \"$FAKE_OPEN_LOG.tmp\" && /bin/mv \"$FAKE_OPEN_LOG.tmp\" \"$FAKE_OPEN_LOG\"\n"
                             "exec /bin/sleep 60\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path log() const { return dir_.path() / "opened"; }

  TempDir dir_;
  std::string saved_path_;
};

TEST_F(FakeOpener, PathIsTheOnlyArgumentAndNothingInItIsInterpreted) {
  install_fake();
  const std::string marker = (dir_.path() / "pwned").string();
  const std::vector<std::string> paths{
      "/home/Ada Lovelace/.local/share/Orvanel/data/exports/information_profile.pdf",
      "/tmp/a&b|c^d %PATH% ; echo x > " + marker,
      "/tmp/$(touch " + marker + ")/`touch " + marker + "`/x.csv",
      "/tmp/it's \"quoted\" \\ back/x",
      "/tmp/Zoë/Документы/日本語.pdf",
      "/tmp/line\nbreak/x",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::filesystem::remove(log());
    auto opened = open_with_shell(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;

    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(log()); }));
    const pid_t pid = std::stoi(slurp(log()));
    EXPECT_EQ(slurp(log().string() + ".args"), path + '\0');
    // The call came back while the opener still runs.
    const char state = process_state(pid);
    EXPECT_TRUE(state != 0 && state != 'Z') << state;

    // Once it ends it is reaped: no zombie is left behind.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(eventually([&] { return process_state(pid) == 0; })) << process_state(pid);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(FakeOpener, MissingOpenerIsSaidInWords) {
  // PATH holds only the empty fake folder: no xdg-open anywhere on it.
  auto opened = open_with_shell("/tmp/x.pdf");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message,
            "No program to open files is installed (xdg-open was not found; it comes with xdg-utils)");
}

TEST_F(FakeOpener, OpenerThatCannotRunIsReportedAsTheOsError) {
  install_fake();
  std::filesystem::permissions(bin() / "xdg-open", std::filesystem::perms::owner_read);
  auto opened = open_with_shell("/tmp/x.pdf");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace orvanel::platform
