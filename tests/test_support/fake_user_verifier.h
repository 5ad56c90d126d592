#pragma once
// A scripted user verifier: answers what the test says, counts its calls and, when told to, holds each
// verification until the test releases it (a user who has not answered yet).
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "security/user_verification.h"

namespace orvanel {

class FakeUserVerifier : public UserVerifier {
 public:
  Result<VerifierAvailability> availability = VerifierAvailability::available;
  std::expected<VerificationResult, Failure> outcome = VerificationResult::verified;
  bool throw_on_check = false;
  bool throw_on_request = false;

  // Verifications wait until release() while held.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until `n` verifications are waiting.
  void wait_for_waiting(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  std::string last_message() {
    std::lock_guard lock(mutex_);
    return last_message_;
  }

  Result<VerifierAvailability> check_availability() override {
    if (throw_on_check) throw std::runtime_error("verifier exploded");
    return availability;
  }

  std::expected<VerificationResult, Failure> request_verification(std::string_view message) override {
    if (throw_on_request) throw std::runtime_error("prompt exploded");
    std::unique_lock lock(mutex_);
    last_message_ = message;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --waiting_;
    return outcome;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0;
  std::string last_message_;
};

}  // namespace orvanel
