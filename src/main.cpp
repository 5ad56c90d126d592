// Start-up: the context on its own thread, then the shell, window `main`, the setup hook and the loop.
// Exit 0 when the window closes; 101 with one line on stderr when the start fails.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "common/os_error.h"
#include "context/application_context.h"
#include "host/app_state.h"
#include "host/commands.h"
#include "host/deep_links.h"
#include "host/single_instance.h"
#include "host/updater.h"
#include "platform/open_with.h"
#include "platform/scheme_registration.h"
#include "shell/shell.h"
#include "shell/updater_commands.h"
#include "shell/window_control.h"

namespace {

using namespace orvanel;

[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  _exit(101);
}

// Builds the context on a thread with an 8 MiB stack, as large generated tables may need it.
Result<ApplicationContext> build_context_on_thread() {
  struct Slot {
    Result<ApplicationContext> context = fail("the context thread ended without a context");
  } slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        pthread_setname_np(pthread_self(), "orvanel-context");
        static_cast<Slot*>(p)->context = build_context();
        return nullptr;
      },
      &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail_start("unable to create thread with 8MiB stack: " + os_error_text(rc));
  pthread_join(thread, nullptr);
  return std::move(slot.context);
}

// Set once the shell is built. Hand-overs run on the loop, so they always find it.
Shell* the_shell = nullptr;

ShellSeams seams_of(Shell* shell) {
  return ShellSeams{
      .emit = [shell](std::string_view event, const nlohmann::json& payload) {
        if (shell) shell->emit(std::string(event), payload);
      },
      .focus_main = [shell] {
        if (shell) focus_main_window(*shell);
      },
  };
}

Result<std::filesystem::path> program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program file: " + ec.message());
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // Assembly, before anything runs: the state, the components, the setup hook, the command handler.
  // None of these objects is ever destroyed: the process ends inside the loop.
  static AppState state;
  static std::unique_ptr<CommandDispatcher> dispatcher = make_command_dispatcher(state);
  static std::optional<DeepLinks> links;  // made from the context's schemes
  static std::unique_ptr<SingleInstance> instance;
  const bool automation = automation_requested(argc, argv);

  ShellComponents components;
  // First of all: a later start hands its arguments to the running one and ends, before any display is
  // opened or any data touched.
  components.single_instance = [argc, argv, automation]() -> Result<void> {
    platform::HandOver self = this_start(argc, argv);
    // The driver's flag is not one of the user's arguments.
    if (automation) std::erase(self.args, std::string("--automation"));
    auto claimed = claim_single_instance(self, on_main_loop([](const platform::HandOver& later) {
                                           on_second_instance(*links, later.args, later.working_dir,
                                                              seams_of(the_shell));
                                         }));
    if (!claimed) return std::unexpected(claimed.error());
    if (!*claimed) {
      std::fflush(stdout);
      std::fflush(stderr);
      _exit(0);
    }
    instance = std::move(*claimed);
    links->accept(self.args);
    return {};
  };
  components.dispatcher = dispatcher.get();
  components.opener = [](const std::string& url) { return platform::open_with_shell(url); };
  components.setup_hook = [](Shell& shell) {
    const ApplicationContext& ctx = shell.context();
    return setup_hook(
        *links,
        [&ctx] {
          auto program = program_path();
          if (!program) return Result<void>(std::unexpected(program.error()));
          return platform::register_url_scheme(ctx.components.deep_link_schemes.front(),
                                               ctx.identity.identifier + ".desktop", ctx.identity.product_name,
                                               *program);
        },
        seams_of(&shell));
  };
  components.current_links = [] { return links->current(); };
  components.automation = automation;

  auto context = build_context_on_thread();
  if (!context) fail_start("the generated application context failed during its creation: " + context.error().message);
  links.emplace(context->components.deep_link_schemes);

  UpdaterConfig updater;
  updater.endpoint = context->components.updater.endpoint;
  updater.pubkey = context->components.updater.pubkey;
  updater.current_version = context->identity.version;
  if (auto feed = test_updater_feed()) {
    updater.endpoint = feed->endpoint;
    updater.pubkey = feed->pubkey;
    updater.ca_file = feed->ca_file;
  }

  auto shell = Shell::build(std::move(*context), std::move(components), argc, argv);
  if (!shell) fail_start("error while running the Orvanel shell: " + shell.error().message);
  the_shell = shell->get();

  // After a verified install the program ends as after a close: the window goes, then the process (0).
  for (auto& [name, body] : updater_commands(std::make_shared<UpdaterService>(std::move(updater)), [] {
         post_to_main_loop([] { close_main_window(*the_shell); });
       })) {
    the_shell->add_command(std::move(name), std::move(body));
  }

  auto ran = the_shell->run();
  if (!ran) fail_start("error while setting up the Orvanel shell: " + ran.error().message);
  return 0;
}
