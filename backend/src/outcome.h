#pragma once
// How a store call that may be refused ended, for the service to answer with.

namespace orvanel::backend {

// `gone`: what the call needs is no longer kept. `limited`: a bound on what one account may have pending is
// reached.
enum class Outcome { ok, not_found, forbidden, conflict, invalid, gone, limited };

template <typename T>
struct Outcomes {
  Outcome outcome = Outcome::ok;
  T value{};
};

}  // namespace orvanel::backend
