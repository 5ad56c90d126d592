// Argon2id at the service's default limits: the cost of one login or registration.
#include <benchmark/benchmark.h>

#include "crypto.h"

using namespace orvanel::backend;

static void BM_HashPassword(benchmark::State& state) {
  init_crypto();
  HashLimits limits;
  limits.concurrency = 1;
  PasswordHasher hasher(limits);
  for (auto _ : state) benchmark::DoNotOptimize(hasher.hash("correct horse battery staple"));
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

static void BM_VerifyPassword(benchmark::State& state) {
  init_crypto();
  HashLimits limits;
  PasswordHasher hasher(limits);
  auto stored = hasher.hash("correct horse battery staple");
  for (auto _ : state) benchmark::DoNotOptimize(hasher.verify("correct horse battery staple", stored));
}
BENCHMARK(BM_VerifyPassword)->Unit(benchmark::kMillisecond);
