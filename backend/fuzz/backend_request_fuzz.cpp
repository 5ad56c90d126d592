// libFuzzer's entry for the backend_request target (fuzzing.h).
#include "fuzz_check.h"
#include "fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvanel::backend::fuzzing::service_request(data, size);
  return 0;
}
