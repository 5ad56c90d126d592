#pragma once
// The PDF's pages: A4 with 10 mm margins, filled line by line with text laid out by the text engine.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string_view>

#include "export/pdf_fonts.h"

namespace orvanel::export_detail {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPageWidth = 210.0 * kPointsPerMm;
constexpr double kPageHeight = 297.0 * kPointsPerMm;
constexpr double kMargin = 10.0 * kPointsPerMm;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;

enum class Align { left, centre };

// Lays out paragraphs line by line: each line is shaped and ordered for display (right-to-left runs read
// right to left), breaks between words where it reaches the right margin, and starts a new page when the
// next line would cross the bottom margin. What is drawn carries its text in reading order, so readers
// find and copy it as it was written.
class PageWriter {
 public:
  // Lines are spaced by the regular face's extents, whatever the fallbacks' are.
  PageWriter(cairo_t* cr, const TextFonts& fonts);

  // Each line feed starts a new line; a line wider than the text width wraps after its last space that
  // fits, or inside a word that is wider than the whole line. Characters that cannot be drawn (bytes that
  // are not UTF-8, noncharacters, NUL) are drawn as U+FFFD.
  void paragraph(std::string_view text, Align align);

  void blank_line() { next_line_top(); }

  cairo_status_t status() const { return status_; }

 private:
  void line_of_text(std::string_view line, Align align);
  void show(PangoLayoutLine* line, Align align);
  double next_line_top();

  cairo_t* cr_;
  GObjectPtr<PangoContext> context_;
  GObjectPtr<PangoLayout> layout_;
  double ascent_ = 0;
  double line_height_ = 0;
  double y_ = kMargin;
  cairo_status_t status_ = CAIRO_STATUS_SUCCESS;
};

}  // namespace orvanel::export_detail
