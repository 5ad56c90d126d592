#pragma once
// The PDF's pages: A4 with 10 mm margins, filled line by line with text in the line fonts.
#include <cairo.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "export/pdf_fonts.h"

namespace orvanel::export_detail {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPageWidth = 210.0 * kPointsPerMm;
constexpr double kPageHeight = 297.0 * kPointsPerMm;
constexpr double kMargin = 10.0 * kPointsPerMm;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;

enum class Align { left, centre };

// Lays out paragraphs line by line, breaking where the real glyph advances of the face reach the right
// margin, and starts a new page when the next line would cross the bottom margin.
class PageWriter {
 public:
  // Lines are spaced by the primary font's extents, whatever the fallback's are.
  PageWriter(cairo_t* cr, LineFonts fonts);

  // Each line feed starts a new line; a line wider than the text width wraps after its last space that
  // fits, or inside a word that is wider than the whole line.
  void paragraph(std::string_view text, Align align);

  void blank_line() { next_line_top(); }

  cairo_status_t status() const { return status_; }

 private:
  struct Shaped;
  struct Cell;

  cairo_status_t shape(const std::string& utf8, Shaped& shaped);
  void line_of_text(std::string_view line, Align align);
  std::vector<Cell> cells_of(const std::string& utf8, const Shaped& shaped);
  void show(const std::string& utf8, const Shaped& shaped, const std::vector<Cell>& cells, size_t from, size_t to,
            Align align);
  double next_line_top();

  cairo_t* cr_;
  LineFonts fonts_;
  cairo_font_extents_t extents_{};
  double y_;
  std::vector<cairo_glyph_t> glyphs_;
  cairo_status_t status_ = CAIRO_STATUS_SUCCESS;
};

}  // namespace orvanel::export_detail
