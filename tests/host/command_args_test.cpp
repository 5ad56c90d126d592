/*
 * Tests CommandArgs, which takes a command's name and JSON argument text and then hands out typed
 * values by key, and read_save_upload_call, which reads the save_upload record under the key args.
 * Each refusal is checked by its exact text: a prefix naming the key and the command, then a cause
 * worded like a JSON decoder's type errors. A text that is not JSON is not refused by parse
 * itself; it shows up at the first typed read or at check_parsed. The tables pair one input with
 * the value or cause it must give, so a new case is one more row.
 */
#include "host/command_args.h"

#include <gtest/gtest.h>

#include "host/upload_args.h"

namespace orvanel {
namespace {

// The cause repeats the command and the key after the prefix that already names them, so the full
// text is pinned here.
TEST(CommandArgs, MissingRequiredKeyNamesCommandAndKey) {
  auto args = CommandArgs::parse("delete_file_cmd", "{}");
  auto id = args.integer("fileId");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message,
            "invalid args `fileId` for command `delete_file_cmd`: command delete_file_cmd missing required key fileId");
}

// One row of the integer table: the JSON placed under fileId, whether it must be accepted, the
// value it must then give, and the cause it must give otherwise (empty for accepted rows).
struct IntegerCase {
  const char* json;
  bool accepted;
  int64_t value;
  const char* cause;  // expected cause when refused
};

// The accepted range is exactly INT64_MIN to INT64_MAX: one past the top is an "invalid value",
// while fractions, exponents, strings, null, booleans and arrays are "invalid type". A whole
// number written with an exponent, 1e3, is still refused and reported as floating point 1000.0.
TEST(CommandArgs, IntegersMustBeWholeSigned64BitNumbersWithoutFractionOrExponent) {
  const IntegerCase cases[] = {
      {"7", true, 7, ""},
      {"-9223372036854775808", true, INT64_MIN, ""},
      {"9223372036854775807", true, INT64_MAX, ""},
      {"9223372036854775808", false, 0, "invalid value: integer `9223372036854775808`, expected i64"},
      {"2.0", false, 0, "invalid type: floating point `2.0`, expected i64"},
      {"1e3", false, 0, "invalid type: floating point `1000.0`, expected i64"},
      {"\"3\"", false, 0, "invalid type: string \"3\", expected i64"},
      {"null", false, 0, "invalid type: null, expected i64"},
      {"true", false, 0, "invalid type: boolean `true`, expected i64"},
      {"[1]", false, 0, "invalid type: sequence, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Each value becomes the only member of an object, so "7" is sent as {"fileId":7}.
    auto args = CommandArgs::parse("delete_file_cmd", std::string("{\"fileId\":") + c.json + "}");
    auto id = args.integer("fileId");
    if (c.accepted) {
      // The streamed message shows the refusal text when a row that should pass is refused.
      ASSERT_TRUE(id) << id.error().message;
      EXPECT_EQ(*id, c.value);
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().message, std::string("invalid args `fileId` for command `delete_file_cmd`: ") + c.cause);
    }
  }
}

// Absent and null both give an empty optional with no error, but a present value of the wrong type
// is still an error: the string "3" under folderId is refused, not treated as absent.
TEST(CommandArgs, OptionalValuesAreNoneWhenAbsentOrNullAndTypedOtherwise) {
  auto args = CommandArgs::parse("move_file_cmd", R"({"fileId":7,"gone":null,"folderId":"3","category":5})");
  EXPECT_EQ(args.optional_integer("absent").value(), std::nullopt);
  EXPECT_EQ(args.optional_integer("gone").value(), std::nullopt);
  EXPECT_EQ(args.optional_text("gone").value(), std::nullopt);
  auto folder = args.optional_integer("folderId");
  ASSERT_FALSE(folder);
  // Only the prefix is checked here; the cause for a string where an integer is wanted is pinned
  // in the integer table.
  EXPECT_TRUE(folder.error().message.starts_with("invalid args `folderId` for command `move_file_cmd`: "));
  auto category = args.optional_text("category");
  ASSERT_FALSE(category);
  EXPECT_EQ(category.error().message,
            "invalid args `category` for command `move_file_cmd`: invalid type: integer `5`, expected a string");
}

// Unlike optional_text, the required text reader refuses null with a type error rather than
// reporting it as a missing key.
TEST(CommandArgs, NullIsNotAText) {
  auto args = CommandArgs::parse("create_folder_cmd", R"({"name":null,"parentId":"x"})");
  auto name = args.text("name");
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().message,
            "invalid args `name` for command `create_folder_cmd`: invalid type: null, expected a string");
}

