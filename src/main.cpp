// Start-up: the context on its own thread, then the shell, window `main`, the setup hook and the loop.
// Exit 0 when the window closes; 101 with one line on stderr when the start fails.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "common/os_error.h"
#include "context/application_context.h"
#include "host/app_state.h"
#include "host/commands.h"
#include "platform/open_with.h"
#include "shell/shell.h"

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

}  // namespace

int main(int argc, char** argv) {
  // Assembly, before anything runs: the state, the components, the setup hook, the command handler. The
  // single-instance check and the deep-link component come with their own change (ShellComponents seams).
  // None of these objects is ever destroyed: the process ends inside the loop.
  static AppState state;
  static std::unique_ptr<CommandDispatcher> dispatcher = make_command_dispatcher(state);
  ShellComponents components;
  components.dispatcher = dispatcher.get();
  components.opener = [](const std::string& url) { return platform::open_with_shell(url); };
  components.automation = automation_requested(argc, argv);

  auto context = build_context_on_thread();
  if (!context) fail_start("the generated application context failed during its creation: " + context.error().message);

  auto shell = Shell::build(std::move(*context), std::move(components), argc, argv);
  if (!shell) fail_start("error while running the Orvanel shell: " + shell.error().message);

  auto ran = (*shell)->run();
  if (!ran) fail_start("error while setting up the Orvanel shell: " + ran.error().message);
  return 0;
}
