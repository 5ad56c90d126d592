/*
 * Checks the two-column CSV that profile_csv_text makes from profile JSON. flatten_json turns the
 * document into key/value pairs: nested keys joined with dots, top-level array indices in
 * brackets, keys in byte order. A field is quoted only when it holds a comma, quote or line end,
 * or could start a spreadsheet formula. Text that is not JSON gives one row with an empty key and
 * an empty value. A last check has Python's csv reader parse the output back into the same pairs.
 */
#include "export/csv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_support/run_tool.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

struct CsvCase {
  const char* name;
  std::string profile;
  std::string file;
};

TEST(ProfileCsv, FileForEachKindOfProfile) {
  // Empty arrays and objects write no row, while null writes an empty value, and a scalar at the
  // top level gets an empty key. Duplicate names keep the last value. Names sort by byte, so "B"
  // comes before "_lastModified", which comes before "a".
  const CsvCase cases[] = {
      {"empty object", "{}", "key,value\n"},
      {"empty containers and null", R"({"a":[],"b":{},"c":null})", "key,value\nc,\n"},
      {"top-level true", "true", "key,value\n,true\n"},
      {"top-level number", "17", "key,value\n,17\n"},
      {"not json", "name: Ada", "key,value\n,\n"},
      {"empty text", "", "key,value\n,\n"},
      {"scalars", R"({"f":false,"n":2.5,"t":true,"z":-3})", "key,value\nf,false\nn,2.5\nt,true\nz,\"'-3\"\n"},
      {"quoting only where needed",
       R"({"addr":"1 Main St, Town","cr":"a\rb","empty":"","lf":"a\nb","plain":"x y","q":"say \"hi\""})",
       "key,value\naddr,\"1 Main St, Town\"\ncr,\"a\rb\"\nempty,\nlf,\"a\nb\"\nplain,x y\nq,\"say \"\"hi\"\"\"\n"},
      {"key that needs quotes", R"({"x,y":"1"})", "key,value\n\"x,y\",1\n"},
      {"nested", R"({"a":{"b":[1,{"c":null}]}})", "key,value\na.b.0,1\na.b.1.c,\n"},
      {"top-level array", R"([{"name":"x"},2,[true]])", "key,value\n[0].name,x\n[1],2\n[2].0,true\n"},
      {"duplicate names keep the last", R"({"k":"first","k":"second"})", "key,value\nk,second\n"},
      {"byte order of names", R"({"a":"1","_lastModified":1700000000000,"B":"2"})",
       "key,value\nB,2\n_lastModified,1700000000000\na,1\n"},
      {"non-ascii kept as is", R"({"name":"Zoë Ивановa 日本","é":"x"})",
       "key,value\nname,Zoë Ивановa 日本\né,x\n"},
      // What a spreadsheet would evaluate is written as quoted text with a ' before it, keys as well.
      {"formula starts", R"j({"a":"=HYPERLINK(\"http://x\",\"y\")","b":"+64 21 555","c":"-500","d":"@SUM(A1)",)j"
                         R"("e":"\tx","f":"\r=1","g":"a=1","h":"'=1","i":" =1"})",
       "key,value\na,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\nb,\"'+64 21 555\"\nc,\"'-500\"\n"
       "d,\"'@SUM(A1)\"\ne,\"'\tx\"\nf,\"'\r=1\"\ng,a=1\nh,'=1\ni, =1\n"},
      {"formula key", R"({"=cmd":"x","-":"-"})", "key,value\n\"'-\",\"'-\"\n\"'=cmd\",x\n"},
      {"escapes unescaped", R"({"s":"tab\there \u00e9 \\"})", "key,value\ns,tab\there é \\\n"},
  };
  // Values or keys starting with =, +, -, @, tab or carriage return get the leading apostrophe and
  // quotes. A formula sign later in the text, an apostrophe already first, or a leading space
  // leaves the field as it is.
  for (const auto& c : cases) {
    EXPECT_EQ(profile_csv_text(c.profile), c.file) << c.name;
  }
}

TEST(ProfileCsv, PrefixJoinsWithDots) {
  // A non-empty prefix starts each key, joined by a dot. Keys sort as whole strings, so "p.k"
  // comes before "p.list.0".
  const auto pairs = flatten_json("p", nlohmann::json::parse(R"({"list":["x",{"y":1}],"k":null})"));
  const KeyValuePairs expected{{"p.k", ""}, {"p.list.0", "x"}, {"p.list.1.y", "1"}};
  EXPECT_EQ(pairs, expected);
}

TEST(ProfileCsv, DeeplyNestedProfileDoesNotExhaustTheStack) {
  // The outermost array's index is written "[0]" and each inner one ".0". The loop adds depth - 2
  // dotted indices and the expected line one more, giving 200000 indices in all.
  const size_t depth = 200000;
  std::string text(depth, '[');
  text += "1";
  text.append(depth, ']');
  const std::string csv = profile_csv_text(text);
  std::string key = "[0]";
  for (size_t i = 2; i < depth; ++i) key += ".0";
  EXPECT_EQ(csv, "key,value\n" + key + ".0,1\n");
}

// An independent reader: Python's csv module must read back exactly the pairs, header first.
TEST(ProfileCsv, PythonCsvReadsBackThePairs) {
  const std::string profile = R"({"_lastModified":1700000000000,"address":"12 High St, Flat 3","quote":"a \"b\" c",)"
                              R"("multi":"line one\nline two\r\nline three","empty":"","flag":true,)"
                              R"("Upper":"x","nested":{"list":[1,null,"é,ü"]},"spaces":"  lead and trail  "})";
  TempDir dir;
  const auto path = dir.path() / "profile.csv";
  // Binary mode keeps the bytes as written, so line ends inside quoted values reach the reader
  // unchanged.
  std::ofstream(path, std::ios::binary) << profile_csv_text(profile);

  // The script fails on a leading byte order mark. It reads with newline='' so quoted line breaks,
  // including the CR LF in "multi", stay inside their fields.
  const char* script =
      "import csv, io, json, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    data = f.read()\n"
      "assert not data.startswith('\\ufeff')\n"
      "rows = list(csv.reader(io.StringIO(data, newline='')))\n"
      "print(json.dumps(rows, ensure_ascii=False))\n";
  const ToolRun run = run_tool({"python3", "-c", script, path.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out;

  nlohmann::json expected = nlohmann::json::array({{"key", "value"}});
  // The expected rows come from flatten_json itself, so this checks the CSV writing rather than
  // the flattening. Eight top-level keys, with the three-item nested list expanding to three rows,
  // give 11 pairs plus the header, hence 12.
  for (const auto& [key, value] : flatten_json("", nlohmann::json::parse(profile))) {
    expected.push_back({key, value});
  }
  EXPECT_EQ(nlohmann::json::parse(run.out), expected);
  EXPECT_EQ(expected.size(), 12u);
}

}  // namespace
}  // namespace orvanel