// The truncated object is reported by the first typed read, under that read's key; a command that
// reads no keys calls check_parsed instead, whose prefix names no key, and an empty object passes
// it.
TEST(CommandArgs, TextThatIsNotJsonFailsTheFirstKeyAndTheCommandsWithoutKeys) {
  auto args = CommandArgs::parse("save_profile_data", "{\"profileJson\":");
  auto profile = args.text("profileJson");
  ASSERT_FALSE(profile);
  EXPECT_TRUE(profile.error().message.starts_with("invalid args `profileJson` for command `save_profile_data`: "));
  auto none = CommandArgs::parse("list_folders_cmd", "nonsense").check_parsed();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message.starts_with("invalid args for command `list_folders_cmd`: "));
  EXPECT_TRUE(CommandArgs::parse("list_folders_cmd", "{}").check_parsed());
}

// Anything after the root value is refused, NUL bytes included: trailing text, a NUL then text, a
// lone trailing NUL, and a space, a NUL and a second object. Leading and trailing tabs, CR, LF and
// spaces are still accepted, as the last check shows.
TEST(CommandArgs, OnlyWhiteSpaceMayFollowTheValue) {
  using namespace std::string_literals;
  // The s suffix makes each piece a std::string, so + '\0' appends a NUL byte; on a plain literal
  // it would be pointer arithmetic and the NUL would not be in the text.
  for (const std::string& text : {R"({"name":"a"} x)"s, R"({"name":"a"})"s + '\0' + "x", R"({"name":"a"})"s + '\0',
                                  R"({"name":"a"} )"s + '\0' + " {}"}) {
    SCOPED_TRACE(text);
    auto args = CommandArgs::parse("create_folder_cmd", text);
    auto name = args.text("name");
    ASSERT_FALSE(name);
    EXPECT_TRUE(name.error().message.starts_with(
        "invalid args `name` for command `create_folder_cmd`: The document root must not be followed by other values."))
        << name.error().message;
    // check_parsed fails as well, so the trailing data is a fault of the whole parse and not only
    // of the read of name.
    EXPECT_FALSE(args.check_parsed());
  }
  EXPECT_EQ(CommandArgs::parse("create_folder_cmd", "\t{\"name\":\"a\"}\r\n ").text("name").value(), "a");
}

