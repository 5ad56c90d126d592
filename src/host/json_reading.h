#pragma once
// What the two argument readers share (the key reader in command_args.cpp, the streaming upload reader in
// upload_args.cpp): strict JSON read by events, iteratively and with a depth bound, and the causes of a
// refusal worded as the pages have always seen them.
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orvanel::args_detail {

using Value = rapidjson::Value;

// Strict JSON with UTF-8 checked in strings, read without recursion so that no nesting reaches the call stack.
constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
// Arrays and objects open at once; no command takes more than a few.
constexpr size_t kMaxNestingDepth = 128;

// "<reader's text> (at byte <offset>)", and the too-deep cause.
std::string parse_error_text(rapidjson::ParseErrorCode code, size_t offset);
std::string too_deep_text(size_t offset);

// Passes every reader event on to `Handler` and stops the reader where an array or object would open past
// kMaxNestingDepth.
template <typename Handler>
class DepthBound {
 public:
  explicit DepthBound(Handler& inner) : inner_(inner) {}

  bool Null() { return inner_.Null(); }
  bool Bool(bool v) { return inner_.Bool(v); }
  bool Int(int v) { return inner_.Int(v); }
  bool Uint(unsigned v) { return inner_.Uint(v); }
  bool Int64(int64_t v) { return inner_.Int64(v); }
  bool Uint64(uint64_t v) { return inner_.Uint64(v); }
  bool Double(double v) { return inner_.Double(v); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return inner_.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) { return inner_.String(text, length, copy); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return inner_.Key(text, length, copy); }
  bool StartObject() { return open() && inner_.StartObject(); }
  bool StartArray() { return open() && inner_.StartArray(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth_;
    return inner_.EndObject(members);
  }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return inner_.EndArray(elements);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool open() {
    if (depth_ == kMaxNestingDepth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  Handler& inner_;
  size_t depth_ = 0;
  bool too_deep_ = false;
};

// Feeds all of `text` to `handler`. The cause when it is not one JSON value followed by nothing but white
// space (the reader alone takes a NUL byte for the end of the text), when it nests too deep, or when the
// handler stopped the reader; nullopt when all of it was read.
template <typename Handler>
std::optional<std::string> read_json(std::string_view text, Handler& handler) {
  DepthBound<Handler> bounded(handler);
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  if (!reader.Parse<kParseFlags>(stream, bounded)) {
    if (bounded.too_deep()) return too_deep_text(reader.GetErrorOffset());
    return parse_error_text(reader.GetParseErrorCode(), reader.GetErrorOffset());
  }
  if (stream.Tell() != text.size()) {
    return parse_error_text(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
  }
  return std::nullopt;
}

// The causes of a refused value.
std::string invalid_type(const std::string& found, std::string_view expected);
std::string invalid_integer_value(const std::string& digits, std::string_view expected);
std::string length_too_short(size_t n, std::string_view record, size_t fields);
std::string length_too_long(size_t n);
std::string duplicate_field(std::string_view field);
std::string missing_field(std::string_view field);

std::string_view text_of(const Value& value);

// Wording of a JSON value in a type-mismatch cause: `integer `5``, `string "x"`, `null`, `sequence`, `map`.
std::string describe(const Value& value);

// A signed 64-bit integer written without fraction or exponent; anything else is the mismatch cause.
Result<int64_t> value_to_i64(const Value& value);
Result<std::string> value_to_text(const Value& value);

}  // namespace orvanel::args_detail
