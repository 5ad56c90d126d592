#pragma once
// The window shell: GTK 3 + WebKitGTK 4.1. Builds window `main` from the context, serves the pages from the
// asset table under orvanel-app://localhost, injects the page API and runs the bridge, the events and the
// shell's own commands; runs the loop until the window closes.
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "context/application_context.h"
#include "host/dispatcher.h"
#include "shell/bridge.h"

namespace orvanel {

class Shell;

// Opens a URL that passed the open pattern with the desktop's default handler.
using UrlOpener = std::function<Result<void>(const std::string& url)>;

struct ShellComponents {
  // The single-instance check: runs first when the shell is built, before the display is opened, so that a
  // second start hands over and ends (with 0) without needing one.
  std::function<Result<void>()> single_instance;
  CommandDispatcher* dispatcher = nullptr;
  UrlOpener opener;
  // Runs once the window exists and before any command is served; an error ends the start with 101.
  std::function<Result<void>(Shell&)> setup_hook;
  // The current deep links (plugin:deep-link|get_current) for the page's document, numbered as
  // Shell::emit numbers them: a JSON array, or null when there are none.
  std::function<nlohmann::json(std::uint64_t document)> current_links;
  // Lets WebKitWebDriver drive the window (only in builds with ORVANEL_AUTOMATION, only when the driver
  // started the program).
  bool automation = false;
};

class Shell {
 public:
  // Opens the display and prepares the web context. Error: the shell cannot be built (no display, …).
  static Result<std::unique_ptr<Shell>> build(ApplicationContext ctx, ShellComponents components, int& argc,
                                              char**& argv);
  ~Shell();

  // Creates window `main` and its web view, calls the setup hook, runs the loop. An error here ends the
  // start; after a normal close it does not return: the process ends with 0.
  Result<void> run();

  // Adds or replaces the body of a granted shell command (the updater, the deep-link component).
  void add_command(std::string name, PluginCommand body);
  // Sends an event to the pages' listeners. Any thread. The number of the document whose listeners it
  // reached (each new document of the window gets the next); nothing when none listens.
  std::optional<std::uint64_t> emit(const std::string& event, const nlohmann::json& payload);
  // The page side, for commands that answer through a channel. Any thread.
  std::shared_ptr<PageConnection> page();
  // Loads the start page again when the window shows the error page of a web process that kept ending.
  // Main thread.
  void revive_page();

  const ApplicationContext& context() const;
  // Window `main` (a GtkWindow*), null before run().
  void* main_window() const;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True when this process was started by WebKitWebDriver in a build that allows it.
bool automation_requested(int argc, char** argv);
// Drops what would expose the pages to a remote inspector in a program that is not under automation.
void disable_remote_inspection();
// Extra URL patterns for the HTTP scope of a test build (ORVANEL_TEST_HTTP_SCOPE); none in other builds.
std::vector<std::string> test_http_scope();
// A test build's fault of the profile store: "database or disk is full" while the file named by
// ORVANEL_TEST_STORE_FULL exists; empty in other builds or when unset.
std::function<std::optional<std::string>()> test_store_fault();
// A script for the pages of a test build (the test's backend, ORVANEL_TEST_BACKEND_BASE_URL); empty in other
// builds.
std::string test_page_script();

// The release feed of a test build (ORVANEL_TEST_UPDATER_FEED, ORVANEL_TEST_UPDATER_PUBKEY and the authority
// that signed the feed's certificate, ORVANEL_TEST_UPDATER_CA); nullopt in other builds or when unset.
struct TestUpdaterFeed {
  std::string endpoint;
  std::string pubkey;
  std::string ca_file;
};
std::optional<TestUpdaterFeed> test_updater_feed();

}  // namespace orvanel
