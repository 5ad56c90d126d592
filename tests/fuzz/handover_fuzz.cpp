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
  // Working directory, then the token when there is a second piece, then the arguments.
  const bool token = pieces.size() > 1;
  const HandOver made{.working_dir = pieces.front(),
                      .args = {pieces.begin() + (token ? 2 : 1), pieces.end()},
                      .activation_token = token ? pieces[1] : std::string()};
  auto back = decode_hand_over(encode_hand_over(made));
  FUZZ_CHECK(back && back->working_dir == made.working_dir && back->args == made.args &&
             back->activation_token == made.activation_token);
  return 0;
}
