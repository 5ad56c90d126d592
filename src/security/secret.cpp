#include "security/secret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace orvanel {

void wipe(void* data, size_t size) { OPENSSL_cleanse(data, size); }

// OpenSSL keeps one DRBG per thread, seeded from the OS. A generator that cannot deliver is not something
// to carry on from: a key or nonce of predictable bytes would be silently weak, so the process stops.
void random_bytes(std::span<uint8_t> out) {
  while (!out.empty()) {
    const size_t n = std::min<size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
      std::fputs("orvanel: the random generator failed\n", stderr);
      std::abort();
    }
    out = out.subspan(n);
  }
}

}  // namespace orvanel
