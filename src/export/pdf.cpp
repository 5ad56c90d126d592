#include "export/pdf.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "export/profile_source.h"

namespace orvanel {
namespace {

// FreeType's own texts for its error codes (the library is built without FT_Error_String).
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
struct FreeTypeErrorText {
  int code;
  const char* text;
};
const FreeTypeErrorText kFreeTypeErrors[] =
#include FT_ERRORS_H

std::string freetype_error_text(FT_Error code) {
  for (const auto& entry : kFreeTypeErrors) {
    if (entry.text != nullptr && entry.code == code) return entry.text;
  }
  return "FreeType error " + std::to_string(code);
}

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPageWidth = 210.0 * kPointsPerMm;
constexpr double kPageHeight = 297.0 * kPointsPerMm;
constexpr double kMargin = 10.0 * kPointsPerMm;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kFontSize = 12.0;
// The printer below recurses once per level; deeper documents are shown as their own text instead.
constexpr size_t kMaxPrettyDepth = 1000;

// The face for what DejaVu Sans lacks: Chinese, Japanese and Korean. One pan-CJK family covers all three.
constexpr std::string_view kFallbackFamily = "Noto Sans CJK SC";

constexpr char kTitle[] = "Information Profile";
constexpr char kIntro[] = "This PDF was generated locally from your current profile data.";

// One FreeType library for the process. cairo keeps recently used fonts (and so their FreeType faces)
// alive after the document is done, so the library that owns the faces must outlive every document.
// FreeType wants face creation and disposal on one library serialised.
std::mutex freetype_mutex;

Result<FT_Library> freetype_library() {
  static FT_Library library = nullptr;
  static FT_Error init_error = FT_Init_FreeType(&library);
  if (init_error != 0) return fail("Failed to load embedded font: " + freetype_error_text(init_error));
  return library;
}

struct FaceRelease {
  void operator()(FT_Face face) const {
    std::lock_guard lock(freetype_mutex);
    FT_Done_Face(face);
  }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceRelease>;

// A face of the process's library, from memory (the compiled-in family) or from a file (the fallback).
template <typename Open>
Result<FacePtr> open_face(Open open) {
  auto library = freetype_library();
  if (!library) return std::unexpected(library.error());
  FT_Face face = nullptr;
  FT_Error error;
  {
    std::lock_guard lock(freetype_mutex);
    error = open(*library, &face);
  }
  if (error != 0) return fail("Failed to load embedded font: " + freetype_error_text(error));
  FacePtr owned(face);
  if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) return fail("Failed to load embedded font: not a TrueType font");
  return owned;
}

Result<FacePtr> load_face(ByteView data) {
  return open_face([&](FT_Library library, FT_Face* face) {
    return FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, face);
  });
}

struct CairoDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
template <typename T>
using CairoPtr = std::unique_ptr<T, CairoDestroy>;

struct ScaledFontDestroy {
  void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
};
using ScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, ScaledFontDestroy>;

struct PatternDestroy {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDestroy>;

// The installed fallback face as fontconfig knows it (file, index, character set); none when it is not
// installed, since fontconfig otherwise answers with whatever face it likes best.
PatternPtr find_fallback_face() {
  PatternPtr wanted(FcPatternCreate());
  if (!wanted) return nullptr;
  const std::string family(kFallbackFamily);
  FcPatternAddString(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(wanted.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(wanted.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  PatternPtr found(FcFontMatch(nullptr, wanted.get(), &result));
  if (!found || result != FcResultMatch) return nullptr;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(found.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (reinterpret_cast<const char*>(name) == kFallbackFamily) return found;
  }
  return nullptr;
}

// The fonts a line is drawn with: DejaVu Sans for every character it has, the fallback for the others it
// covers; what neither has stays with DejaVu Sans, which draws its missing-glyph box.
struct LineFonts {
  cairo_scaled_font_t* primary = nullptr;
  cairo_scaled_font_t* fallback = nullptr;  // none when no fallback face is installed
  FcCharSet* fallback_chars = nullptr;

  cairo_scaled_font_t* of(int which) const { return which == 0 ? primary : fallback; }
};

// The code point of the valid UTF-8 sequence at `at`, and how many bytes it takes.
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {char32_t(lead & 0x1F) << 6 | (byte(1) & 0x3F), 2};
  if (lead < 0xF0) return {char32_t(lead & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), 3};
  return {char32_t(lead & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 | char32_t(byte(2) & 0x3F) << 6 |
              (byte(3) & 0x3F),
          4};
}

// A stretch of a line in one font: bytes [begin, end), font 0 (primary) or 1 (fallback).
struct FontRun {
  size_t begin, end;
  int font;
};

// Splits valid UTF-8 into runs by the font each character is drawn with.
std::vector<FontRun> font_runs(const std::string& utf8, const LineFonts& fonts) {
  std::vector<FontRun> runs;
  if (!fonts.fallback) {
    runs.push_back({0, utf8.size(), 0});
    return runs;
  }
  FT_Face primary = cairo_ft_scaled_font_lock_face(fonts.primary);
  for (size_t at = 0; at < utf8.size();) {
    const auto [code, length] = decode_at(utf8, at);
    const bool fall_back = primary != nullptr && FT_Get_Char_Index(primary, code) == 0 &&
                           FcCharSetHasChar(fonts.fallback_chars, code);
    const int font = fall_back ? 1 : 0;
    if (runs.empty() || runs.back().font != font) runs.push_back({at, at, font});
    at += length;
    runs.back().end = at;
  }
  if (primary) cairo_ft_scaled_font_unlock_face(fonts.primary);
  return runs;
}

const cairo_user_data_key_t kFaceKey{};

// cairo calls this when it drops the font face, possibly long after the document is finished.
void release_face(void* face) { FaceRelease{}(static_cast<FT_Face>(face)); }

std::string cairo_error_text(cairo_status_t status) { return cairo_status_to_string(status); }

// A cairo font face that owns the FreeType face from here on and releases it when cairo drops the font.
Result<CairoPtr<cairo_font_face_t>> cairo_face_owning(FacePtr face) {
  CairoPtr<cairo_font_face_t> font_face(cairo_ft_font_face_create_for_ft_face(face.get(), 0));
  if (auto status = cairo_font_face_status(font_face.get()); status != CAIRO_STATUS_SUCCESS) {
    return fail(cairo_error_text(status));
  }
  if (auto status = cairo_font_face_set_user_data(font_face.get(), &kFaceKey, face.get(), release_face);
      status != CAIRO_STATUS_SUCCESS) {
    return fail(cairo_error_text(status));
  }
  face.release();
  return font_face;
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

size_t nesting_depth(const nlohmann::json& value) {
  size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (v->is_structured()) {
      for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

// The pretty-printed body: two spaces a level, members in byte order; null for text that is not JSON.
std::string profile_body_text(std::string_view profile_text) {
  const nlohmann::json profile = export_detail::parse_profile_or_null(profile_text);
  if (nesting_depth(profile) > kMaxPrettyDepth) return utf8_lossy(profile_text);
  try {
    return profile.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return utf8_lossy(profile_text);
  }
}

enum class Align { left, centre };

// Lays out paragraphs line by line, breaking where the real glyph advances of the face reach the right
// margin, and starts a new page when the next line would cross the bottom margin.
class PageWriter {
 public:
  // Lines are spaced by the primary font's extents, whatever the fallback's are.
  PageWriter(cairo_t* cr, LineFonts fonts) : cr_(cr), fonts_(fonts) {
    cairo_scaled_font_extents(fonts_.primary, &extents_);
    y_ = kMargin;
  }

  // Each line feed starts a new line; a line wider than the text width wraps after its last space that
  // fits, or inside a word that is wider than the whole line.
  void paragraph(std::string_view text, Align align) {
    size_t start = 0;
    while (true) {
      size_t end = text.find('\n', start);
      line_of_text(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), align);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  void blank_line() { next_line_top(); }

  cairo_status_t status() const { return status_; }

 private:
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
  // A whole line: the runs' glyphs one after the other, each cluster with the font it is drawn in.
  struct Shaped {
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::vector<int> cluster_font;
    double width = 0;
  };
  // Where one character (cluster) sits in the shaped line.
  struct Cell {
    size_t byte_begin, byte_end;
    int glyph_begin, glyph_end;
    double x_begin, x_end;
    bool space;
    int font;
  };

  // Shapes each run with its font, the pen going on from where the previous run ended.
  cairo_status_t shape(const std::string& utf8, Shaped& shaped) {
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

  void line_of_text(std::string_view line, Align align) {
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

  std::vector<Cell> cells_of(const std::string& utf8, const Shaped& shaped) {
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

  void show(const std::string& utf8, const Shaped& shaped, const std::vector<Cell>& cells, size_t from, size_t to,
            Align align) {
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
  double next_line_top() {
    if (y_ + extents_.height > kPageHeight - kMargin + 1e-6 && y_ > kMargin) {
      cairo_show_page(cr_);
      y_ = kMargin;
    }
    const double top = y_;
    y_ += extents_.height;
    return top;
  }

  cairo_t* cr_;
  LineFonts fonts_;
  cairo_font_extents_t extents_{};
  double y_;
  std::vector<cairo_glyph_t> glyphs_;
  cairo_status_t status_ = CAIRO_STATUS_SUCCESS;
};

// The fallback face at the primary font's size and options, read by FreeType from the file fontconfig
// named, so that only file and index count and the user's font settings cannot change the layout. None
// when it cannot be loaded: the document is then drawn as without the face.
ScaledFontPtr fallback_font(FcPattern* found, cairo_scaled_font_t* primary) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(found, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  if (FcPatternGetInteger(found, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  auto face = open_face([&](FT_Library library, FT_Face* opened) {
    return FT_New_Face(library, reinterpret_cast<const char*>(file), index, opened);
  });
  if (!face) return nullptr;
  auto font_face = cairo_face_owning(std::move(*face));
  if (!font_face) return nullptr;
  cairo_matrix_t font_matrix, ctm;
  cairo_scaled_font_get_font_matrix(primary, &font_matrix);
  cairo_scaled_font_get_ctm(primary, &ctm);
  CairoPtr<cairo_font_options_t> options(cairo_font_options_create());
  cairo_scaled_font_get_font_options(primary, options.get());
  ScaledFontPtr font(cairo_scaled_font_create(font_face->get(), &font_matrix, &ctm, options.get()));
  if (cairo_scaled_font_status(font.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return font;
}

}  // namespace

Result<std::string> profile_pdf_document(std::string_view profile_text, const FontFamilyData& fonts) {
  // All four faces are read, in family order, before anything is drawn; only the regular one is used.
  std::vector<FacePtr> faces;
  for (ByteView data : fonts) {
    auto face = load_face(data);
    if (!face) return std::unexpected(face.error());
    faces.push_back(std::move(*face));
  }

  std::string pdf;
  CairoPtr<cairo_surface_t> surface(cairo_pdf_surface_create_for_stream(append_to_string, &pdf, kPageWidth, kPageHeight));
  if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return fail(cairo_error_text(status));
  }
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, kTitle);

  auto font_face = cairo_face_owning(std::move(faces[0]));
  if (!font_face) return std::unexpected(font_face.error());

  CairoPtr<cairo_t> cr(cairo_create(surface.get()));
  cairo_set_font_face(cr.get(), font_face->get());
  cairo_set_font_size(cr.get(), kFontSize);
  // Unhinted metrics: the advances the layout measures are exactly the ones the document records.
  CairoPtr<cairo_font_options_t> options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr.get(), options.get());
  cairo_set_source_rgb(cr.get(), 0, 0, 0);

  LineFonts fonts_of_lines;
  fonts_of_lines.primary = cairo_get_scaled_font(cr.get());
  if (auto status = cairo_scaled_font_status(fonts_of_lines.primary); status != CAIRO_STATUS_SUCCESS) {
    return fail(cairo_error_text(status));
  }
  // cr holds the primary font; setting another font on it for a run may drop cr's reference, so hold one.
  ScaledFontPtr primary(cairo_scaled_font_reference(fonts_of_lines.primary));
  ScaledFontPtr fallback;
  PatternPtr fallback_face = find_fallback_face();
  FcCharSet* fallback_chars = nullptr;
  if (fallback_face && FcPatternGetCharSet(fallback_face.get(), FC_CHARSET, 0, &fallback_chars) == FcResultMatch) {
    fallback = fallback_font(fallback_face.get(), fonts_of_lines.primary);
    if (fallback) {
      fonts_of_lines.fallback = fallback.get();
      fonts_of_lines.fallback_chars = fallback_chars;
    }
  }
  PageWriter writer(cr.get(), fonts_of_lines);
  writer.paragraph(kTitle, Align::centre);
  writer.blank_line();
  writer.paragraph(kIntro, Align::left);
  writer.blank_line();
  writer.paragraph(profile_body_text(profile_text), Align::left);

  cairo_status_t status = writer.status();
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_status(cr.get());
  cr.reset();
  cairo_surface_finish(surface.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) return fail(cairo_error_text(status));
  return pdf;
}

Result<std::string> build_profile_pdf(const AppPaths& paths, const StoreEnv& env, const FontFamilyData& fonts) {
  auto text = export_detail::load_profile_text(paths, env);
  if (!text) return std::unexpected(text.error());
  auto pdf = profile_pdf_document(*text, fonts);
  if (!pdf) return std::unexpected(pdf.error());
  return export_detail::write_export(paths.pdf_path, *pdf);
}

}  // namespace orvanel
