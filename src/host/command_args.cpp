#include "host/command_args.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace orvanel {

using nlohmann::json;

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

std::string invalid_type(const std::string& found, std::string_view expected) {
  std::string text = "invalid type: " + found + ", expected ";
  text += expected;
  return text;
}

std::string describe_float(double value) {
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value > 0 ? "floating point `inf`" : "floating point `-inf`";
  return "floating point `" + json(value).dump() + "`";
}

std::string invalid_integer_value(const std::string& digits, std::string_view expected) {
  std::string text = "invalid value: integer `" + digits + "`, expected ";
  text += expected;
  return text;
}

std::string length_too_short(size_t n, std::string_view record, size_t fields) {
  return "invalid length " + std::to_string(n) + ", expected struct " + std::string(record) + " with " +
         std::to_string(fields) + " elements";
}

std::string length_too_long(size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

std::string duplicate_field(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }
std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

// A signed 64-bit integer written without fraction or exponent; anything else is the mismatch cause.
Result<int64_t> json_to_i64(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(kInt64Max)) return fail(invalid_integer_value(std::to_string(n), "i64"));
    return static_cast<int64_t>(n);
  }
  return fail(invalid_type(describe_json_value(value), "i64"));
}

Result<std::string> json_to_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return fail(invalid_type(describe_json_value(value), "a string"));
}

std::string escape_pointer_token(std::string_view token) {
  std::string out;
  for (char c : token) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Builds the DOM of the argument object like nlohmann's own parser (a repeated member keeps its last value),
// and notes each repeated member below the top level, where the record readers must refuse it.
class DomBuilder {
 public:
  DomBuilder(json& root, std::map<std::string, std::vector<std::string>>& duplicates) : root_(root), duplicates_(duplicates) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    json& object = *stack_.back();
    if (stack_.size() >= 2 && object.contains(name)) {
      std::string pointer;
      for (const auto& token : tokens_) pointer += "/" + escape_pointer_token(token);
      duplicates_[pointer].push_back(name);
    }
    slot_ = &object[name];
    slot_key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  template <typename V>
  json* place(V&& v, std::string& token) {
    if (stack_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      token = std::to_string(top.size());
      top.emplace_back(std::forward<V>(v));
      return &top.back();
    }
    token = slot_key_;
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }
  template <typename V>
  bool put(V&& v) {
    std::string token;
    place(std::forward<V>(v), token);
    return true;
  }
  bool open(json container) {
    std::string token;
    bool is_root = stack_.empty();
    json* where = place(std::move(container), token);
    stack_.push_back(where);
    if (!is_root) tokens_.push_back(std::move(token));
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (!tokens_.empty() && tokens_.size() >= stack_.size()) tokens_.pop_back();
    return true;
  }

  json& root_;
  std::map<std::string, std::vector<std::string>>& duplicates_;
  std::vector<json*> stack_;
  std::vector<std::string> tokens_;  // position of each open container below the root
  json* slot_ = nullptr;
  std::string slot_key_;
  std::optional<std::string> error_;
};

}  // namespace

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return describe_float(value.get<double>());
    case json::value_t::string:
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "unknown value";
  }
}

CommandArgs CommandArgs::parse(std::string_view command, std::string_view args_json) {
  CommandArgs args;
  args.command_ = command;
  if (args_json.empty()) {
    args.root_ = json::object();
    return args;
  }
  DomBuilder builder(args.root_, args.duplicates_);
  if (!json::sax_parse(args_json, &builder)) {
    args.parse_error_ = builder.error().value_or("invalid JSON");
    args.root_ = nullptr;
  }
  return args;
}

std::unexpected<Error> CommandArgs::invalid(std::string_view key, std::string_view cause) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `" + command_ + "`: ";
  text += cause;
  return fail(std::move(text));
}

