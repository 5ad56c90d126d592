#include "export/page_writer.h"

#include <algorithm>

#include "common/utf8.h"

namespace orvanel::export_detail {
namespace {

// One run's glyphs and clusters as cairo hands them out.
struct RunGlyphs {
  cairo_glyph_t* glyphs = nullptr;
  int num_glyphs = 0;
  cairo_text_cluster_t* clusters = nullptr;
  int num_clusters = 0;
  cairo_text_cluster_flags_t flags{};
  ~RunGlyphs() {
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
  }
};

}  // namespace

// A whole line: the runs' glyphs one after the other, each cluster with the font it is drawn in.
struct PageWriter::Shaped {
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::vector<int> cluster_font;
  double width = 0;
};

// Where one character (cluster) sits in the shaped line.
struct PageWriter::Cell {
  size_t byte_begin, byte_end;
  int glyph_begin, glyph_end;
  double x_begin, x_end;
  bool space;
  int font;
};

PageWriter::PageWriter(cairo_t* cr, LineFonts fonts) : cr_(cr), fonts_(fonts) {
  cairo_scaled_font_extents(fonts_.primary, &extents_);
  y_ = kMargin;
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

// Shapes each run with its font, the pen going on from where the previous run ended.
cairo_status_t PageWriter::shape(const std::string& utf8, Shaped& shaped) {
  for (const FontRun& run : font_runs(utf8, fonts_)) {
    cairo_scaled_font_t* font = fonts_.of(run.font);
    RunGlyphs part;
    cairo_status_t status = cairo_scaled_font_text_to_glyphs(
        font, shaped.width, 0, utf8.data() + run.begin, static_cast<int>(run.end - run.begin), &part.glyphs,
        &part.num_glyphs, &part.clusters, &part.num_clusters, &part.flags);
    if (status != CAIRO_STATUS_SUCCESS) return status;
    shaped.glyphs.insert(shaped.glyphs.end(), part.glyphs, part.glyphs + part.num_glyphs);
    shaped.clusters.insert(shaped.clusters.end(), part.clusters, part.clusters + part.num_clusters);
    shaped.cluster_font.insert(shaped.cluster_font.end(), static_cast<size_t>(part.num_clusters), run.font);
    if (part.num_glyphs > 0) {
      cairo_text_extents_t last;
      cairo_scaled_font_glyph_extents(font, &part.glyphs[part.num_glyphs - 1], 1, &last);
      shaped.width = part.glyphs[part.num_glyphs - 1].x + last.x_advance;
    }
  }
  return CAIRO_STATUS_SUCCESS;
}

void PageWriter::line_of_text(std::string_view line, Align align) {
  if (line.empty()) {
    next_line_top();
    return;
  }
  const std::string utf8 = utf8_lossy(line);
  Shaped shaped;
  if (cairo_status_t status = shape(utf8, shaped); status != CAIRO_STATUS_SUCCESS) {
    status_ = status;
    return;
  }
  std::vector<Cell> cells = cells_of(utf8, shaped);
  size_t start = 0;
  while (start < cells.size()) {
    size_t end = start;
    size_t last_space = 0;
    bool has_text = false;
    while (end < cells.size() && cells[end].x_end - cells[start].x_begin <= kTextWidth + 1e-6) {
      if (cells[end].space && has_text) last_space = end;
      if (!cells[end].space) has_text = true;
      ++end;
    }
    size_t next;
    if (end == cells.size()) {
      next = end;
    } else if (cells[end].space) {
      if (!has_text) {
        // Indentation alone wider than the line: the text starts at the margin instead.
        while (start < cells.size() && cells[start].space) ++start;
        continue;
      }
      next = end;
    } else if (last_space > start) {
      end = last_space;
      next = last_space;
    } else {
      end = std::max(end, start + 1);
      next = end;
    }
    size_t shown_end = end;
    while (shown_end > start && cells[shown_end - 1].space) --shown_end;
    show(utf8, shaped, cells, start, shown_end, align);
    while (next < cells.size() && cells[next].space) ++next;
    start = next;
  }
}

std::vector<PageWriter::Cell> PageWriter::cells_of(const std::string& utf8, const Shaped& shaped) {
  std::vector<Cell> cells;
  cells.reserve(shaped.clusters.size());
  const int num_glyphs = static_cast<int>(shaped.glyphs.size());
  size_t byte = 0;
  int glyph = 0;
  for (size_t c = 0; c < shaped.clusters.size(); ++c) {
    const cairo_text_cluster_t& cluster = shaped.clusters[c];
    Cell cell{byte, byte + static_cast<size_t>(cluster.num_bytes), glyph, glyph + cluster.num_glyphs,
              glyph < num_glyphs ? shaped.glyphs[static_cast<size_t>(glyph)].x : 0, 0,
              cluster.num_bytes == 1 && utf8[byte] == ' ', shaped.cluster_font[c]};
    cells.push_back(cell);
    byte = cell.byte_end;
    glyph = cell.glyph_end;
  }
  // A cell ends where the next one begins; the last one after its glyph's own advance.
  for (size_t i = 0; i + 1 < cells.size(); ++i) cells[i].x_end = cells[i + 1].x_begin;
  if (!cells.empty() && num_glyphs > 0) cells.back().x_end = shaped.width;
  return cells;
}

void PageWriter::show(const std::string& utf8, const Shaped& shaped, const std::vector<Cell>& cells, size_t from,
                      size_t to, Align align) {
  const double top = next_line_top();
  if (from >= to) return;
  const double width = cells[to - 1].x_end - cells[from].x_begin;
  const double x = align == Align::centre ? (kPageWidth - width) / 2 : kMargin;
  const double baseline = top + extents_.ascent;
  const double shift = x - cells[from].x_begin;
  // One call per stretch in one font; the text goes with the glyphs, so readers can copy it back.
  for (size_t begin = from, end; begin < to; begin = end) {
    for (end = begin + 1; end < to && cells[end].font == cells[begin].font;) ++end;
    const Cell& first = cells[begin];
    const Cell& last = cells[end - 1];
    glyphs_.assign(shaped.glyphs.begin() + first.glyph_begin, shaped.glyphs.begin() + last.glyph_end);
    for (cairo_glyph_t& g : glyphs_) {
      g.x += shift;
      g.y = baseline;
    }
    cairo_set_scaled_font(cr_, fonts_.of(first.font));
    cairo_show_text_glyphs(cr_, utf8.data() + first.byte_begin, static_cast<int>(last.byte_end - first.byte_begin),
                           glyphs_.data(), static_cast<int>(glyphs_.size()),
                           shaped.clusters.data() + static_cast<std::ptrdiff_t>(begin),
                           static_cast<int>(end - begin), cairo_text_cluster_flags_t{});
  }
}

// The top of the line about to be placed; a line that would cross the bottom margin goes to a new page.
double PageWriter::next_line_top() {
  if (y_ + extents_.height > kPageHeight - kMargin + 1e-6 && y_ > kMargin) {
    cairo_show_page(cr_);
    y_ = kMargin;
  }
  const double top = y_;
  y_ += extents_.height;
  return top;
}

}  // namespace orvanel::export_detail
