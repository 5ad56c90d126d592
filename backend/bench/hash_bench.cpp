// Argon2id at the service's default limits: the cost of one login or registration, on the hashing thread.
#include <benchmark/benchmark.h>

#include <future>

#include "crypto.h"

using namespace orvanel::backend;

namespace {

Password sample() { return std::make_shared<PasswordText>("correct horse battery staple"); }

std::string hash_now(PasswordHasher& hasher) {
  std::promise<std::string> done;
  if (!hasher.hash({"bench"}, sample(), [&](std::string h) { done.set_value(std::move(h)); })) return "";
  return done.get_future().get();
}

bool verify_now(PasswordHasher& hasher, const std::string& stored) {
  std::promise<bool> done;
  if (!hasher.verify({"bench"}, sample(), stored, [&](bool ok) { done.set_value(ok); })) return false;
  return done.get_future().get();
}

}  // namespace

static void BM_HashPassword(benchmark::State& state) {
  init_crypto();
  HashLimits limits;
  limits.concurrency = 1;
  PasswordHasher hasher(limits);
  for (auto _ : state) benchmark::DoNotOptimize(hash_now(hasher));
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

static void BM_VerifyPassword(benchmark::State& state) {
  init_crypto();
  HashLimits limits;
  PasswordHasher hasher(limits);
  std::string stored = hash_now(hasher);
  for (auto _ : state) benchmark::DoNotOptimize(verify_now(hasher, stored));
}
BENCHMARK(BM_VerifyPassword)->Unit(benchmark::kMillisecond);
