#pragma once
// Strict standard Base64 (RFC 4648 section 4) with padding: the host's only text encoding of bytes.
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace orvanel {

std::string base64_encode(ByteView bytes);

// Accepts only the canonical padded form. Error texts: "Invalid byte <b>, offset <i>.",
// "Encoded text cannot have a 6-bit remainder.", "Invalid last symbol <b>, offset <i>.", "Invalid padding".
Result<Bytes> base64_decode(std::string_view text);

}  // namespace orvanel
