#pragma once
// The arguments of `save_upload`, read by a streaming reader over the whole call text: an upload's bytes
// go straight into their buffer and never become a JSON tree. Failures read like the key reader's,
// "invalid args `args` for command `<command>`: <cause>".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace orvanel {

// One upload as `save_upload` receives it, fields in their positional order.
struct SaveUploadArgs {
  Bytes file_bytes;
  std::string file_name;
  std::string kind;
  std::optional<std::string> mime;
  std::optional<int64_t> folder_id;
};

// The most one upload may carry. Past it the reader stops and nothing is stored.
inline constexpr size_t kMaxUploadBytes = 104'857'600;

// "File too large (limit 104857600 bytes)".
std::string file_too_large_text();

// Where an upload's bytes travel: in `fileBytes` of the arguments, or apart from them (the arguments then
// need no `fileBytes`).
enum class UploadBytes { in_args, apart };

// `args` of `save_upload`, read straight from the call's JSON text. Accepts the record as an object or as a
// 5-element array.
Result<SaveUploadArgs> read_save_upload_call(std::string_view command, std::string_view args_json,
                                             UploadBytes bytes = UploadBytes::in_args);

}  // namespace orvanel
