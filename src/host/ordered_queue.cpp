/*
 * Runs posted tasks one at a time, in posting order, on a detached thread that lives only while
 * the deque holds work. The deque, the running flag and the barrier count sit in a shared `State`,
 * and each thread holds its own reference to it. `post` starts a thread only when none is
 * draining. `drain` pops a task only after it has run, so `busy` and `behind_barrier` stay true
 * while it runs.
 */
#include "host/ordered_queue.h"

#include <thread>
#include <utility>

namespace orvanel {

OrderedQueue::OrderedQueue() : state_(std::make_shared<State>()) {}

void OrderedQueue::post(std::function<void()> task, bool barrier) {
  std::lock_guard lock(state_->mutex);
  state_->tasks.emplace_back(std::move(task), barrier);
  if (barrier) ++state_->barriers;
  if (state_->running) return;
  state_->running = true;
  try {
    std::thread([state = state_] { drain(state); }).detach();
  } catch (...) {
    // If the thread cannot start, the task just added and its barrier count are taken back and the
    // exception is rethrown, so the queue is as it was before the call.
    state_->running = false;
    state_->tasks.pop_back();
    if (barrier) --state_->barriers;
    throw;
  }
}

void OrderedQueue::drain(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (!state->tasks.empty()) {
    auto [task, barrier] = std::move(state->tasks.front());
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task answers its own failures; nothing may end the queue's thread.
    }
    task = nullptr;  // what it holds goes before the next task runs
    lock.lock();
    // The task is popped under the lock only now, after it ran, so a barrier counts until it has
    // finished.
    state->tasks.pop_front();
    if (barrier) --state->barriers;
  }
  state->running = false;
  state->idle.notify_all();
}

bool OrderedQueue::busy() const {
  std::lock_guard lock(state_->mutex);
  return !state_->tasks.empty();
}

bool OrderedQueue::behind_barrier() const {
  std::lock_guard lock(state_->mutex);
  return state_->barriers > 0;
}

void OrderedQueue::wait_idle() const {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return !state_->running; });
}

}  // namespace orvanel
