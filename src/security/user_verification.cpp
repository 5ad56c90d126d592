#include "security/user_verification.h"

namespace orvanel {

namespace {

// No presence-verification service is common to Linux desktops; saying so keeps the pages on their
// password road instead of offering a prompt that never comes.
class UnavailableVerifier final : public UserVerifier {
 public:
  Result<VerifierAvailability> check_availability() override { return VerifierAvailability::device_not_present; }
  std::expected<VerificationResult, Failure> request_verification(std::string_view) override {
    return VerificationResult::device_not_present;
  }
};

}  // namespace

std::shared_ptr<UserVerifier> make_platform_user_verifier() { return std::make_shared<UnavailableVerifier>(); }

bool check_biometric_availability(UserVerifier& verifier) {
  auto availability = verifier.check_availability();
  return availability && *availability == VerifierAvailability::available;
}

Result<bool> authenticate_biometric(UserVerifier& verifier, std::string_view message) {
  auto outcome = verifier.request_verification(message);
  if (!outcome) {
    const auto& failure = outcome.error();
    if (failure.stage == UserVerifier::Failure::Stage::request) {
      return fail("Failed to request biometric verification: " + failure.text);
    }
    return fail("Biometric authentication failed: " + failure.text);
  }
  return *outcome == VerificationResult::verified;
}

}  // namespace orvanel
