#pragma once
// A fixed set of worker threads with one queue, started by the first task. The threads are detached and
// never joined: the process may end while one of them is blocked in a transfer (closing the window ends the
// program at once).
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvanel {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) : threads_(threads), state_(std::make_shared<State>()) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task) {
    std::call_once(started_, [this] { start(); });
    {
      std::lock_guard lock(state_->mutex);
      state_->tasks.push_back(std::move(task));
    }
    state_->ready.notify_one();
  }

 private:
  void start() {
    for (unsigned i = 0; i < threads_; ++i) {
      std::thread([state = state_] {
        for (;;) {
          std::function<void()> task;
          {
            std::unique_lock lock(state->mutex);
            state->ready.wait(lock, [&] { return !state->tasks.empty(); });
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
          }
          task();
        }
      }).detach();
    }
  }

  // Shared with the threads, so that it outlives the pool object.
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
  };
  unsigned threads_;
  std::once_flag started_;
  std::shared_ptr<State> state_;
};

}  // namespace orvanel
