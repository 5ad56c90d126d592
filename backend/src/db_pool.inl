#pragma once
#include <condition_variable>
#include <mutex>

namespace orvanel::backend {

template <typename C>
typename Pool<C>::Lease Pool<C>::take() {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, wait_, [&] { return !idle_.empty() || open_ < limit_; }))
    throw DbError::unreachable("no database connection became free");
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(c));
  }
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, factory_());
  } catch (...) {
    forget();
    throw;
  }
}

template <typename C>
void Pool<C>::give_back(std::unique_ptr<C> c) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
  }
  cv_.notify_one();
}

template <typename C>
void Pool<C>::forget() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  cv_.notify_one();
}

}  // namespace orvanel::backend
