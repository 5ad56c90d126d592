// The CSV export of any profile text: a strict reader gets back exactly the pairs the profile flattens to,
// every field that a spreadsheet would take for a formula written quoted behind one added ', and no field
// quoted without need.
#include <string>
#include <vector>

#include "export/csv.h"
#include "export/profile_source.h"
#include "fuzz_check.h"

namespace {

struct Field {
  std::string text;
  bool quoted = false;
};
using Row = std::vector<Field>;

// RFC 4180 with LF row ends, as strict as the writer: a quote only opens a field or, doubled, stands for
// itself inside one; every row ends with LF. Nothing when the text breaks a rule.
std::optional<std::vector<Row>> read_csv(std::string_view text) {
  std::vector<Row> rows;
  size_t at = 0;
  while (at < text.size()) {
    Row row;
    for (;;) {
      Field field;
      if (at < text.size() && text[at] == '"') {
        field.quoted = true;
        for (++at;; ++at) {
          if (at >= text.size()) return std::nullopt;
          if (text[at] != '"') {
            field.text += text[at];
          } else if (at + 1 < text.size() && text[at + 1] == '"') {
            field.text += '"';
            ++at;
          } else {
            ++at;
            break;
          }
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\n') {
          if (text[at] == '"' || text[at] == '\r') return std::nullopt;
          field.text += text[at++];
        }
      }
      row.push_back(std::move(field));
      if (at >= text.size()) return std::nullopt;  // the last row ends with LF too
      if (text[at++] == '\n') break;
      if (text[at - 1] != ',') return std::nullopt;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool needs_quotes(const std::string& text) { return text.find_first_of(",\"\r\n") != std::string::npos; }

// The field as written for `original`: with the one added ' when it starts like a formula.
void check_field(const Field& read, const std::string& original) {
  const bool formula = orvanel::starts_like_formula(original);
  FUZZ_CHECK(read.text == (formula ? "'" + original : original));
  FUZZ_CHECK(read.quoted == (formula || needs_quotes(original)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view profile = orvanel::fuzz::as_text(data, size);
  const std::string csv = orvanel::profile_csv_text(profile);
  const auto pairs = orvanel::flatten_json("", orvanel::export_detail::parse_profile_or_null(profile));

  const auto rows = read_csv(csv);
  FUZZ_CHECK(rows.has_value());
  FUZZ_CHECK(rows->size() == pairs.size() + 1);
  FUZZ_CHECK(rows->front().size() == 2 && rows->front()[0].text == "key" && rows->front()[1].text == "value");
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Row& row = (*rows)[i + 1];
    FUZZ_CHECK(row.size() == 2);
    check_field(row[0], pairs[i].first);
    check_field(row[1], pairs[i].second);
  }
  return 0;
}
