/*
 * Lets one password check run per account at a time and queues later attempts as callbacks. enter
 * either marks the account busy and calls the turn at once, or queues the attempt. The Hold given
 * to a turn calls leave when its last owner lets go; leave hands the account to the best waiting
 * attempt or erases the account's entry. Turns, push-out callbacks and dropped attempts run or are
 * destroyed only after the mutex is released, since a Hold released there would call leave and
 * lock it again.
 */
#include "guess_gate.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace orvanel::backend {
namespace {

// Lower rank first, then earlier arrival; the largest pair is the worst.
auto place(const auto& w) { return std::pair(w.attempt.rank, w.order); }

}  // namespace

bool GuessGate::enter(const std::string& account, Attempt attempt) {
  std::vector<Waiting> dropped;  // let go of after the lock: what they hold may come back here
  std::function<void()> pushed_out;
  Turn now;
  {
    std::lock_guard lock(mutex_);
    Account& a = accounts_[account];
    if (a.busy) {
      auto& waiting = a.waiting;
      if (waiting.size() >= max_waiting_) {
        // Attempts whose clients have gone are cleared first, so they never make a live attempt be
        // refused.
        auto gone = std::ranges::partition(waiting, [](Waiting& w) { return !w.attempt.gone(); });
        std::ranges::move(gone, std::back_inserter(dropped));
        waiting.erase(gone.begin(), gone.end());
      }
      if (waiting.size() >= max_waiting_) {
        auto worst = std::ranges::max_element(waiting, {}, [](const Waiting& w) { return place(w); });
        // A tie refuses the newcomer. With three places holding ranks 0, 1, 1, a newcomer of rank
        // 1 is refused, while one of rank 0 pushes out the later of the two rank-1 attempts.
        if (worst->attempt.rank <= attempt.rank) return false;
        pushed_out = std::move(worst->attempt.pushed_out);
        dropped.push_back(std::move(*worst));
        waiting.erase(worst);
      }
      waiting.push_back({arrivals_++, std::move(attempt)});
    } else {
      a.busy = true;
      now = std::move(attempt.turn);
    }
  }
  if (pushed_out) pushed_out();
  if (now) now(std::make_shared<Hold>(*this, account));
  return true;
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
  std::vector<Waiting> dropped;
  Turn next;
  {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(account);
    if (it == accounts_.end()) return;
    auto& waiting = it->second.waiting;
    while (!next && !waiting.empty()) {
      auto first = std::ranges::min_element(waiting, {}, [](const Waiting& w) { return place(w); });
      Waiting w = std::move(*first);
      waiting.erase(first);
      // A client that has gone costs the account no check and no hold-back.
      if (w.attempt.gone()) dropped.push_back(std::move(w));
      else next = std::move(w.attempt.turn);
    }
    // With nobody left waiting, the entry is erased, so the next enter finds the account free.
    if (!next) {
      accounts_.erase(it);
      return;
    }
  }
  next(std::make_shared<Hold>(*this, account));
}

}  // namespace orvanel::backend
