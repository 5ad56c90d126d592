// The command argument readers against RapidJSON's tree parser as the oracle: a call is read only when the
// tree parser takes it as one strict JSON value (nothing after it, at most 128 levels deep), and then the
// readers give the tree's values; the streaming `save_upload` reader accepts exactly the records the tree
// holds and gives the same fields.
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "host/command_args.h"
#include "host/upload_args.h"

namespace orvanel {
namespace {

using Value = rapidjson::Value;

constexpr size_t kMaxDepth = 128;

std::string_view text_of(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

// Arrays and objects open at once at the deepest point, walked without recursion.
size_t depth_of(const Value& root) {
  std::vector<std::pair<const Value*, size_t>> open{{&root, 1}};
  size_t deepest = 0;
  while (!open.empty()) {
    auto [value, depth] = open.back();
    open.pop_back();
    if (value->IsArray()) {
      deepest = std::max(deepest, depth);
      for (const Value& element : value->GetArray()) open.emplace_back(&element, depth + 1);
    } else if (value->IsObject()) {
      deepest = std::max(deepest, depth);
      for (const auto& member : value->GetObject()) open.emplace_back(&member.value, depth + 1);
    }
  }
  return deepest;
}

// The oracle's tree: nullopt when the text is not a call's JSON. A NUL byte can stand nowhere in JSON text
// (the tree parser alone would stop at it).
std::optional<rapidjson::Document> tree_of(std::string_view text) {
  rapidjson::Document document;
  if (text.empty()) {
    document.SetObject();
    return document;
  }
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // A plain byte stream: Document::Parse's own stream would skip stray byte-order-mark bytes ("\xbf{}").
  rapidjson::MemoryStream stream(text.data(), text.size());
  document.ParseStream<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(stream);
  if (document.HasParseError() || depth_of(document) > kMaxDepth) return std::nullopt;
  return document;
}

const Value* last_member(const Value& root, std::string_view key) {
  if (!root.IsObject()) return nullptr;
  const Value* found = nullptr;
  for (const auto& member : root.GetObject()) {
    if (text_of(member.name) == key) found = &member.value;
  }
  return found;
}

void check_readers(std::string_view text) {
  auto args = CommandArgs::parse("fuzz_cmd", text);
  const auto tree = tree_of(text);
  FUZZ_CHECK(args.check_parsed().has_value() == tree.has_value());

  auto name = args.text("name");
  auto optional_name = args.optional_text("name");
  auto id = args.integer("id");
  auto optional_id = args.optional_integer("id");
  (void)args.share_principals("shares");
  if (!tree) {
    FUZZ_CHECK(!name && !optional_name && !id && !optional_id);
    return;
  }
  const Value* name_value = last_member(*tree, "name");
  FUZZ_CHECK(name.has_value() == (name_value && name_value->IsString()));
  if (name) FUZZ_CHECK(*name == text_of(*name_value));
  FUZZ_CHECK(optional_name.has_value() == (!name_value || name_value->IsNull() || name_value->IsString()));
  const Value* id_value = last_member(*tree, "id");
  FUZZ_CHECK(id.has_value() == (id_value && id_value->IsInt64()));
  if (id) FUZZ_CHECK(*id == id_value->GetInt64());
  FUZZ_CHECK(optional_id.has_value() == (!id_value || id_value->IsNull() || id_value->IsInt64()));
}

// One `save_upload` record from the tree, by the same rules; nullopt when it is refused.
constexpr std::string_view kFields[] = {"fileBytes", "fileName", "kind", "mime", "folderId"};

bool read_field(size_t field, const Value& value, SaveUploadArgs& record) {
  switch (field) {
    case 0:
      if (!value.IsArray() || value.Size() > kMaxUploadBytes) return false;
      record.file_bytes.clear();
      for (const Value& element : value.GetArray()) {
        if (!element.IsUint() || element.GetUint() > 255) return false;
        record.file_bytes.push_back(static_cast<uint8_t>(element.GetUint()));
      }
      return true;
    case 1:
    case 2:
      if (!value.IsString()) return false;
      (field == 1 ? record.file_name : record.kind) = text_of(value);
      return true;
    case 3:
      if (value.IsNull()) return true;
      if (!value.IsString()) return false;
      record.mime = std::string(text_of(value));
      return true;
    default:
      if (value.IsNull()) return true;
      if (!value.IsInt64()) return false;
      record.folder_id = value.GetInt64();
      return true;
  }
}

std::optional<SaveUploadArgs> tree_record(const Value& value) {
  SaveUploadArgs record;
  if (value.IsArray()) {
    if (value.Size() != std::size(kFields)) return std::nullopt;
    for (size_t f = 0; f < std::size(kFields); ++f) {
      if (!read_field(f, value[static_cast<rapidjson::SizeType>(f)], record)) return std::nullopt;
    }
    return record;
  }
  if (!value.IsObject()) return std::nullopt;
  bool seen[std::size(kFields)] = {};
  for (const auto& member : value.GetObject()) {
    for (size_t f = 0; f < std::size(kFields); ++f) {
      if (text_of(member.name) != kFields[f]) continue;
      if (seen[f] || !read_field(f, member.value, record)) return std::nullopt;
      seen[f] = true;
    }
  }
  if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
  return record;
}

// Every "args" member must be a good record; the last one is the call's.
std::optional<SaveUploadArgs> tree_upload(std::string_view text) {
  const auto tree = tree_of(text);
  if (!tree || !tree->IsObject()) return std::nullopt;
  std::optional<SaveUploadArgs> last;
  for (const auto& member : tree->GetObject()) {
    if (text_of(member.name) != "args") continue;
    last = tree_record(member.value);
    if (!last) return std::nullopt;
  }
  return last;
}

void check_upload_reader(std::string_view text) {
  auto streamed = read_save_upload_call("save_upload", text);
  const auto expected = tree_upload(text);
  FUZZ_CHECK(streamed.has_value() == expected.has_value());
  if (!streamed) return;
  FUZZ_CHECK(streamed->file_bytes == expected->file_bytes);
  FUZZ_CHECK(streamed->file_name == expected->file_name && streamed->kind == expected->kind);
  FUZZ_CHECK(streamed->mime == expected->mime && streamed->folder_id == expected->folder_id);
}

}  // namespace
}  // namespace orvanel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = orvanel::fuzz::as_text(data, size);
  orvanel::check_readers(text);
  orvanel::check_upload_reader(text);
  return 0;
}