std::unexpected<Error> CommandArgs::missing(std::string_view key) const {
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

const json* CommandArgs::find(std::string_view key) const {
  // An argument value that is not an object has no keys at all.
  if (!root_.is_object()) return nullptr;
  auto it = root_.find(key);
  return it == root_.end() ? nullptr : &*it;
}

Result<void> CommandArgs::check_parsed() const {
  if (parse_error_) return fail("invalid args for command `" + command_ + "`: " + *parse_error_);
  return {};
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const json* value = find(key);
  if (!value) return missing(key);
  auto text = json_to_text(*value);
  if (!text) return invalid(key, text.error().message);
  return text;
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  auto text = json_to_text(*value);
  if (!text) return invalid(key, text.error().message);
  return std::optional<std::string>(std::move(*text));
}

Result<int64_t> CommandArgs::integer(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const json* value = find(key);
  if (!value) return missing(key);
  auto n = json_to_i64(*value);
  if (!n) return invalid(key, n.error().message);
  return n;
}

Result<std::optional<int64_t>> CommandArgs::optional_integer(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const json* value = find(key);
  if (!value || value->is_null()) return std::optional<int64_t>();
  auto n = json_to_i64(*value);
  if (!n) return invalid(key, n.error().message);
  return std::optional<int64_t>(*n);
}

Result<std::vector<SharePrincipal>> CommandArgs::share_principals(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const json* value = find(key);
  if (!value) return missing(key);
  if (!value->is_array()) return invalid(key, invalid_type(describe_json_value(*value), "a sequence"));

  static constexpr std::string_view kFields[] = {"principal", "permission"};
  std::vector<SharePrincipal> shares;
  shares.reserve(value->size());
  for (size_t i = 0; i < value->size(); ++i) {
    const json& element = (*value)[i];
    std::string fields[2];
    if (element.is_object()) {
      std::string pointer = "/" + escape_pointer_token(key) + "/" + std::to_string(i);
      if (auto dup = duplicates_.find(pointer); dup != duplicates_.end()) {
        for (const auto& name : dup->second) {
          for (auto field : kFields) {
            if (name == field) return invalid(key, duplicate_field(field));
          }
        }
      }
      for (size_t f = 0; f < 2; ++f) {
        auto it = element.find(kFields[f]);
        if (it == element.end()) continue;
        auto text = json_to_text(*it);
        if (!text) return invalid(key, text.error().message);
        fields[f] = std::move(*text);
      }
      for (size_t f = 0; f < 2; ++f) {
        if (!element.contains(kFields[f])) return invalid(key, missing_field(kFields[f]));
      }
    } else if (element.is_array()) {
      for (size_t f = 0; f < 2 && f < element.size(); ++f) {
        auto text = json_to_text(element[f]);
        if (!text) return invalid(key, text.error().message);
        fields[f] = std::move(*text);
      }
      if (element.size() < 2) return invalid(key, length_too_short(element.size(), "SharePrincipal", 2));
      if (element.size() > 2) return invalid(key, length_too_long(element.size()));
    } else {
      return invalid(key, invalid_type(describe_json_value(element), "struct SharePrincipal"));
    }
    shares.push_back(SharePrincipal{std::move(fields[0]), std::move(fields[1])});
  }
  return shares;
}

// ---- save_upload: a streaming reader over the whole call text ----

namespace {

constexpr std::string_view kUploadFields[] = {"fileBytes", "fileName", "kind", "mime", "folderId"};
constexpr size_t kUploadFieldCount = 5;

class UploadReader {
 public:
  explicit UploadReader(size_t text_size) : text_size_(text_size) {}

  // RapidJSON's reader events; numbers come as the narrowest type that holds them.
  bool Null() { return scalar(json(nullptr)); }
  bool Bool(bool v) { return scalar(json(v)); }
  bool Int(int v) {
    if (state_ == State::bytes && v == 0) return push_byte(0);  // "-0"
    return scalar(json(static_cast<int64_t>(v)));
  }
  bool Int64(int64_t v) { return scalar(json(v)); }
  bool Uint(unsigned v) {
    // The hot path: one element of the byte array.
    if (state_ == State::bytes) {
      if (v > 255) return fail_with(invalid_integer_value(std::to_string(v), "u8"));
      return push_byte(static_cast<uint8_t>(v));
    }
    return scalar(json(static_cast<uint64_t>(v)));
  }
  bool Uint64(uint64_t v) {
    if (state_ == State::bytes) return fail_with(invalid_integer_value(std::to_string(v), "u8"));
    return scalar(json(v));
  }
  bool Double(double v) { return scalar(json(v)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
  bool String(const char* text, rapidjson::SizeType length, bool) { return scalar(json(std::string(text, length))); }
  bool Key(const char* text, rapidjson::SizeType length, bool) { return key(std::string_view(text, length)); }
  bool StartObject() { return container('{'); }
  bool StartArray() { return container('['); }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool EndArray(rapidjson::SizeType) { return end(); }

  bool key(std::string_view name) {
    if (state_ == State::skip) return true;
    if (state_ == State::root_keys) {
      if (name == "args") {
        state_ = State::args_value;
        record_ = SaveUploadArgs{};
        std::fill(std::begin(seen_), std::end(seen_), false);
        found_ = false;
      } else {
        begin_skip(State::root_keys);
      }
      return true;
    }
    // state_ == record_keys
    for (size_t f = 0; f < kUploadFieldCount; ++f) {
      if (name == kUploadFields[f]) {
        if (seen_[f]) return fail_with(duplicate_field(kUploadFields[f]));
        seen_[f] = true;
        field_ = f;
        state_ = State::field_value;
        return_to_ = State::record_keys;
        return true;
      }
    }
    begin_skip(State::record_keys);
    return true;
  }

  const std::optional<std::string>& error() const { return error_; }
  bool found() const { return found_; }
  SaveUploadArgs& record() { return record_; }

 private:
  enum class State { root, root_keys, args_value, record_keys, record_array, field_value, bytes, skip, done };

  bool fail_with(std::string cause) {
    error_ = std::move(cause);
    return false;
  }

  void begin_skip(State after) {
    state_ = State::skip;
    skip_after_ = after;
    skip_depth_ = 0;
  }

  // A scalar value in the current state.
  bool scalar(const json& value) {
    switch (state_) {
      case State::root:
        state_ = State::done;  // not an object: no keys at all
        return true;
      case State::args_value:
        return fail_with(invalid_type(describe_json_value(value), "struct SaveUploadArgs"));
      case State::field_value:
        return field(value);
      case State::record_array:
        if (position_ < kUploadFieldCount) {
          field_ = position_;
          return_to_ = State::record_array;
          ++position_;
          return field(value);
        }
        ++position_;
        return true;
      case State::bytes:
        if (value.is_number_integer() && !value.is_number_unsigned()) {
          return fail_with(invalid_integer_value(value.dump(), "u8"));
        }
        return fail_with(invalid_type(describe_json_value(value), "u8"));
      case State::skip:
        if (skip_depth_ == 0) state_ = skip_after_;
        return true;
      default:
        return true;
    }
  }

  // A scalar read as field `field_` of the record.
  bool field(const json& value) {
    state_ = return_to_;
    switch (field_) {
      case 0:
        return fail_with(invalid_type(describe_json_value(value), "a sequence"));
      case 1:
      case 2: {
        auto text = json_to_text(value);
        if (!text) return fail_with(text.error().message);
        (field_ == 1 ? record_.file_name : record_.kind) = std::move(*text);
        return true;
      }
      case 3: {
        if (value.is_null()) return true;
        auto text = json_to_text(value);
        if (!text) return fail_with(text.error().message);
        record_.mime = std::move(*text);
        return true;
      }
      default: {
        if (value.is_null()) return true;
        auto n = json_to_i64(value);
        if (!n) return fail_with(n.error().message);
        record_.folder_id = *n;
        return true;
      }
    }
  }

  bool push_byte(uint8_t b) {
    if (record_.file_bytes.size() >= kMaxUploadBytes) {
      return fail_with("File too large (limit " + std::to_string(kMaxUploadBytes) + " bytes)");
    }
    record_.file_bytes.push_back(b);
    return true;
  }

  bool container(char open) {
    const char* kind = open == '{' ? "map" : "sequence";
    switch (state_) {
      case State::root:
        if (open == '{') {
          state_ = State::root_keys;
        } else {
          begin_skip(State::done);
          skip_depth_ = 1;
        }
        return true;
      case State::args_value:
        if (open == '{') {
          state_ = State::record_keys;
        } else {
          state_ = State::record_array;
          position_ = 0;
        }
        return true;
      case State::record_array:
        if (position_ < kUploadFieldCount) {
          field_ = position_;
          return_to_ = State::record_array;
          ++position_;
          return field_container(open);
        }
        ++position_;
        begin_skip(State::record_array);
        skip_depth_ = 1;
        return true;
      case State::field_value:
        return field_container(open);
      case State::bytes:
        return fail_with(invalid_type(kind, "u8"));
      case State::skip:
        ++skip_depth_;
        return true;
      default:
        return true;
    }
  }

  bool field_container(char open) {
    const char* kind = open == '{' ? "map" : "sequence";
    if (field_ == 0 && open == '[') {
      state_ = State::bytes;
      // Each element takes at least two characters, so this never grows; pages never written to cost nothing.
      record_.file_bytes.reserve(std::min(text_size_ / 2 + 1, kMaxUploadBytes));
      return true;
    }
    return fail_with(invalid_type(kind, field_ == 0 ? "a sequence" : field_ >= 4 ? "i64" : "a string"));
  }

  bool end() {
    switch (state_) {
      case State::skip:
        if (--skip_depth_ == 0) state_ = skip_after_;
        return true;
      case State::bytes:
        state_ = return_to_;
        return true;
      case State::record_keys:
        for (size_t f = 0; f < 3; ++f) {
          if (!seen_[f]) return fail_with(missing_field(kUploadFields[f]));
        }
        found_ = true;
        state_ = State::root_keys;
        return true;
      case State::record_array:
        if (position_ < kUploadFieldCount) return fail_with(length_too_short(position_, "SaveUploadArgs", 5));
        if (position_ > kUploadFieldCount) return fail_with(length_too_long(position_));
        found_ = true;
        state_ = State::root_keys;
        return true;
      case State::root_keys:
        state_ = State::done;
        return true;
      default:
        return true;
    }
  }

  size_t text_size_;
  State state_ = State::root;
  State return_to_ = State::record_keys;
  State skip_after_ = State::root_keys;
  size_t skip_depth_ = 0;
  size_t field_ = 0;
  size_t position_ = 0;
  bool seen_[kUploadFieldCount] = {};
  bool found_ = false;
  SaveUploadArgs record_;
  std::optional<std::string> error_;
};

}  // namespace

Result<SaveUploadArgs> read_save_upload_call(std::string_view command, std::string_view args_json) {
  auto invalid = [&](const std::string& cause) {
    return fail("invalid args `args` for command `" + std::string(command) + "`: " + cause);
  };
  if (args_json.empty()) args_json = "{}";
  UploadReader reader(args_json.size());
  // Read in place: a copy of text this size costs more in fresh pages than the reader's end checks.
  rapidjson::MemoryStream stream(args_json.data(), args_json.size());
  rapidjson::Reader parser;
  // Strict JSON: UTF-8 checked in strings, nothing but white space after the value.
  if (!parser.Parse<rapidjson::kParseValidateEncodingFlag>(stream, reader)) {
    if (reader.error()) return invalid(*reader.error());
    return invalid(std::string(rapidjson::GetParseError_En(parser.GetParseErrorCode())) + " (at byte " +
                   std::to_string(parser.GetErrorOffset()) + ")");
  }
  // The reader takes a NUL byte for the end of the text.
  if (stream.Tell() != args_json.size()) {
    return invalid("The document root must not be followed by other values. (at byte " +
                   std::to_string(stream.Tell()) + ")");
  }
  if (!reader.found()) {
    return invalid("command " + std::string(command) + " missing required key args");
  }
  return std::move(reader.record());
}

}  // namespace orvanel
