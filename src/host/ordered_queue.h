#pragma once
// Tasks run one at a time, in the order they were posted, on a thread that exists only while there is work:
// the road of the main-thread commands while running them on the main thread could wait for the credential
// store. Never joined: the process may end while a task waits for a keyring that does not answer.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvanel {

class OrderedQueue {
 public:
  OrderedQueue();
  // A barrier is a task that every later task waits for, of whatever kind (see `behind_barrier`).
  void post(std::function<void()> task, bool barrier = false);
  // Tasks posted and not yet finished.
  bool busy() const;
  // A barrier is posted and not yet finished.
  bool behind_barrier() const;
  // Waits until every task posted has finished.
  void wait_idle() const;

 private:
  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::deque<std::pair<std::function<void()>, bool>> tasks;
    bool running = false;  // a thread drains `tasks`
    size_t barriers = 0;   // barriers posted and not yet finished
  };
  static void drain(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace orvanel
