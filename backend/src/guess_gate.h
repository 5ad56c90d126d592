#pragma once
// Password checks against one account, one at a time. An attempt that waits holds no thread. When the account
// comes free, the waiting attempt of the lowest rank goes first (then the one that came first).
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

  // Calls `turn` now, or later on the thread that lets go of the account's current hold.
  void enter(const std::string& account, int64_t rank, Turn turn);
  // Drops the attempts still waiting, and what their turns hold, when the service stops.
  void drop_waiting();

 private:
  struct Waiting {
    int64_t rank;
    uint64_t order;
    Turn turn;
  };
  struct Account {
    bool busy = false;
    std::vector<Waiting> waiting;
  };
  void leave(const std::string& account);

  std::mutex mutex_;
  std::unordered_map<std::string, Account> accounts_;
  uint64_t arrivals_ = 0;
};

}  // namespace orvanel::backend
