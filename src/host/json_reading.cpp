/*
 * Words the causes with which the argument readers refuse a call, and turns reader values into the
 * integers and texts the commands take. Each cause is built from fixed text plus the offending
 * detail, such as a byte offset, a field name or a described value. describe() gives the wording
 * of a found value that the mismatch causes embed. value_to_i64 and value_to_text are the
 * conversions that use it.
 */
#include "host/json_reading.h"

#include <rapidjson/error/en.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace orvanel::args_detail {
namespace {

// An offset of 12 gives " (at byte 12)".
std::string at_byte(size_t offset) { return " (at byte " + std::to_string(offset) + ")"; }

}  // namespace

std::string parse_error_text(rapidjson::ParseErrorCode code, size_t offset) {
  return rapidjson::GetParseError_En(code) + at_byte(offset);
}

std::string too_deep_text(size_t offset) {
  // With kMaxNestingDepth at 128, the result reads "nested deeper than 128 levels (at byte 300)".
  return "nested deeper than " + std::to_string(kMaxNestingDepth) + " levels" + at_byte(offset);
}

std::string invalid_type(const std::string& found, std::string_view expected) {
  std::string text = "invalid type: " + found + ", expected ";
  text += expected;
  return text;
}

std::string invalid_integer_value(const std::string& digits, std::string_view expected) {
  std::string text = "invalid value: integer `" + digits + "`, expected ";
  text += expected;
  return text;
}

// For n 1, record "Point" and 2 fields: "invalid length 1, expected struct Point with 2 elements".
std::string length_too_short(size_t n, std::string_view record, size_t fields) {
  return "invalid length " + std::to_string(n) + ", expected struct " + std::string(record) + " with " +
         std::to_string(fields) + " elements";
}

std::string length_too_long(size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

std::string duplicate_field(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }
std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

// Uses the stored length, so a string holding a NUL byte keeps all its bytes; the value must be a
// string.
std::string_view text_of(const Value& value) { return {value.GetString(), value.GetStringLength()}; }

std::string describe(const Value& value) {
  if (value.IsNull()) return "null";
  if (value.IsBool()) return value.GetBool() ? "boolean `true`" : "boolean `false`";
  // Int64 is tested before Uint64, so values up to INT64_MAX are worded as signed; only larger
  // ones reach the unsigned branch.
  if (value.IsInt64()) return "integer `" + std::to_string(value.GetInt64()) + "`";
  if (value.IsUint64()) return "integer `" + std::to_string(value.GetUint64()) + "`";
  if (value.IsDouble()) {
    const double d = value.GetDouble();
    if (std::isnan(d)) return "floating point `NaN`";
    if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
    // NaN and infinities are worded above because nlohmann would dump them as null. Finite values
    // take its shortest form, so 1.5 gives "floating point `1.5`".
    return "floating point `" + nlohmann::json(d).dump() + "`";
  }
  if (value.IsString()) {
    // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing; quotes and
    // escapes come from dump.
    return "string " + nlohmann::json(std::string(text_of(value))).dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace);
  }
  if (value.IsArray()) return "sequence";
  // Everything left is an object.
  return "map";
}

Result<int64_t> value_to_i64(const Value& value) {
  if (value.IsInt64()) return value.GetInt64();
  // 18446744073709551615 gives "invalid value: integer `18446744073709551615`, expected i64". A
  // number such as 2.0 is a double and falls to the type mismatch.
  if (value.IsUint64()) return fail(invalid_integer_value(std::to_string(value.GetUint64()), "i64"));
  return fail(invalid_type(describe(value), "i64"));
}

Result<std::string> value_to_text(const Value& value) {
  if (value.IsString()) return std::string(text_of(value));
  return fail(invalid_type(describe(value), "a string"));
}

}  // namespace orvanel::args_detail
