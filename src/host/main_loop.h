#pragma once
// The one way onto the main thread: work from a worker, the hand-over thread or the main thread itself.
#include <chrono>
#include <functional>

namespace orvanel {

// Queues `task` on the default GLib main context; it runs on the loop's next turn, never inside this call,
// also when called on the main thread or before the loop runs. A task that throws is dropped.
void queue_on_main_loop(std::function<void()> task);

// Queues `task` on the default GLib main context to run once `delay` has passed.
void queue_on_main_loop_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace orvanel
