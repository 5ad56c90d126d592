#include "export/csv.h"

#include <rapidjson/document.h>

#include <algorithm>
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

namespace {

using JsonValue = rapidjson::Value;

// An object's members in ascending byte order of their names; of members with the same name, the last
// (as nlohmann's reader keeps it, so the CSV and the PDF show the same profile).
std::vector<const JsonValue::Member*> members_in_order(const JsonValue& object) {
  std::vector<const JsonValue::Member*> members;
  members.reserve(object.MemberCount());
  for (const auto& m : object.GetObject()) members.push_back(&m);
  const auto name = [](const JsonValue::Member* m) {
    return std::string_view(m->name.GetString(), m->name.GetStringLength());
  };
  std::stable_sort(members.begin(), members.end(), [&](auto* x, auto* y) { return name(x) < name(y); });
  std::vector<const JsonValue::Member*> kept;
  kept.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && name(members[i]) == name(members[i + 1])) continue;
    kept.push_back(members[i]);
  }
  return kept;
}

// A number as nlohmann's writer prints it, so that both exports agree.
std::string number_text(const JsonValue& v) {
  if (v.IsUint64()) return std::to_string(v.GetUint64());
  if (v.IsInt64()) return std::to_string(v.GetInt64());
  return nlohmann::json(v.GetDouble()).dump();
}

// The walk of flatten_json over a RapidJSON document: its reader keeps the whole profile in one arena, so a
// profile ten times the size takes ten times as long (nlohmann's tree of separately allocated members does
// not).
template <typename Leaf>
void for_each_leaf_of(const JsonValue& value, Leaf&& leaf) {
  struct Frame {
    const JsonValue* container;
    std::vector<const JsonValue::Member*> members;  // objects only
    size_t next;
    size_t key_length;
  };
  std::vector<Frame> stack;
  std::string key;
  std::string number;
  auto visit = [&](const JsonValue& v) {
    if (v.IsObject() && v.MemberCount() > 0) {
      stack.push_back({&v, members_in_order(v), 0, key.size()});
    } else if (v.IsArray() && !v.Empty()) {
      stack.push_back({&v, {}, 0, key.size()});
    } else if (v.IsNull()) {
      leaf(key, std::string_view());
    } else if (v.IsBool()) {
      leaf(key, std::string_view(v.GetBool() ? "true" : "false"));
    } else if (v.IsString()) {
      leaf(key, std::string_view(v.GetString(), v.GetStringLength()));
    } else if (v.IsNumber()) {
      number = number_text(v);
      leaf(key, std::string_view(number));
    }
  };
  visit(value);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    key.resize(frame.key_length);
    const bool array = frame.container->IsArray();
    if (frame.next == (array ? frame.container->Size() : frame.members.size())) {
      stack.pop_back();
      continue;
    }
    const bool top = frame.key_length == 0;
    const size_t index = frame.next++;
    const JsonValue* child;
    if (array) {
      key += top ? '[' : '.';
      key += std::to_string(index);
      if (top) key += ']';
      child = &(*frame.container)[static_cast<rapidjson::SizeType>(index)];
    } else {
      const JsonValue::Member* member = frame.members[index];
      if (!top) key += '.';
      key.append(member->name.GetString(), member->name.GetStringLength());
      child = &member->value;
    }
    visit(*child);  // may grow the stack: `frame` is not used after this
  }
}

}  // namespace

std::string profile_csv_text(std::string_view profile_text) {
  // Read as nlohmann's reader reads it (parse_profile_or_null): one whole leading byte-order mark is
  // skipped, a NUL byte ends the text, and text that is not JSON is null. RapidJSON would also skip any
  // of the mark's bytes alone, which can start no JSON text.
  if (profile_text.starts_with("\xEF\xBB\xBF")) profile_text.remove_prefix(3);
  profile_text = profile_text.substr(0, profile_text.find('\0'));
  rapidjson::Document profile;
  constexpr unsigned kFlags =
      rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
  profile.Parse<kFlags>(profile_text.data(), profile_text.size());
  if (profile.HasParseError() || (!profile_text.empty() && static_cast<unsigned char>(profile_text[0]) >= 0x80)) {
    profile.SetNull();
  }

  // Each row goes straight into one buffer. The rows hold the text's names and values with little more
  // than a key's path around them, so the text's own size, with room for the paths, seldom needs a second
  // allocation.
  std::string out;
  out.reserve(profile_text.size() * 2 + 64);
  out += "key,value\n";
  for_each_leaf_of(profile, [&](std::string_view key, std::string_view field) {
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
