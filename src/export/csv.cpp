#include "export/csv.h"

#include <utility>

#include "export/profile_source.h"

namespace orvanel {
namespace {

bool needs_quotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

void append_field(std::string& out, std::string_view field) {
  const bool formula = starts_like_formula(field);
  if (!formula && !needs_quotes(field)) {
    out += field;
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

bool starts_like_formula(std::string_view field) {
  return !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
}

namespace export_detail {

template <typename Leaf>
void for_each_leaf(std::string_view prefix, const nlohmann::json& value, Leaf&& leaf) {
  // Depth first with an explicit stack and one key buffer that grows and shrinks with the path: the
  // profile text comes from outside, and a deeply nested document must neither exhaust the main thread's
  // stack nor copy its long keys at every level.
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
    size_t index;
    size_t key_length;
  };
  std::vector<Frame> stack;
  std::string key(prefix);
  std::string number;

  auto visit = [&](const nlohmann::json& v) {
    switch (v.type()) {
      case nlohmann::json::value_t::array:
      case nlohmann::json::value_t::object:
        if (!v.empty()) stack.push_back({&v, v.cbegin(), 0, key.size()});
        break;
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
        leaf(key, std::string_view());
        break;
      case nlohmann::json::value_t::boolean:
        leaf(key, std::string_view(v.get<bool>() ? "true" : "false"));
        break;
      case nlohmann::json::value_t::string:
        leaf(key, std::string_view(v.get_ref<const std::string&>()));
        break;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float:
      case nlohmann::json::value_t::binary:
        number = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        leaf(key, std::string_view(number));
        break;
    }
  };

  visit(value);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    key.resize(frame.key_length);
    if (frame.next == frame.container->cend()) {
      stack.pop_back();
      continue;
    }
    const bool top = frame.key_length == 0;
    if (frame.container->is_array()) {
      key += top ? '[' : '.';
      key += std::to_string(frame.index);
      if (top) key += ']';
    } else {
      if (!top) key += '.';
      key += frame.next.key();
    }
    const nlohmann::json& child = *frame.next;
    ++frame.next;
    ++frame.index;
    visit(child);  // may grow the stack: `frame` is not used after this
  }
}

}  // namespace export_detail

KeyValuePairs flatten_json(std::string_view prefix, const nlohmann::json& value) {
  KeyValuePairs pairs;
  export_detail::for_each_leaf(prefix, value, [&](std::string_view key, std::string_view field) {
    pairs.emplace_back(key, field);
  });
  return pairs;
}

std::string profile_csv_text(std::string_view profile_text) {
  const nlohmann::json profile = export_detail::parse_profile_or_null(profile_text);
  // Each row goes straight into one buffer. The rows hold the text's names and values with little more
  // than a key's path around them, so the text's own size, with room for the paths, seldom needs a second
  // allocation.
  std::string out;
  out.reserve(profile_text.size() * 2 + 64);
  out += "key,value\n";
  export_detail::for_each_leaf("", profile, [&](std::string_view key, std::string_view field) {
    append_field(out, key);
    out += ',';
    append_field(out, field);
    out += '\n';
  });
  return out;
}

Result<std::string> export_profile_csv(const AppPaths& paths, const StoreEnv& env) {
  auto text = export_detail::load_profile_text(paths, env);
  if (!text) return std::unexpected(text.error());
  return export_detail::write_export(paths.exports_dir / "information_profile.csv", profile_csv_text(*text));
}

}  // namespace orvanel
