#include "guess_gate.h"

#include <algorithm>
#include <iterator>

namespace orvanel::backend {

void GuessGate::enter(const std::string& account, int64_t rank, Turn turn) {
  {
    std::lock_guard lock(mutex_);
    Account& a = accounts_[account];
    if (a.busy) {
      a.waiting.push_back({rank, arrivals_++, std::move(turn)});
      return;
    }
    a.busy = true;
  }
  turn(std::make_shared<Hold>(*this, account));
}

void GuessGate::drop_waiting() {
  std::vector<Waiting> dropped;  // destroyed after the lock is let go: what the turns hold may leave here
  std::lock_guard lock(mutex_);
  for (auto& [account, a] : accounts_) {
    std::ranges::move(a.waiting, std::back_inserter(dropped));
    a.waiting.clear();
  }
}

void GuessGate::leave(const std::string& account) {
  Turn next;
  {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(account);
    if (it == accounts_.end()) return;
    auto& waiting = it->second.waiting;
    if (waiting.empty()) {
      accounts_.erase(it);
      return;
    }
    auto first = std::ranges::min_element(waiting, {}, [](const Waiting& w) { return std::pair(w.rank, w.order); });
    next = std::move(first->turn);
    waiting.erase(first);
  }
  next(std::make_shared<Hold>(*this, account));
}

}  // namespace orvanel::backend
