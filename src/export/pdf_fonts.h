#pragma once
// The PDF's fonts: the compiled-in family checked by FreeType, and the text engine over it (Pango with
// HarfBuzz shaping and the Unicode bidi algorithm) whose font list puts DejaVu Sans first, the CJK face
// second and every other installed face after them for what neither has.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"
#include "export/pdf.h"
#include "platform/memory_file.h"

namespace orvanel::export_detail {

struct CairoDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
template <typename T>
using CairoPtr = std::unique_ptr<T, CairoDestroy>;

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct FontDescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

std::string cairo_error_text(cairo_status_t status);

// One family's text engine. It is made once per process and never released: cairo and HarfBuzz open the
// faces by file name whenever they like, so the in-memory face file must outlive every document.
class TextFonts {
 public:
  PangoFontMap* font_map() const { return font_map_.get(); }
  // The body text: the family's regular face, then the fallbacks, 12 pt.
  const PangoFontDescription* text() const { return text_.get(); }
  // The regular face alone, whose extents space the lines.
  const PangoFontDescription* primary() const { return primary_.get(); }
  // Pango's font map is not made for use from two threads at once.
  std::mutex& lock() const { return lock_; }

 private:
  friend Result<const TextFonts*> text_fonts_for(const FontFamilyData& fonts);
  TextFonts(platform::MemoryFile face_file, GObjectPtr<PangoFontMap> font_map);

  platform::MemoryFile face_file_;
  GObjectPtr<PangoFontMap> font_map_;
  FontDescriptionPtr text_, primary_;
  mutable std::mutex lock_;
};

// The text engine of a family, made on first use. Each face is first read by FreeType; one that cannot be
// gives "Failed to load embedded font: <FreeType's reason>", or "…: not a TrueType font".
Result<const TextFonts*> text_fonts_for(const FontFamilyData& fonts);

}  // namespace orvanel::export_detail
