#include "export/pdf.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/pdf_reader.h"
#include "test_support/run_tool.h"
#include "test_support/temp_dir.h"

namespace orvanel {
namespace {

using namespace pdf_check;

struct OwnFolder {
  TempDir dir;
};

// A document made from a profile text, in a folder of its own (the folder is made before the reader).
class PdfFile : private OwnFolder, public PdfReader {
 public:
  explicit PdfFile(std::string_view profile) : PdfReader(dir.path() / "profile.pdf") {
    auto pdf = profile_pdf_document(profile);
    EXPECT_TRUE(pdf.has_value()) << pdf.error().message;
    if (pdf) std::ofstream(path(), std::ios::binary) << *pdf;
  }
};

// The oracle for the body: Python's own two-space pretty printer with sorted keys (one start for all).
std::vector<std::string> python_pretty(const std::vector<std::string>& profiles) {
  TempDir dir;
  std::vector<std::string> argv{"python3", "-c",
                                "import json,sys\n"
                                "for name in sys.argv[1:]:\n"
                                "    value = json.load(open(name, encoding='utf-8'))\n"
                                "    print(json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False), end='\\0')"};
  for (size_t i = 0; i < profiles.size(); ++i) {
    const auto file = dir.path() / ("p" + std::to_string(i) + ".json");
    std::ofstream(file, std::ios::binary) << profiles[i];
    argv.push_back(file.string());
  }
  const ToolRun run = run_tool(argv);
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> pretty;
  std::istringstream out(run.out);
  for (std::string one; std::getline(out, one, '\0');) pretty.push_back(one);
  EXPECT_EQ(pretty.size(), profiles.size());
  pretty.resize(profiles.size());
  return pretty;
}

std::string python_pretty(const std::string& profile) { return python_pretty(std::vector{profile})[0]; }

std::string many_fields(int count) {
  nlohmann::json profile = nlohmann::json::object();
  for (int i = 0; i < count; ++i) {
    profile["personal.field" + std::to_string(i)] = "value number " + std::to_string(i) + ", with a comma";
  }
  profile["_lastModified"] = 1700000000000;
  profile["consent-given"] = true;
  return profile.dump();
}

void expect_inside_margins(const std::vector<Word>& words) {
  ASSERT_FALSE(words.empty());
  for (const Word& w : words) {
    SCOPED_TRACE("page " + std::to_string(w.page) + " word " + w.text);
    EXPECT_GE(w.x_min, kMargin - 0.01);
    EXPECT_LE(w.x_max, kPageWidth - kMargin + 0.01);
    EXPECT_GE(w.y_min, kMargin - 0.01);
    EXPECT_LE(w.y_max, kPageHeight - kMargin + 0.01);
  }
}

TEST(ProfilePdf, DocumentPropertiesFontsAndStructure) {
  PdfFile pdf(R"({"_lastModified":1700000000000,"personal.fullName":"Ada Lovelace","consent":true})");
  const std::string info = pdf.info();
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Title:\s+Information Profile\n)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+595.276 x 841.89 pts \(A4\))"))) << info;

  // Every font is an embedded subset of DejaVu Sans; nothing falls back to a standard PDF font.
  const std::string fonts = pdf.fonts();
  std::istringstream lines(fonts);
  std::string line;
  int font_rows = 0;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2 || line.empty()) continue;  // the header and its rule
    ++font_rows;
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^[A-Z]{6}\+DejaVuSans\s+(TrueType|CID TrueType).*\byes\s+yes\s+yes\s)")))
        << line;
  }
  EXPECT_GE(font_rows, 1) << fonts;

  const ToolRun check = run_tool({"qpdf", "--check", pdf.path().string()});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
}

