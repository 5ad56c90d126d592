#pragma once
// Reading a command's arguments by key from the JSON text the pages sent. Every failure reads
// "invalid args `<key>` for command `<command>`: <cause>", the cause worded as the pages have always seen it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/fwd.h>

#include "common/result.h"
#include "storage/folders.h"  // SharePrincipal, one element of `shares` of set_folder_shares_cmd

namespace orvanel {

// The argument object of one call, parsed once; the readers are called in the command's key order, so the
// first unreadable key ends the call. Keys that no reader asks for are ignored.
class CommandArgs {
 public:
  CommandArgs(CommandArgs&&) noexcept;
  ~CommandArgs();

  // Never fails: text that is not JSON is reported by the first reader (or by `check_parsed`).
  static CommandArgs parse(std::string_view command, std::string_view args_json);

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<int64_t> integer(std::string_view key) const;
  Result<std::optional<int64_t>> optional_integer(std::string_view key) const;
  Result<std::vector<SharePrincipal>> share_principals(std::string_view key) const;

  // For commands that read no key: text that is not JSON at all still fails the call.
  Result<void> check_parsed() const;

 private:
  CommandArgs();
  const rapidjson::Value* find(std::string_view key) const;
  std::unexpected<Error> invalid(std::string_view key, std::string_view cause) const;
  std::unexpected<Error> missing(std::string_view key) const;

  std::string command_;
  // Keeps every member in text order, repeated ones included, so the record readers can refuse them.
  std::unique_ptr<rapidjson::Document> root_;
  std::optional<std::string> parse_error_;
};

// Reads the listed text keys in order; the first unreadable one ends the call.
template <size_t N>
Result<std::array<std::string, N>> read_text_args(std::string_view command, std::string_view args_json,
                                                  const std::array<std::string_view, N>& keys) {
  auto args = CommandArgs::parse(command, args_json);
  std::array<std::string, N> values;
  for (size_t i = 0; i < N; ++i) {
    auto value = args.text(keys[i]);
    if (!value) return std::unexpected(value.error());
    values[i] = std::move(*value);
  }
  return values;
}

}  // namespace orvanel
