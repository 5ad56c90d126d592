/*
 * Parses one call's argument text once into a rapidjson document, then answers typed lookups by
 * key against it. parse itself never fails: a JSON error is kept as text and the document is set
 * to null. Each reader checks that stored error first, so the error comes from whichever reader
 * runs first, under that reader's key. Otherwise a reader finds its key by scanning the top-level
 * object, converts the value with the args_detail helpers, and words any failure through invalid,
 * so every cause carries the key and the command.
 */
#include "host/command_args.h"

#include <utility>

#include "host/json_reading.h"

namespace orvanel {

using namespace args_detail;

CommandArgs::CommandArgs() = default;
CommandArgs::~CommandArgs() = default;
CommandArgs::CommandArgs(CommandArgs&&) noexcept = default;

// Empty text stands for an object with no members, not a JSON error, so optional readers give
// nullopt and required ones report their key missing.
CommandArgs CommandArgs::parse(std::string_view command, std::string_view args_json) {
  CommandArgs args;
  args.command_ = command;
  args.root_ = std::make_unique<rapidjson::Document>();
  if (args_json.empty()) {
    args.root_->SetObject();
    return args;
  }
  // The lambda keeps read_json's error text and reports success only when there is none.
  auto read_into = [&](rapidjson::Document& document) {
    args.parse_error_ = read_json(args_json, document);
    return !args.parse_error_;
  };
  args.root_->Populate(read_into);
  // After a failed read the document is null, so find would give nullptr, but each reader fails on
  // parse_error_ before it reaches find.
  if (args.parse_error_) args.root_->SetNull();
  return args;
}

std::unexpected<Error> CommandArgs::invalid(std::string_view key, std::string_view cause) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `" + command_ + "`: ";
  text += cause;
  return fail(std::move(text));
}

// The cause names the command and key again; for key fileId of move_file_cmd the text reads
// "invalid args `fileId` for command `move_file_cmd`: command move_file_cmd missing required key
// fileId".
std::unexpected<Error> CommandArgs::missing(std::string_view key) const {
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

const rapidjson::Value* CommandArgs::find(std::string_view key) const {
  // An argument value that is not an object has no keys at all; a repeated key counts with its last value.
  if (!root_ || !root_->IsObject()) return nullptr;
  const Value* found = nullptr;
  for (const auto& member : root_->GetObject()) {
    if (text_of(member.name) == key) found = &member.value;
  }
  return found;
}

Result<void> CommandArgs::check_parsed() const {
  if (parse_error_) return fail("invalid args for command `" + command_ + "`: " + *parse_error_);
  return {};
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const Value* value = find(key);
  if (!value) return missing(key);
  auto text = value_to_text(*value);
  if (!text) return invalid(key, text.error().message);
  return text;
}

// An absent key and a JSON null both give an empty optional; any other value must convert to text,
// or the call fails under this key.
Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const Value* value = find(key);
  if (!value || value->IsNull()) return std::optional<std::string>();
  auto text = value_to_text(*value);
  if (!text) return invalid(key, text.error().message);
  return std::optional<std::string>(std::move(*text));
}

Result<int64_t> CommandArgs::integer(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const Value* value = find(key);
  if (!value) return missing(key);
  auto n = value_to_i64(*value);
  if (!n) return invalid(key, n.error().message);
  return n;
}

Result<std::optional<int64_t>> CommandArgs::optional_integer(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const Value* value = find(key);
  if (!value || value->IsNull()) return std::optional<int64_t>();
  auto n = value_to_i64(*value);
  if (!n) return invalid(key, n.error().message);
  return std::optional<int64_t>(*n);
}

// Each element is either an object with principal and permission or an array of exactly two values
// in that order. The first bad element fails the whole list, and elements are kept in input order.
Result<std::vector<SharePrincipal>> CommandArgs::share_principals(std::string_view key) const {
  if (parse_error_) return invalid(key, *parse_error_);
  const Value* value = find(key);
  if (!value) return missing(key);
  if (!value->IsArray()) return invalid(key, invalid_type(describe(*value), "a sequence"));

  static constexpr std::string_view kFields[] = {"principal", "permission"};
  std::vector<SharePrincipal> shares;
  shares.reserve(value->Size());
  for (const Value& element : value->GetArray()) {
    std::string fields[2];
    if (element.IsObject()) {
      // Members in text order, as a record reader meets them: a repeated field fails where it repeats.
      bool seen[2] = {false, false};
      for (const auto& member : element.GetObject()) {
        for (size_t f = 0; f < 2; ++f) {
          if (text_of(member.name) != kFields[f]) continue;
          if (seen[f]) return invalid(key, duplicate_field(kFields[f]));
          seen[f] = true;
          auto text = value_to_text(member.value);
          if (!text) return invalid(key, text.error().message);
          fields[f] = std::move(*text);
        }
      }
      // Presence is checked only after all members are read, principal first, so an object lacking
      // both fields reports principal.
      for (size_t f = 0; f < 2; ++f) {
        if (!seen[f]) return invalid(key, missing_field(kFields[f]));
      }
    } else if (element.IsArray()) {
      const size_t n = element.Size();
      // Up to two elements are converted before the length is checked. So ["a"] reads a and then
      // fails with length_too_short(1, …, 2), and in a three-element array a conversion error in
      // the first two wins over length_too_long(3).
      for (size_t f = 0; f < 2 && f < n; ++f) {
        auto text = value_to_text(element[static_cast<rapidjson::SizeType>(f)]);
        if (!text) return invalid(key, text.error().message);
        fields[f] = std::move(*text);
      }
      if (n < 2) return invalid(key, length_too_short(n, "SharePrincipal", 2));
      if (n > 2) return invalid(key, length_too_long(n));
    } else {
      return invalid(key, invalid_type(describe(element), "struct SharePrincipal"));
    }
    shares.push_back(SharePrincipal{std::move(fields[0]), std::move(fields[1])});
  }
  return shares;
}

}  // namespace orvanel