// Arguments nested `depth` levels deep: an object holding `key`, then arrays.
std::string nested_args(std::string_view key, size_t depth) {
  // The object counts as one level and depth - 1 arrays sit inside it; for key "shares" and depth
  // 3 the text is {"shares":[[]]}.
  return "{\"" + std::string(key) + "\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// At 128 levels the text parses and the innermost value is an array, so share_principals fails
// with a type error rather than a depth error.
TEST(CommandArgs, NestingIsBoundedAt128Levels) {
  auto deepest = CommandArgs::parse("set_folder_shares_cmd", nested_args("shares", 128));
  ASSERT_TRUE(deepest.check_parsed());
  EXPECT_EQ(deepest.share_principals("shares").error().message,
            "invalid args `shares` for command `set_folder_shares_cmd`: invalid type: sequence, expected a string");
  // Depth 129 and depth 100,000 give the same text at the same byte, so reading stops at the first
  // level too deep. Byte 137 follows: {"shares": is 10 bytes, the k-th '[' sits at index 9 + k and
  // opens level k + 1, so level 129 opens at k = 128, index 137.
  for (size_t depth : {129, 100'000}) {
    auto args = CommandArgs::parse("set_folder_shares_cmd", nested_args("shares", depth));
    EXPECT_EQ(args.share_principals("shares").error().message,
              "invalid args `shares` for command `set_folder_shares_cmd`: nested deeper than 128 levels (at byte 137)");
  }
  // The same bound holds for a key the upload reader never reads, and it is reported before the
  // missing args key; with the 5-letter key other the prefix is one byte shorter, so the fault is
  // at byte 136.
  auto upload = read_save_upload_call("save_upload", nested_args("other", 100'000));
  EXPECT_EQ(upload.error().message,
            "invalid args `args` for command `save_upload`: nested deeper than 128 levels (at byte 136)");
}

// A root that is not an object parses but has no keys: a required read reports the key missing and
// an optional read gives empty.
TEST(CommandArgs, ArgumentsThatAreNotAnObjectHaveNoKeys) {
  auto args = CommandArgs::parse("delete_file_cmd", "[7]");
  EXPECT_EQ(args.integer("fileId").error().message,
            "invalid args `fileId` for command `delete_file_cmd`: command delete_file_cmd missing required key fileId");
  EXPECT_EQ(args.optional_integer("folderId").value(), std::nullopt);
}

// One row of the share table: the JSON placed under shares, and either "ok:" then
// principal=permission pairs in order, or the cause after the fixed prefix.
struct ShareCase {
  const char* shares;
  const char* outcome;  // "ok:<p>=<q>,..." or the expected cause
};

// A share is an object with principal and permission or a two-element array in that order, and the
// two forms may be mixed in one list. Unknown members are ignored even when repeated, while a
// repeated known member is refused. A one-element array names the struct and its two elements; a
// three-element array says fewer elements.
TEST(CommandArgs, SharePrincipalsByObjectOrPosition) {
  const ShareCase cases[] = {
      {"[]", "ok:"},
      {R"([{"principal":"ann","permission":"view","extra":1},["bob","edit"]])", "ok:ann=view,bob=edit"},
      {R"([{"principal":"ann"}])", "missing field `permission`"},
      {R"([{"permission":"view"}])", "missing field `principal`"},
      {R"([{"principal":"ann","permission":"view","principal":"eve"}])", "duplicate field `principal`"},
      {R"([{"principal":"ann","permission":"view","other":1,"other":2}])", "ok:ann=view"},
      {R"([["bob"]])", "invalid length 1, expected struct SharePrincipal with 2 elements"},
      {R"([["bob","edit","x"]])", "invalid length 3, expected fewer elements in array"},
      {R"([{"principal":1,"permission":"view"}])", "invalid type: integer `1`, expected a string"},
      {R"(["ann"])", "invalid type: string \"ann\", expected struct SharePrincipal"},
      {R"({"principal":"ann"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shares);
    // folderId is sent so the text looks like a real call; only shares is read.
    auto args = CommandArgs::parse("set_folder_shares_cmd", std::string(R"({"folderId":1,"shares":)") + c.shares + "}");
    auto shares = args.share_principals("shares");
    std::string outcome;
    if (shares) {
      outcome = "ok:";
      for (size_t i = 0; i < shares->size(); ++i) {
        if (i) outcome += ",";
        outcome += (*shares)[i].principal + "=" + (*shares)[i].permission;
      }
    } else {
      const std::string prefix = "invalid args `shares` for command `set_folder_shares_cmd`: ";
      ASSERT_TRUE(shares.error().message.starts_with(prefix)) << shares.error().message;
      // Only the cause is kept so the table stays short; a wrong prefix fails the ASSERT before
      // this.
      outcome = shares.error().message.substr(prefix.size());
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// ---- save_upload ----

std::string upload_outcome(const std::string& args_json) {
  // Turns one read into a string to compare: on success "ok:[bytes],name,kind,mime,folder" with
  // "-" for an absent mime or folder, e.g. "ok:[1,2,3],a.txt,document,-,-"; on failure the cause
  // without its prefix, or "BAD PREFIX: " and the whole text so a wrong prefix shows up as a
  // mismatch.
  auto args = read_save_upload_call("save_upload", args_json);
  if (!args) {
    const std::string prefix = "invalid args `args` for command `save_upload`: ";
    if (!args.error().message.starts_with(prefix)) return "BAD PREFIX: " + args.error().message;
    return args.error().message.substr(prefix.size());
  }
  std::string text = "ok:[";
  for (size_t i = 0; i < args->file_bytes.size(); ++i) text += (i ? "," : "") + std::to_string(args->file_bytes[i]);
  text += "]," + args->file_name + "," + args->kind + "," + args->mime.value_or("-") + "," +
          (args->folder_id ? std::to_string(*args->folder_id) : "-");
  return text;
}

// The record is an object with named fields or an array in the order bytes, name, kind, mime,
// folder. In the array form mime and folder must be present (four elements are refused), while the
// object form may leave them out. Each byte is an integer from 0 to 255 and -0 reads as 0; folder
// has the full i64 range. Keys beside args are ignored however deeply nested, and a root without
// args, an array root included, reports args missing.
TEST(SaveUploadArgs, ObjectAndPositionalFormsAndTheirFaults) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"args":{"fileBytes":[1,2,3],"fileName":"a.txt","kind":"document","mime":null,"folderId":null}})",
       "ok:[1,2,3],a.txt,document,-,-"},
      {R"({"args":[[1,2,3],"a.txt","document",null,null]})", "ok:[1,2,3],a.txt,document,-,-"},
      {R"({"args":[[],"b.png","image","image/png",-4]})", "ok:[],b.png,image,image/png,-4"},
      {R"({"args":[[-0],"b","image",null,-9223372036854775808]})", "ok:[0],b,image,-,-9223372036854775808"},
      {R"({"args":[[1],"b","image",null,9223372036854775808]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"args":[[1],"b","image",null,1e3]})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"args":[[4294967296],"b","image",null,null]})", "invalid value: integer `4294967296`, expected u8"},
      {R"({"other":[1,{"x":[2]}],"args":{"kind":"k","extra":{"a":[1,2]},"fileName":"f","fileBytes":[0,255]}})",
       "ok:[0,255],f,k,-,-"},
      {R"({"args":{"fileBytes":[256],"fileName":"a","kind":"k"}})", "invalid value: integer `256`, expected u8"},
      {R"({"args":{"fileBytes":[-1],"fileName":"a","kind":"k"}})", "invalid value: integer `-1`, expected u8"},
      {R"({"args":{"fileBytes":[1.5],"fileName":"a","kind":"k"}})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"args":{"fileBytes":[[1]],"fileName":"a","kind":"k"}})", "invalid type: sequence, expected u8"},
      {R"({"args":{"fileBytes":"AQID","fileName":"a","kind":"k"}})",
       "invalid type: string \"AQID\", expected a sequence"},
      {R"({"args":[[1,2,3],"a.txt","document",null]})",
       "invalid length 4, expected struct SaveUploadArgs with 5 elements"},
      {R"({"args":[[1,2,3],"a.txt","document",null,null,1]})", "invalid length 6, expected fewer elements in array"},
      {R"({"args":[[1,2,3],"a.txt","document",null,null,[7,8],{"a":1}]})",
       "invalid length 7, expected fewer elements in array"},
      {R"({"args":{"fileBytes":[1],"fileName":"a","fileName":"b","kind":"k"}})", "duplicate field `fileName`"},
      {R"({"args":{"fileBytes":[1],"kind":"k"}})", "missing field `fileName`"},
      {R"({"args":{"fileName":"a","kind":"k"}})", "missing field `fileBytes`"},
      {R"({"args":{"fileBytes":[1],"fileName":"a","kind":"k","folderId":2.0}})",
       "invalid type: floating point `2.0`, expected i64"},
      {R"({"args":{"fileBytes":[1],"fileName":null,"kind":"k"}})", "invalid type: null, expected a string"},
      {R"({"args":null})", "invalid type: null, expected struct SaveUploadArgs"},
      {R"({"args":"x"})", "invalid type: string \"x\", expected struct SaveUploadArgs"},
      {R"({})", "command save_upload missing required key args"},
      {R"([1,2])", "command save_upload missing required key args"},
  };
  for (const auto& [json, outcome] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(upload_outcome(json), outcome);
  }
}

// A record that would read well is refused when the text as a whole is not JSON: trailing text, a
// NUL then text, the byte 0xff inside a string, or a trailing comma in an array.
TEST(SaveUploadArgs, TextThatIsNotJsonIsRefusedEvenAfterAGoodRecord) {
  for (std::string text : {std::string(R"({"args":[[1],"a","k",null,null]} trailing)"),
                           std::string(R"({"args":[[1],"a","k",null,null]})") + '\0' + "x",
                           std::string(R"({"args":[[1],"a\xff","k",null,null]})"),
                           std::string(R"({"args":[[1,],"a","k",null,null]})")}) {
    std::string outcome = upload_outcome(text);
    EXPECT_FALSE(outcome.starts_with("ok:")) << outcome;
  }
}

// fileBytes holds n sevens; exactly kMaxUploadBytes is accepted and one more is refused with a
// size text, not a type text.
TEST(SaveUploadArgs, ReaderStopsPastTheUploadBound) {
  auto upload_of = [](size_t n) {
    std::string json = R"({"args":{"fileName":"big","kind":"document","fileBytes":[)";
    // Each element takes at most two characters (",7"), and the 8 spare bytes cover the closing
    // "]}}".
    json.reserve(json.size() + 2 * n + 8);
    for (size_t i = 0; i < n; ++i) json += i ? ",7" : "7";
    return json + "]}}";
  };
  auto at_limit = read_save_upload_call("save_upload", upload_of(kMaxUploadBytes));
  ASSERT_TRUE(at_limit) << at_limit.error().message;
  EXPECT_EQ(at_limit->file_bytes.size(), kMaxUploadBytes);
  auto over = read_save_upload_call("save_upload", upload_of(kMaxUploadBytes + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message,
            "invalid args `args` for command `save_upload`: File too large (limit 104857600 bytes)");
}

}  // namespace
}  // namespace orvanel