TEST(ProfilePdf, TextIsHeadingThenPrettyJson) {
  const std::vector<std::string> profiles{
      R"({"b":"2","a":{"list":[1,"two",null,false],"empty":{}, "none":[]},"_lastModified":1700000000000})",
      R"({"quote":"say \"hi\"","slash":"a\\b","lf":"one\ntwo","k":"first","k":"last"})",
      R"({"name":"Zoë Müller","city":"Москва","greeting":"Grüße, ça va?"})",
      "[1, 2.5, \"x\"]",
  };
  const std::vector<std::string> expected = python_pretty(profiles);
  for (size_t i = 0; i < profiles.size(); ++i) {
    PdfFile pdf(profiles[i]);
    EXPECT_EQ(normalise_spaces(pdf.text()), kHeading + " " + normalise_spaces(expected[i])) << profiles[i];
  }
}

TEST(ProfilePdf, EmptyAndUnreadableProfiles) {
  const std::pair<const char*, const char*> cases[] = {{"{}", "{}"}, {"not json at all", "null"}, {"", "null"},
                                                       {"{\"a\": ", "null"}};
  for (const auto& [profile, body] : cases) {
    PdfFile pdf(profile);
    EXPECT_EQ(normalise_spaces(pdf.text()), kHeading + " " + body) << profile;
    EXPECT_EQ(pdf.pages(), 1);
  }
}

TEST(ProfilePdf, LongProfileFlowsOverPagesInsideTheMargins) {
  const std::string profile = many_fields(400);
  PdfFile pdf(profile);
  EXPECT_GE(pdf.pages(), 5);
  EXPECT_EQ(normalise_spaces(pdf.text()), kHeading + " " + normalise_spaces(python_pretty(profile)));

  const std::vector<Word> words = pdf.words();
  expect_inside_margins(words);
  EXPECT_EQ(words.back().page, pdf.pages());

  // The heading is centred on the first page, the sentence under it starts at the left margin.
  ASSERT_GE(words.size(), 3u);
  ASSERT_EQ(words[0].text, "Information");
  ASSERT_EQ(words[1].text, "Profile");
  EXPECT_NEAR((words[0].x_min + words[1].x_max) / 2, kPageWidth / 2, 1.0);
  EXPECT_EQ(words[2].text, "This");
  EXPECT_NEAR(words[2].x_min, kMargin, 0.5);
  EXPECT_GT(words[2].y_min, words[1].y_max);
}

TEST(ProfilePdf, LongLinesWrapInsideTheMargins) {
  const std::string unbroken(300, 'W');
  std::string words_value;
  for (int i = 0; i < 60; ++i) words_value += "word" + std::to_string(i) + " ";
  const std::string profile = nlohmann::json{{"unbroken", unbroken}, {"sentence", words_value}}.dump();
  PdfFile pdf(profile);

  expect_inside_margins(pdf.words());
  // The unbroken string is cut inside the word, so only the text without white space compares.
  EXPECT_EQ(without_spaces(pdf.text()), without_spaces(kHeading + python_pretty(profile)));
  // Every word of the long sentence stays whole.
  const std::string text = pdf.text();
  for (int i = 0; i < 60; ++i) {
    const std::string w = "word" + std::to_string(i);
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\\s|\")" + w + "(\\s|\")"))) << w;
  }
}

// DejaVu Sans has no CJK glyphs: those come from Noto Sans CJK, embedded as a subset whose text copies
// back. What no installed face has (this emoji) is DejaVu Sans's missing-glyph box, and the rest stays.
TEST(ProfilePdf, CjkTextComesFromTheFallbackFaceAndReadsBack) {
  const std::string profile =
      R"({"a":"Zoë","b":"王小明","c":"日本語のテキスト 한국어","d":"Ελληνικά и кириллица","e":"emoji 😀 end",)"
      R"("f":"Wills 遗嘱 and more"})";
  PdfFile pdf(profile);
  const std::string text = normalise_spaces(pdf.text());
  EXPECT_EQ(text, kHeading + " " + normalise_spaces(python_pretty(profile)));
  for (std::string_view part : {"\"a\": \"Zoë\"", "\"b\": \"王小明\"", "\"c\": \"日本語のテキスト 한국어\"",
                                "\"f\": \"Wills 遗嘱 and more\""}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  expect_inside_margins(pdf.words());
  EXPECT_EQ(run_tool({"qpdf", "--check", pdf.path().string()}).exit_code, 0);

  // Two faces, both embedded subsets: DejaVu Sans and the CJK face.
  const std::string fonts = pdf.fonts();
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"([A-Z]{6}\+DejaVuSans\s.*\byes\s+yes\s+yes\s)"))) << fonts;
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"([A-Z]{6}\+NotoSansCJK\S*\s.*\byes\s+yes\s+yes\s)"))) << fonts;
}

