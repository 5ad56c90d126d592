#pragma once
// How a store call that may be refused ended, for the service to answer with.

namespace orvanel::backend {

enum class Outcome { ok, not_found, forbidden, conflict, invalid };

template <typename T>
struct Outcomes {
  Outcome outcome = Outcome::ok;
  T value{};
};

}  // namespace orvanel::backend
