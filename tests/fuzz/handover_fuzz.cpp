// The hand-over framing: whatever a later start sends decodes without harm, and what decodes is exactly what the
// encoder writes for it; a hand-over made of the input's NUL-separated pieces comes back whole.
#include "fuzz_check.h"
#include "platform/instance_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanel::platform::decode_hand_over;
  using orvanel::platform::encode_hand_over;
  using orvanel::platform::HandOver;
  const std::string_view bytes = orvanel::fuzz::as_text(data, size);
  if (auto decoded = decode_hand_over(bytes)) FUZZ_CHECK(encode_hand_over(*decoded) == bytes);

  std::vector<std::string> pieces(1);
  for (char c : bytes) {
    if (c == '\0') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  const HandOver made{pieces.front(), {pieces.begin() + 1, pieces.end()}};
  auto back = decode_hand_over(encode_hand_over(made));
  FUZZ_CHECK(back && back->working_dir == made.working_dir && back->args == made.args);
  return 0;
}
