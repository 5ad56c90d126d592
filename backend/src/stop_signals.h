#pragma once
// SIGINT and SIGTERM taken by one waiting thread instead of a handler, so that stopping may lock and join
// like any other code. Call before any thread starts, so every thread inherits the mask.
#include <pthread.h>

#include <csignal>

namespace orvanel::backend {

inline sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return stop_signals;
}

}  // namespace orvanel::backend