// DejaVu Sans keeps every character it has: the Latin line is set exactly as in a document without CJK.
TEST(ProfilePdf, FallbackLeavesTheRestOfTheLayoutAsItWas) {
  PdfFile latin(R"({"a":"Zoë Müller","b":"x"})");
  PdfFile mixed(R"({"a":"Zoë Müller","b":"王小明"})");
  const std::vector<Word> before = latin.words();
  const std::vector<Word> after = mixed.words();
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i + 2 < before.size(); ++i) {  // up to the line that differs
    EXPECT_EQ(before[i].text, after[i].text);
    EXPECT_NEAR(before[i].x_min, after[i].x_min, 0.01) << before[i].text;
    EXPECT_NEAR(before[i].x_max, after[i].x_max, 0.01) << before[i].text;
    EXPECT_NEAR(before[i].y_min, after[i].y_min, 0.01) << before[i].text;
  }
  // The CJK value starts where the Latin one did, on the same line.
  const Word& x = before[before.size() - 2];
  const Word& cjk = after[after.size() - 2];
  EXPECT_EQ(cjk.text, "&quot;王小明&quot;");
  EXPECT_NEAR(cjk.x_min, x.x_min, 0.01);
  EXPECT_NEAR(cjk.y_max, x.y_max, 1.0);

  // A line of CJK wider than the page wraps inside the margins like any other.
  std::string many;
  for (int i = 0; i < 80; ++i) many += "遗";
  const std::string wide_profile = nlohmann::json{{"long", many}}.dump();
  PdfFile wide(wide_profile);
  const std::vector<Word> wrapped = wide.words();
  expect_inside_margins(wrapped);
  EXPECT_GT(wrapped.back().y_min - wrapped[wrapped.size() - 2].y_min, 10.0) << "the value goes on on a second line";
  EXPECT_EQ(without_spaces(wide.text()), without_spaces(kHeading + python_pretty(wide_profile)));
}

// The right-to-left letters of the line that starts with `key`, as a reader of the page meets them: right
// to left, a space where the gap between two is as wide as a space.
std::string right_to_left_reading(const std::vector<Word>& words, const std::string& key) {
  const auto start = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == "&quot;" + key + "&quot;:"; });
  if (start == words.end()) return "(no line for " + key + ")";
  struct Letters {
    double x_min, x_max;
    std::string text;
  };
  std::vector<Letters> found;
  for (const Word& w : words) {
    if (w.page != start->page || std::abs(w.y_max - start->y_max) > 1.0) continue;
    std::string rtl;
    for (size_t i = 0; i < w.text.size();) {
      const unsigned char lead = static_cast<unsigned char>(w.text[i]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // Hebrew and Arabic take two-byte sequences from D6 to DB (U+0590..U+06FF).
      if (length == 2 && lead >= 0xD6 && lead <= 0xDB) rtl += w.text.substr(i, length);
      i += length;
    }
    if (!rtl.empty()) found.push_back({w.x_min, w.x_max, rtl});
  }
  std::sort(found.begin(), found.end(), [](const Letters& a, const Letters& b) { return a.x_min > b.x_min; });
  std::string reading;
  for (size_t i = 0; i < found.size(); ++i) {
    if (i > 0 && found[i - 1].x_min - found[i].x_max > 2.0) reading += ' ';
    reading += found[i].text;
  }
  return reading;
}

