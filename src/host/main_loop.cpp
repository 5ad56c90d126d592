#include "host/main_loop.h"

#include <glib.h>

namespace orvanel {

namespace {

gboolean run_once(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void queue_on_main_loop(std::function<void()> task) {
  // An idle source always waits for the loop; g_main_context_invoke would run the task right here on the
  // main thread, or while no loop owns the context yet.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(task)), drop);
}

void queue_on_main_loop_after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                     new std::function<void()>(std::move(task)), drop);
}

}  // namespace orvanel
