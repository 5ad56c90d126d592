/*
 * Reads the arguments of the save-upload call straight from the JSON text with RapidJSON's event
 * reader, so each element of the byte array is pushed into `file_bytes` as it arrives and no
 * document tree is built. `UploadReader` is a state machine. It walks the root object, finds
 * `args`, and fills a `SaveUploadArgs` from either an object keyed by field name or an array in
 * field order, skipping any other value by counting depth. A handler that returns false stops the
 * parse and keeps its cause in `error_`. `read_save_upload_call` turns that cause, or the parser's
 * own, into the command's error text.
 */
#include "host/upload_args.h"

#include <algorithm>
#include <utility>

#include "host/json_reading.h"

namespace orvanel {

using namespace args_detail;

namespace {

// The order here is the order of the array form and the meaning of `field_`: 0 bytes, 1 name, 2
// kind, 3 mime, 4 folder.
constexpr std::string_view kUploadFields[] = {"fileBytes", "fileName", "kind", "mime", "folderId"};
constexpr size_t kUploadFieldCount = 5;

class UploadReader {
 public:
  // `text_size` only bounds the byte reservation; `bytes` decides whether `fileBytes` is required.
  UploadReader(size_t text_size, UploadBytes bytes) : text_size_(text_size), bytes_(bytes) {}

