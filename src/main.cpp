// Start-up: the context on its own thread, then one Program that owns the state, the services, the links,
// the single instance and the shell, built in that order, and runs window `main` until it closes.
// Exit 0 when the window closes; 101 with one line on stderr when the start fails.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/os_error.h"
#include "context/application_context.h"
#include "host/app_state.h"
#include "host/commands.h"
#include "host/deep_links.h"
#include "host/main_loop.h"
#include "host/single_instance.h"
#include "paths/app_paths.h"
#include "platform/open_with.h"
#include "platform/program_file.h"
#include "platform/scheme_registration.h"
#include "shell/shell.h"
#include "shell/updater.h"
#include "shell/updater_commands.h"
#include "shell/window_control.h"
#include "storage/leftovers.h"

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

UpdaterConfig updater_config(const ApplicationContext& context) {
  UpdaterConfig updater;
  updater.endpoint = context.components.updater.endpoint;
  updater.pubkey = context.components.updater.pubkey;
  updater.current_version = context.identity.version;
  if (auto feed = test_updater_feed()) {
    updater.endpoint = feed->endpoint;
    updater.pubkey = feed->pubkey;
    updater.ca_file = feed->ca_file;
  }
  return updater;
}

CommandServices command_services() {
  CommandServices services;
  services.store_fault = test_store_fault();
  return services;
}

// The running program. The callbacks it hands out capture the Program itself; they run on the main loop,
// after the constructor has finished, so every member they use is there.
class Program {
 public:
  Program(ApplicationContext context, int& argc, char**& argv)
      : automation_(automation_requested(argc, argv)),
        dispatcher_(make_command_dispatcher(state_, command_services())),
        links_(context.components.deep_link_schemes),
        updater_(std::make_shared<UpdaterService>(updater_config(context))),
        shell_(build_shell(std::move(context), argc, argv)) {
    // After a verified install the program ends as after a close: the window goes, then the process (0).
    for (auto& [name, body] : updater_commands(updater_, [this] { queue_on_main_loop([this] { close_main_window(*shell_); }); })) {
      shell_->add_command(std::move(name), std::move(body));
    }
  }

  [[noreturn]] void run() {
    auto ran = shell_->run();
    if (!ran) fail_start("error while setting up the Orvanel shell: " + ran.error().message);
    _exit(0);
  }

 private:
  std::unique_ptr<Shell> build_shell(ApplicationContext context, int& argc, char**& argv) {
    ShellComponents components;
    components.single_instance = [this, argc, argv] { return claim_instance(argc, argv); };
    components.dispatcher = dispatcher_.get();
    components.opener = [](const std::string& url) { return platform::open_with_shell(url); };
    components.setup_hook = [this](Shell& shell) { return set_up(shell); };
    components.current_links = [this](std::uint64_t document) { return links_.current_for(document); };
    components.automation = automation_;
    auto shell = Shell::build(std::move(context), std::move(components), argc, argv);
    if (!shell) fail_start("error while running the Orvanel shell: " + shell.error().message);
    return std::move(*shell);
  }

  // First of all: a later start hands its arguments to the running one and ends, before any display is
  // opened or any data touched.
  Result<void> claim_instance(int argc, char** argv) {
    platform::HandOver self = this_start(argc, argv);
    // The driver's flag is not one of the user's arguments.
    if (automation_) std::erase(self.args, std::string("--automation"));
    auto claimed = claim_single_instance(self, on_main_loop([this](const platform::HandOver& later) {
                                           // A later start is how the person asks for the window back.
                                           shell_->revive_page();
                                           on_second_instance(links_, later.args, later.working_dir,
                                                              seams(later.activation_token));
                                         }));
    if (!claimed) return std::unexpected(claimed.error());
    if (!*claimed) {
      std::fflush(stdout);
      std::fflush(stderr);
      _exit(0);
    }
    instance_ = std::move(*claimed);
    state_.holds_instance_lock = true;
    links_.accept(self.args);
    return {};
  }

  Result<void> set_up(Shell& shell) {
    const ApplicationContext& ctx = shell.context();
    const auto register_scheme = [&ctx]() -> Result<void> {
      auto program = platform::running_program_file();
      if (!program) return std::unexpected(program.error());
      return platform::register_url_scheme(ctx.components.deep_link_schemes.front(),
                                           ctx.identity.identifier + ".desktop", ctx.identity.product_name,
                                           *program, platform::AppIcons{ctx.identity.identifier, ctx.desktop_icons});
    };
    // What a kill left of interrupted writes goes while this start holds the instance lock and before the
    // page can begin writes of its own: first in the commands' ordered queue, off the main thread, since
    // reading the file list may wait for the credential store (its unlock prompt, a daemon that hangs).
    dispatcher_->run_in_order([] {
      if (auto paths = resolve_app_paths()) (void)sweep_leftovers(*paths);
    });
    return setup_hook(links_, register_scheme, seams(""));
  }

  ShellSeams seams(std::string activation_token) {
    return ShellSeams{
        .emit = [this](std::string_view event, const nlohmann::json& payload) {
          return shell_->emit(std::string(event), payload);
        },
        .focus_main = [this, token = std::move(activation_token)] { focus_main_window(*shell_, token); },
        .later = queue_on_main_loop_after,
    };
  }

  // In start-up order.
  const bool automation_;
  AppState state_;
  std::unique_ptr<CommandDispatcher> dispatcher_;  // its worker threads start with the first worker command
  DeepLinks links_;
  std::shared_ptr<UpdaterService> updater_;
  std::unique_ptr<SingleInstance> instance_;  // set by the shell's first step
  std::unique_ptr<Shell> shell_;
};

}  // namespace

int main(int argc, char** argv) {
  auto context = build_context_on_thread();
  if (!context) fail_start("the generated application context failed during its creation: " + context.error().message);
  // Never destroyed: the process ends inside the loop.
  static Program program(std::move(*context), argc, argv);
  program.run();
}
