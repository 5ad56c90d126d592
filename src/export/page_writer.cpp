#include "export/page_writer.h"

#include <string>

#include "common/utf8.h"

namespace orvanel::export_detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What cairo refuses to carry as text: the noncharacters U+FDD0..U+FDEF and U+xxFFFE/F, and NUL, which
// ends its text early.
bool undrawable(gunichar c) { return c == 0 || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

std::string drawable_text(std::string_view line) {
  const std::string valid = utf8_lossy(line);
  std::string out;
  out.reserve(valid.size());
  for (const char *at = valid.data(), *end = at + valid.size(); at < end;) {
    const char* next = g_utf8_next_char(at);
    if (undrawable(g_utf8_get_char(at))) {
      out += kReplacement;
    } else {
      out.append(at, next);
    }
    at = next;
  }
  return out;
}

// What no installed face has is drawn as the face's own missing-glyph box (glyph 0), which keeps its
// character in the text, rather than the engine's box of hex digits, which puts the digits there instead.
void draw_missing_as_box(PangoLayoutLine* line) {
  for (GSList* run = line->runs; run != nullptr; run = run->next) {
    PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(run->data)->glyphs;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      PangoGlyphInfo& glyph = glyphs->glyphs[i];
      if (glyph.glyph != PANGO_GLYPH_EMPTY && (glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) glyph.glyph = 0;
    }
  }
}

}  // namespace

PageWriter::PageWriter(cairo_t* cr, const TextFonts& fonts)
    : cr_(cr), context_(pango_font_map_create_context(fonts.font_map())) {
  // Unhinted metrics at fractional positions: the advances the layout measures are the ones the document
  // records, whatever the desktop's font settings.
  CairoPtr<cairo_font_options_t> options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_.get(), options.get());
  pango_context_set_round_glyph_positions(context_.get(), FALSE);
  // The body is JSON: every line reads left to right as a whole, with right-to-left runs inside it.
  pango_context_set_base_dir(context_.get(), PANGO_DIRECTION_LTR);
  pango_cairo_update_context(cr_, context_.get());

  layout_.reset(pango_layout_new(context_.get()));
  pango_layout_set_auto_dir(layout_.get(), FALSE);
  pango_layout_set_font_description(layout_.get(), fonts.text());
  pango_layout_set_width(layout_.get(), static_cast<int>(kTextWidth * PANGO_SCALE));
  pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
  // A word cut at the margin goes on on the next line as it is, without a hyphen that is not in the text.
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(layout_.get(), attributes);
  pango_attr_list_unref(attributes);

  GObjectPtr<PangoFont> primary(pango_font_map_load_font(fonts.font_map(), context_.get(), fonts.primary()));
  cairo_scaled_font_t* scaled = primary ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(primary.get())) : nullptr;
  if (scaled == nullptr) {
    status_ = CAIRO_STATUS_FONT_TYPE_MISMATCH;
    return;
  }
  cairo_font_extents_t extents;
  cairo_scaled_font_extents(scaled, &extents);
  ascent_ = extents.ascent;
  line_height_ = extents.height;
}

void PageWriter::paragraph(std::string_view text, Align align) {
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    line_of_text(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), align);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

void PageWriter::line_of_text(std::string_view line, Align align) {
  if (line.empty() || status_ != CAIRO_STATUS_SUCCESS) {
    next_line_top();
    return;
  }
  const std::string text = drawable_text(line);
  pango_layout_set_text(layout_.get(), text.data(), static_cast<int>(text.size()));
  for (GSList* row = pango_layout_get_lines(layout_.get()); row != nullptr; row = row->next) {
    show(static_cast<PangoLayoutLine*>(row->data), align);
  }
}

void PageWriter::show(PangoLayoutLine* line, Align align) {
  const double top = next_line_top();
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  const double width = static_cast<double>(logical.width) / PANGO_SCALE;
  const double left = align == Align::centre ? (kPageWidth - width) / 2 : kMargin;
  draw_missing_as_box(line);
  cairo_move_to(cr_, left - static_cast<double>(logical.x) / PANGO_SCALE, top + ascent_);
  pango_cairo_show_layout_line(cr_, line);
}

// The top of the line about to be placed; a line that would cross the bottom margin goes to a new page.
double PageWriter::next_line_top() {
  if (y_ + line_height_ > kPageHeight - kMargin + 1e-6 && y_ > kMargin) {
    cairo_show_page(cr_);
    y_ = kMargin;
  }
  const double top = y_;
  y_ += line_height_;
  return top;
}

}  // namespace orvanel::export_detail
