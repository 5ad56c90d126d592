/*
 * Decides at start-up whether this process becomes the running instance or hands its start over to
 * the one already running. `claim_single_instance` tries the instance lock. Holding it, the
 * process listens on the socket; otherwise it sends the `HandOver` that `this_start` built and
 * returns null. `on_main_loop` wraps a callback so that hand-overs reaching the server run on the
 * main loop, and the sender is answered afterwards.
 */
#include "host/single_instance.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/main_loop.h"
#include "platform/folders.h"

namespace orvanel {

Result<std::unique_ptr<SingleInstance>> claim_single_instance(const platform::HandOver& self,
                                                              platform::InstanceServer::Handler handler,
                                                              std::chrono::milliseconds patience) {
  auto identifier_dir = platform::app_identifier_dir();
  if (!identifier_dir) return std::unexpected(identifier_dir.error());
  auto lock = platform::try_instance_lock(*identifier_dir / platform::kInstanceLockFile);
  if (!lock) return std::unexpected(lock.error());
  auto socket = platform::instance_socket_path();
  if (!socket) return fail("single instance: ", socket.error());
  const auto& socket_path = *socket;
  // The attempt succeeded but holds no lock, so another process has it.
  if (!lock->has_value()) {
    if (auto sent = platform::send_hand_over(socket_path, self, patience); !sent) {
      return fail("single instance: ", sent.error());
    }
    return std::unique_ptr<SingleInstance>();
  }
  auto server = platform::InstanceServer::listen(socket_path, std::move(handler));
  if (!server) return fail("single instance: ", server.error());
  return std::make_unique<SingleInstance>(SingleInstance{std::move(**lock), std::move(*server)});
}

platform::HandOver this_start(int argc, char** argv) {
  platform::HandOver self;
  std::error_code unreadable;
  // An unreadable working directory leaves `working_dir` unset instead of failing the start.
  if (auto cwd = std::filesystem::current_path(unreadable); !unreadable) self.working_dir = cwd.string();
  for (int i = 0; i < argc; ++i) self.args.emplace_back(argv[i]);
  // The first of these variables that is set and non-empty wins, with XDG_ACTIVATION_TOKEN checked
  // before DESKTOP_STARTUP_ID.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(name);
    if (token && *token) {
      self.activation_token = token;
      break;
    }
  }
  return self;
}

platform::InstanceServer::Handler on_main_loop(std::function<void(const platform::HandOver&)> on_main) {
  auto shared = std::make_shared<std::function<void(const platform::HandOver&)>>(std::move(on_main));
  return [shared](platform::HandOver hand_over, std::function<void()> done) {
    // The later start is answered after the callback, also when it failed.
    queue_on_main_loop([shared, hand_over = std::move(hand_over), done = std::move(done)] {
      // The destructor calls `done` whether the callback returns or throws, so the later start is
      // answered in both cases.
      struct Answer {
        const std::function<void()>& done;
        ~Answer() { done(); }
      } answer{done};
      (*shared)(hand_over);
    });
  };
}

}  // namespace orvanel
