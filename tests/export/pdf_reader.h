/*
 * Test helpers that read a generated PDF back through external command-line tools and parse their
 * text output. PdfReader runs one tool per call. pages reads the count from the info output, and
 * words parses the bounding-box HTML output into Word records. The constants give A4 and a 10 mm
 * margin in PDF points. The two spacing helpers let text be compared regardless of line breaks and
 * indentation.
 */
#pragma once
// Reading our PDFs back with independent tools, for the export tests.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "test_support/run_tool.h"

namespace orvanel::pdf_check {

// 72 points per inch over 25.4 mm per inch makes 1 mm about 2.835 points, so A4's 210 mm is about
// 595.28 points.
constexpr double kMm = 72.0 / 25.4;
constexpr double kPageWidth = 210 * kMm;
constexpr double kPageHeight = 297 * kMm;
constexpr double kMargin = 10 * kMm;
inline const std::string kHeading = "Information Profile This PDF was generated locally from your current profile data.";

inline std::string normalise_spaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // space is set only once some output exists, so leading white space is dropped. It is
      // written only before the next visible character, so trailing white space is dropped too: "
      // a \n b " becomes "a b".
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

inline std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

struct Word {
  int page;
  double x_min, y_min, x_max, y_max;
  std::string text;
};

// What Debian's PDF readers (poppler-utils) find in a file.
class PdfReader {
 public:
  explicit PdfReader(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  std::string text() const { return tool({"pdftotext", "-enc", "UTF-8", path_.string(), "-"}); }
  std::string info() const { return tool({"pdfinfo", path_.string()}); }
  std::string fonts() const { return tool({"pdffonts", path_.string()}); }
  int pages() const {
    std::smatch m;
    const std::string i = info();
    // Gives 0 when the info output has no "Pages:" line.
    return std::regex_search(i, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : 0;
  }
  std::vector<Word> words() const {
    const std::string html = tool({"pdftotext", "-bbox", "-enc", "UTF-8", path_.string(), "-"});
    std::vector<Word> words;
    int page = 0;
    // The first alternative matches the start of each page element and captures nothing, so an
    // empty group 1 marks a new page and page numbers count from 1.
    const std::regex element(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), element); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      if (m[1].length() == 0) {
        ++page;
        continue;
      }
      // Word text stays as the tool wrote it, with entities such as &quot; left encoded.
      words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
  }

 private:
  static std::string tool(const std::vector<std::string>& argv) {
    const ToolRun run = run_tool(argv);
    // A failing tool records a non-fatal failure and still returns its output, so the calling test
    // goes on.
    EXPECT_EQ(run.exit_code, 0) << argv[0];
    return run.out;
  }
  std::filesystem::path path_;
};

}  // namespace orvanel::pdf_check
