#pragma once
// What every fuzz target shares: the libFuzzer entry point it defines, and a check that ends the run with the
// failed property, so that both libFuzzer and the corpus replay report the input that broke it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define FUZZ_CHECK(condition)                                                                          \
  do {                                                                                                 \
    if (!(condition)) {                                                                                \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);           \
      std::abort();                                                                                    \
    }                                                                                                  \
  } while (0)

namespace orvanel::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace orvanel::fuzz
