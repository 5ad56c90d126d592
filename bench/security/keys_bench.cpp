// The key paths that every section command and every database connection pass through: a filled key cell,
// a copy of the loaded signing pair, and (once per process) deriving the pair from its seed.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "keychain/memory_store.h"
#include "security/keys.h"
#include "security/signing_key.h"

namespace orvanel {
namespace {

void BM_FilledKeyCell(benchmark::State& state) {
  keychain::MemoryStore store;
  // The creation lock goes to a throw-away folder, never the real home's.
  char pattern[] = "/tmp/orvanel-bench.XXXXXX";
  setenv("XDG_DATA_HOME", mkdtemp(pattern), 1);
  KeyCell cell("device_key");
  (void)cell.get(store);
  for (auto _ : state) benchmark::DoNotOptimize(cell.get(store));
  std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_FilledKeyCell);

// The floor of the filled cell: copying the key it hands out, with nothing around it.
void BM_CopyOfKey(benchmark::State& state) {
  Key32 key;
  random_bytes(key.span());
  for (auto _ : state) {
    Key32 copy = key;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyOfKey);

void BM_KeypairFromSeed(benchmark::State& state) {
  Key32 seed;
  random_bytes(seed.span());
  for (auto _ : state) benchmark::DoNotOptimize(signing_keypair_from_seed(seed));
}
BENCHMARK(BM_KeypairFromSeed);

void BM_CopyOfLoadedPair(benchmark::State& state) {
  char pattern[] = "/tmp/orvanel-bench.XXXXXX";
  const AppPaths paths = app_paths_for(mkdtemp(pattern));
  (void)ensure_app_dirs(paths);
  Key32 device;
  random_bytes(device.span());
  DeviceKeySource source = [&] { return Result<Key32>(device); };
  setenv("XDG_DATA_HOME", pattern, 1);
  if (!ensure_signing_keypair(paths, source) || !load_private_signing_key(paths, source)) {
    state.SkipWithError("no key pair");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(get_private_signing_key());
  std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_CopyOfLoadedPair);

}  // namespace
}  // namespace orvanel
