#pragma once
// What each part of the store holds: the database it works in and the clock its rows are stamped with.
#include <cstdint>
#include <utility>

#include "clock.h"
#include "db.h"

namespace orvanel::backend {

class StorePart {
 protected:
  StorePart(Database& db, Clock clock) : db_(db), clock_(std::move(clock)) {}
  int64_t now() const { return now_micros(clock_); }

  Database& db_;
  Clock clock_;
};

}  // namespace orvanel::backend