  // RapidJSON's reader events; numbers come as the narrowest type that holds them.
  bool Null() { return scalar(Value()); }
  bool Bool(bool v) { return scalar(Value(v)); }
  bool Int(int v) {
    // A byte written as -0 arrives as Int 0 and is taken as byte 0; any other negative number goes
    // to `scalar`, which refuses it in the bytes state.
    if (state_ == State::bytes && v == 0) return push_byte(0);  // "-0"
    return scalar(Value(static_cast<int64_t>(v)));
  }
  bool Int64(int64_t v) { return scalar(Value(v)); }
  bool Uint(unsigned v) {
    // The hot path: one element of the byte array.
    if (state_ == State::bytes) {
      // An element such as 256 is refused with its value text and the type u8.
      if (v > 255) return fail_with(invalid_integer_value(std::to_string(v), "u8"));
      return push_byte(static_cast<uint8_t>(v));
    }
    return scalar(Value(static_cast<uint64_t>(v)));
  }
  bool Uint64(uint64_t v) {
    // Uint64 only carries values beyond the unsigned range, so in the bytes state it is always too
    // large for a byte.
    if (state_ == State::bytes) return fail_with(invalid_integer_value(std::to_string(v), "u8"));
    return scalar(Value(v));
  }
  bool Double(double v) { return scalar(Value(v)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return scalar(Value(rapidjson::StringRef(text, length)));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) { return key(std::string_view(text, length)); }
  bool StartObject() { return container('{'); }
  bool StartArray() { return container('['); }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool EndArray(rapidjson::SizeType) { return end(); }

  bool key(std::string_view name) {
    // Keys inside a skipped value are ignored; only the depth count decides when skipping ends.
    if (state_ == State::skip) return true;
    if (state_ == State::root_keys) {
      // A second `args` key resets the record, the seen flags and `found_`, so the record is built
      // again from the later value.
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

  // Returning false makes RapidJSON stop. The cause kept here is reported in place of the parser's
  // own message.
  bool fail_with(std::string cause) {
    error_ = std::move(cause);
    return false;
  }

  // The depth starts at 0 for a skipped scalar; callers that skip a container they have just
  // entered set it to 1 themselves.
  void begin_skip(State after) {
    state_ = State::skip;
    skip_after_ = after;
    skip_depth_ = 0;
  }

  // A scalar value in the current state.
  bool scalar(const Value& value) {
    switch (state_) {
      // A scalar root has no `args`. The `done` state ignores everything after it, and `found_`
      // stays false, so the call fails as missing `args`.
      case State::root:
        state_ = State::done;  // not an object: no keys at all
        return true;
      case State::args_value:
        return fail_with(invalid_type(describe(value), "struct SaveUploadArgs"));
      case State::field_value:
        return field(value);
      case State::record_array:
        // In the array form the first five elements fill fields 0 to 4 in order; later scalars are
        // only counted, so the end check can report the length.
        if (position_ < kUploadFieldCount) {
          field_ = position_;
          return_to_ = State::record_array;
          ++position_;
          return field(value);
        }
        ++position_;
        return true;
      case State::bytes:
        // Negative integers reach this point from Int and Int64 and are reported by value;
        // strings, booleans, doubles and nulls are reported by their type.
        if (value.IsInt64()) return fail_with(invalid_integer_value(std::to_string(value.GetInt64()), "u8"));
        return fail_with(invalid_type(describe(value), "u8"));
      case State::skip:
        if (skip_depth_ == 0) state_ = skip_after_;
        return true;
      default:
        return true;
    }
  }

  // A scalar read as field `field_` of the record.
  bool field(const Value& value) {
    // The state is restored before the value is checked, so reading carries on in the object or
    // array that holds the field.
    state_ = return_to_;
    switch (field_) {
      case 0:
        // `fileBytes` must be an array, so any scalar there is a type error.
        return fail_with(invalid_type(describe(value), "a sequence"));
      case 1:
      case 2: {
        auto text = value_to_text(value);
        if (!text) return fail_with(text.error().message);
        (field_ == 1 ? record_.file_name : record_.kind) = std::move(*text);
        return true;
      }
      case 3: {
        // Null keeps the record's default mime.
        if (value.IsNull()) return true;
        auto text = value_to_text(value);
        if (!text) return fail_with(text.error().message);
        record_.mime = std::move(*text);
        return true;
      }
      default: {
        if (value.IsNull()) return true;
        auto n = value_to_i64(value);
        if (!n) return fail_with(n.error().message);
        record_.folder_id = *n;
        return true;
      }
    }
  }

  bool push_byte(uint8_t b) {
    // The limit counts elements: once `kMaxUploadBytes` bytes are held, the next element fails the
    // parse.
    if (record_.file_bytes.size() >= kMaxUploadBytes) {
      return fail_with(file_too_large_text());
    }
    record_.file_bytes.push_back(b);
    return true;
  }

  bool container(char open) {
    const char* kind = open == '{' ? "map" : "sequence";
    switch (state_) {
      case State::root:
        // A root array is skipped whole from depth 1, and then reading is done, so `args` is never
        // found.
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
        // A sixth or later element that is a container is skipped whole but still counted for the
        // length check.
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
    // Only `fileBytes` may hold a container, and only an array. For example, an object given for
    // `folderId` is reported as a map where i64 was expected.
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
        // Closing the `args` object checks the required fields: `fileName` and `kind` always, and
        // `fileBytes` as well unless `bytes_` is `UploadBytes::apart`. `mime` and `folderId` may
        // be absent.
        for (size_t f = bytes_ == UploadBytes::apart ? 1 : 0; f < 3; ++f) {
          if (!seen_[f]) return fail_with(missing_field(kUploadFields[f]));
        }
        found_ = true;
        state_ = State::root_keys;
        return true;
      case State::record_array:
        // The array form needs exactly five elements. Four gives a too-short error that names 5,
        // and six gives a too-long error with 6.
        if (position_ < kUploadFieldCount) return fail_with(length_too_short(position_, "SaveUploadArgs", 5));
        if (position_ > kUploadFieldCount) return fail_with(length_too_long(position_));
        found_ = true;
        state_ = State::root_keys;
        return true;
      // The root object closing ends reading; any later events are ignored in `done`.
      case State::root_keys:
        state_ = State::done;
        return true;
      default:
        return true;
    }
  }

  size_t text_size_;
  UploadBytes bytes_;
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

std::string file_too_large_text() { return "File too large (limit " + std::to_string(kMaxUploadBytes) + " bytes)"; }

Result<SaveUploadArgs> read_save_upload_call(std::string_view command, std::string_view args_json, UploadBytes bytes) {
  auto invalid = [&](const std::string& cause) {
    return fail("invalid args `args` for command `" + std::string(command) + "`: " + cause);
  };
  // Empty text is read as an empty object, which then fails as missing `args`.
  if (args_json.empty()) args_json = "{}";
  UploadReader reader(args_json.size(), bytes);
  // Read in place: a copy of text this size costs more in fresh pages than the reader's end checks.
  if (auto cause = read_json(args_json, reader)) return invalid(reader.error() ? *reader.error() : *cause);
  // The parse completed without an `args` record, for example `{}` or a top-level array or scalar.
  if (!reader.found()) {
    return invalid("command " + std::string(command) + " missing required key args");
  }
  return std::move(reader.record());
}

}  // namespace orvanel
