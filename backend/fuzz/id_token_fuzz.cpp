// libFuzzer's entry for the id_token target (fuzzing.h).
#include "fuzz_check.h"
#include "fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvanel::backend::fuzzing::id_token(data, size);
  return 0;
}
