#include "host/single_instance.h"

#include <unistd.h>

#include <cstdlib>

#include <glib.h>

#include "platform/folders.h"

namespace orvanel {

Result<std::unique_ptr<SingleInstance>> claim_single_instance(const platform::HandOver& self,
                                                              platform::InstanceServer::Handler handler,
                                                              std::chrono::milliseconds patience) {
  auto identifier_dir = platform::app_identifier_dir();
  if (!identifier_dir) return std::unexpected(identifier_dir.error());
  auto lock = platform::try_instance_lock(*identifier_dir / "instance.lock");
  if (!lock) return std::unexpected(lock.error());
  auto runtime = platform::instance_runtime_dir();
  if (!runtime) return fail("single instance: ", runtime.error());
  const auto socket_path = *runtime / "instance.sock";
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
  if (char* cwd = ::getcwd(nullptr, 0)) {
    self.working_dir = cwd;
    std::free(cwd);
  }
  for (int i = 0; i < argc; ++i) self.args.emplace_back(argv[i]);
  return self;
}

void post_to_main_loop(std::function<void()> task) {
  // An idle source always waits for the loop; g_main_context_invoke would run the task right here while no
  // loop owns the context yet.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // A failing task must not take the loop down.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

platform::InstanceServer::Handler on_main_loop(std::function<void(const platform::HandOver&)> on_main) {
  auto shared = std::make_shared<std::function<void(const platform::HandOver&)>>(std::move(on_main));
  return [shared](platform::HandOver hand_over, std::function<void()> done) {
    // The later start is answered after the callback, also when it failed.
    post_to_main_loop([shared, hand_over = std::move(hand_over), done = std::move(done)] {
      struct Answer {
        const std::function<void()>& done;
        ~Answer() { done(); }
      } answer{done};
      (*shared)(hand_over);
    });
  };
}

}  // namespace orvanel
