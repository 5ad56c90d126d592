#pragma once
// Password checks against one account, one at a time. An attempt that waits holds no thread. When the account
// comes free, the waiting attempt of the lowest rank goes first (then the one that came first); an attempt
// whose client has gone is dropped. Only a few wait at once: a better-ranked newcomer pushes out the worst,
// any other is refused, so that a stranger's many guesses never queue ahead of the owner.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvanel::backend {

class GuessGate {
 public:
  // The account's turn: held for as long as one check and its held-back answer take.
  class Hold {
   public:
    Hold(GuessGate& gate, std::string account) : gate_(gate), account_(std::move(account)) {}
    ~Hold() { gate_.leave(account_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    GuessGate& gate_;
    std::string account_;
  };
  using Turn = std::function<void(std::shared_ptr<Hold>)>;

  struct Attempt {
    int64_t rank;
    std::function<bool()> gone;         // whether its client has gone away
    Turn turn;                          // called when it is the account's turn
    std::function<void()> pushed_out;   // called instead when a better-ranked attempt takes its place
  };

  explicit GuessGate(size_t max_waiting) : max_waiting_(max_waiting) {}

  // Calls the turn now, or later on the thread that lets go of the account's current hold. False, at once,
  // when the account's waiting attempts are as many as allowed and none ranks below this one.
  bool enter(const std::string& account, Attempt attempt);
  // Drops the attempts still waiting, and what their turns hold, when the service stops.
  void drop_waiting();

 private:
  struct Waiting {
    uint64_t order;
    Attempt attempt;
  };
  struct Account {
    bool busy = false;
    std::vector<Waiting> waiting;
  };
  void leave(const std::string& account);

  size_t max_waiting_;
  std::mutex mutex_;
  std::unordered_map<std::string, Account> accounts_;
  uint64_t arrivals_ = 0;
};

}  // namespace orvanel::backend
