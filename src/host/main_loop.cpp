#include "host/main_loop.h"

#include <glib.h>

namespace orvanel {

void queue_on_main_loop(std::function<void()> task) {
  // An idle source always waits for the loop; g_main_context_invoke would run the task right here on the
  // main thread, or while no loop owns the context yet.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace orvanel
