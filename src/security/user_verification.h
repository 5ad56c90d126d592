#pragma once
// Asking the desktop to verify that the user is present (a fingerprint, a face, a device PIN). The commands
// answer true or false; only a failure to ask or to wait is an error.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orvanel {

// What the platform says about verifying this user, in the values the pages were built against.
enum class VerifierAvailability {
  available = 0,
  device_not_present = 1,
  not_configured_for_user = 2,
  disabled_by_policy = 3,
  device_busy = 4,
};

enum class VerificationResult {
  verified = 0,
  device_not_present = 1,
  not_configured_for_user = 2,
  disabled_by_policy = 3,
  device_busy = 4,
  retries_exhausted = 5,
  canceled = 6,
};

// A platform's verifier. `check_availability` and `request_verification` may block (the latter until the
// user has answered, with no time-out); they are called from any thread.
class UserVerifier {
 public:
  // Where a failed request went wrong: starting the request, or waiting for its outcome.
  struct Failure {
    enum class Stage { request, wait } stage;
    std::string text;
  };

  virtual ~UserVerifier() = default;
  virtual Result<VerifierAvailability> check_availability() = 0;
  virtual std::expected<VerificationResult, Failure> request_verification(std::string_view message) = 0;
};

// The verifier of this desktop. Linux has no common service for it, so this one reports "not available".
std::shared_ptr<UserVerifier> make_platform_user_verifier();

// The two commands' bodies. `check_biometric_availability` never fails: every failure is false.
bool check_biometric_availability(UserVerifier& verifier);
// Errors: "Failed to request biometric verification: " + text, "Biometric authentication failed: " + text.
Result<bool> authenticate_biometric(UserVerifier& verifier, std::string_view message);

}  // namespace orvanel
