// Strict Base64: any bytes encode and decode back to themselves, and text is accepted only in the one form the
// encoder writes.
#include <algorithm>

#include "fuzz_check.h"
#include "security/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanel::base64_decode;
  using orvanel::base64_encode;
  const orvanel::ByteView bytes(data, size);
  const std::string encoded = base64_encode(bytes);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  auto back = base64_decode(encoded);
  FUZZ_CHECK(back && std::ranges::equal(*back, bytes));

  const std::string_view text = orvanel::fuzz::as_text(data, size);
  if (auto decoded = base64_decode(text)) FUZZ_CHECK(base64_encode(*decoded) == text);
  return 0;
}