// Hebrew and Arabic are laid out right to left (Arabic letters joined), and the text layer keeps them in
// the order they were written, so a reader copies back what was stored.
TEST(ProfilePdf, RightToLeftTextReadsInWritingOrder) {
  const std::string hebrew = "עברית ומספרים";
  const std::string arabic = "اللغة العربية جميلة";
  const std::string profile = nlohmann::json{{"ar", arabic}, {"he", hebrew + " 123"}, {"mixed", "Ada " + hebrew}}.dump();
  PdfFile pdf(profile);
  const std::vector<Word> words = pdf.words();
  EXPECT_EQ(right_to_left_reading(words, "he"), hebrew);
  EXPECT_EQ(right_to_left_reading(words, "ar"), arabic);
  EXPECT_EQ(right_to_left_reading(words, "mixed"), hebrew);
  expect_inside_margins(words);

  const std::string text = pdf.text();
  for (const std::string& stored : {hebrew, arabic, std::string("123")}) {
    EXPECT_NE(text.find(stored), std::string::npos) << stored << " in\n" << text;
  }
  // The Latin start of the mixed line stays at the left, before the Hebrew.
  const auto ada = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "&quot;Ada"; });
  ASSERT_NE(ada, words.end());
  for (const Word& w : words) {
    if (std::abs(w.y_max - ada->y_max) < 1.0 && w.text != ada->text && w.text.find("mixed") == std::string::npos) {
      EXPECT_GT(w.x_min, ada->x_max) << w.text;
    }
  }
}

// Characters cairo refuses as text (noncharacters) are drawn as U+FFFD, and the export is made.
TEST(ProfilePdf, NoncharactersAndNulAreDrawnAndTheDocumentIsMade) {
  const std::string profile = "{\"a\":\"x\xEF\xBF\xBF y\",\"b\":\"\xEF\xB7\x90\",\"c\":\"nul\\u0000here\","
                              "\"d\":\"\xF4\x8F\xBF\xBE end\",\"e\":\"\xEF\xBF\xBE\"}";
  auto document = profile_pdf_document(profile);
  ASSERT_TRUE(document.has_value()) << document.error().message;
  PdfFile pdf(profile);
  const std::string text = normalise_spaces(pdf.text());
  for (std::string_view part : {"\"a\": \"x\xEF\xBF\xBD y\"", "\"b\": \"\xEF\xBF\xBD\"", "\"c\": \"nul\\u0000here\"",
                                "\"d\": \"\xEF\xBF\xBD end\"", "\"e\": \"\xEF\xBF\xBD\""}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
}

// The resident size of this process in bytes.
size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  }
  ADD_FAILURE() << "no VmRSS in /proc/self/status";
  return 0;
}

// The faces are loaded once for the process: documents in every script, one after the other, keep none of
// theirs.
TEST(ProfilePdf, ManyDocumentsKeepNoFontsBehind) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back on purpose";
#endif
  const std::string profile =
      nlohmann::json{{"a", "Zoë Müller"}, {"b", "王小明 한국어"}, {"c", "اللغة العربية"}, {"d", "עברית"}}.dump();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(profile_pdf_document(profile));
  const size_t before = resident_bytes();
  for (int i = 0; i < 500; ++i) {
    auto pdf = profile_pdf_document(profile);
    ASSERT_TRUE(pdf) << pdf.error().message;
  }
  const size_t after = resident_bytes();
  EXPECT_LT(after, before + 20 * 1024 * 1024) << "grew from " << before << " to " << after << " bytes";
}

TEST(ProfilePdf, DeeplyNestedProfileIsShownWithoutCrashing) {
  std::string profile(5000, '[');
  profile.append(5000, ']');
  PdfFile pdf(profile);
  EXPECT_EQ(without_spaces(pdf.text()), without_spaces(kHeading + profile));
}

TEST(ProfilePdf, EmbeddedFamilyIsDejaVuSansInOrder) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const char* styles[] = {"Book", "Bold", "Oblique", "Bold Oblique"};
  for (size_t i = 0; i < 4; ++i) {
    const ByteView data = embedded_font_family()[i];
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face), 0);
    EXPECT_STREQ(face->family_name, "DejaVu Sans");
    EXPECT_STREQ(face->style_name, styles[i]);
    EXPECT_TRUE(FT_IS_SFNT(face));
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

}  // namespace
}  // namespace orvanel
