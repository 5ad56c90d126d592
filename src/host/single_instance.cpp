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

platform::InstanceServer::Handler on_main_loop(std::function<void(const platform::HandOver&)> on_main) {
  auto shared = std::make_shared<std::function<void(const platform::HandOver&)>>(std::move(on_main));
  return [shared](platform::HandOver hand_over, std::function<void()> done) {
    struct Job {
      std::shared_ptr<std::function<void(const platform::HandOver&)>> run;
      platform::HandOver hand_over;
      std::function<void()> done;
    };
    // An idle source always waits for the loop; g_main_context_invoke would run it right here while no
    // loop owns the context yet.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          // A failing callback must not take the loop down; the later start is answered all the same.
          try {
            (*job->run)(job->hand_over);
          } catch (...) {
          }
          job->done();
          return G_SOURCE_REMOVE;
        },
        new Job{shared, std::move(hand_over), std::move(done)}, [](gpointer data) { delete static_cast<Job*>(data); });
  };
}

}  // namespace orvanel
