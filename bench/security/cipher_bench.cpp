// Our sealing and opening next to a bare EVP loop over the same buffers: the helpers' own cost (nonce,
// result allocation, chunking) is the difference.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <map>
#include <memory>

#include "security/cipher.h"

namespace orvanel {
namespace {

struct Buffers {
  explicit Buffers(size_t size) : plain(size), sealed_out(size + kTagSize), opened_out(size) {
    random_bytes(plain);
    random_bytes(key.span());
    sealed = aes_gcm_encrypt(plain, key).value();
  }
  Key32 key;
  Bytes plain;
  Sealed sealed;
  Bytes sealed_out, opened_out;  // the bare loop's preallocated outputs
};

Buffers& buffers(size_t size) {
  static std::map<size_t, std::unique_ptr<Buffers>> cache;
  auto& slot = cache[size];
  if (!slot) slot = std::make_unique<Buffers>(size);
  return *slot;
}

void BM_Seal_Helper(benchmark::State& state) {
  auto& b = buffers(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto sealed = aes_gcm_encrypt(b.plain, b.key);
    benchmark::DoNotOptimize(sealed->ciphertext.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Open_Helper(benchmark::State& state) {
  auto& b = buffers(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto opened = aes_gcm_decrypt(b.sealed.ciphertext, b.key, b.sealed.nonce);
    benchmark::DoNotOptimize(opened->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The textbook EVP sequence, one call for the whole buffer, a fresh nonce per seal as every seal needs.
void bare_seal(const Buffers& b, uint8_t* out) {
  const int size = static_cast<int>(b.plain.size());
  Nonce nonce;
  RAND_bytes(nonce.data(), kNonceSize);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, b.key.data(), nonce.data());
  EVP_EncryptUpdate(ctx, out, &len, b.plain.data(), size);
  EVP_EncryptFinal_ex(ctx, out + size, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + size);
  EVP_CIPHER_CTX_free(ctx);
}

bool bare_open(const Buffers& b, uint8_t* out) {
  const int size = static_cast<int>(b.plain.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, b.key.data(), b.sealed.nonce.data());
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize, const_cast<uint8_t*>(b.sealed.ciphertext.data()) + size);
  EVP_DecryptUpdate(ctx, out, &len, b.sealed.ciphertext.data(), size);
  const bool ok = EVP_DecryptFinal_ex(ctx, out + size, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// Into buffers allocated once, outside the loop.
void BM_Seal_BareEvp(benchmark::State& state) {
  auto& b = buffers(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    bare_seal(b, b.sealed_out.data());
    benchmark::DoNotOptimize(b.sealed_out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Open_BareEvp(benchmark::State& state) {
  auto& b = buffers(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    if (!bare_open(b, b.opened_out.data())) state.SkipWithError("tag mismatch");
    benchmark::DoNotOptimize(b.opened_out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Into a new vector per call, as a value-returning API must: separates the cost of fresh memory from the
// helpers' own.
void BM_Seal_BareEvpNewOutput(benchmark::State& state) {
  auto& b = buffers(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Bytes out(b.plain.size() + kTagSize);
    bare_seal(b, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Open_BareEvpNewOutput(benchmark::State& state) {
  auto& b = buffers(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Bytes out(b.plain.size());
    if (!bare_open(b, out.data())) state.SkipWithError("tag mismatch");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The machine is shared: with --benchmark_repetitions the minimum is the figure least disturbed by others.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define SIZES Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20)->ComputeStatistics("min", minimum)
BENCHMARK(BM_Seal_Helper)->SIZES;
BENCHMARK(BM_Seal_BareEvp)->SIZES;
BENCHMARK(BM_Seal_BareEvpNewOutput)->SIZES;
BENCHMARK(BM_Open_Helper)->SIZES;
BENCHMARK(BM_Open_BareEvp)->SIZES;
BENCHMARK(BM_Open_BareEvpNewOutput)->SIZES;

}  // namespace
}  // namespace orvanel
