#pragma once
// The PDF's fonts: the compiled-in faces read by FreeType (one library for the process), the installed
// fallback face for what DejaVu Sans lacks, and the split of a line into runs by the font that draws them.
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace orvanel::export_detail {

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

// Releases a face of the process's FreeType library, serialised with every other face's creation.
struct FaceRelease {
  void operator()(FT_Face face) const;
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceRelease>;

std::string cairo_error_text(cairo_status_t status);

// A compiled-in face. Error: "Failed to load embedded font: <FreeType's reason>", or "…: not a TrueType
// font".
Result<FacePtr> load_face(ByteView data);

// A cairo font face that owns the FreeType face from here on and releases it when cairo drops the font.
Result<CairoPtr<cairo_font_face_t>> cairo_face_owning(FacePtr face);

// The fonts a line is drawn with: DejaVu Sans for every character it has, the fallback for the others it
// covers; what neither has stays with DejaVu Sans, which draws its missing-glyph box.
struct LineFonts {
  cairo_scaled_font_t* primary = nullptr;
  cairo_scaled_font_t* fallback = nullptr;  // none when no fallback face is installed
  FcCharSet* fallback_chars = nullptr;

  cairo_scaled_font_t* of(int which) const { return which == 0 ? primary : fallback; }
};

// The installed fallback face (fontconfig's pattern, which owns the character set) and its font at the
// primary font's size and options. No font and no characters when it is not installed or cannot be
// loaded: the document is then drawn as without it.
struct FallbackFont {
  PatternPtr face;
  ScaledFontPtr font;
  FcCharSet* chars = nullptr;
};
FallbackFont fallback_font_for(cairo_scaled_font_t* primary);

// A stretch of a line in one font: bytes [begin, end), font 0 (primary) or 1 (fallback).
struct FontRun {
  size_t begin, end;
  int font;
};

// Splits valid UTF-8 into runs by the font each character is drawn with.
std::vector<FontRun> font_runs(const std::string& utf8, const LineFonts& fonts);

}  // namespace orvanel::export_detail
