#include "export/pdf_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pangofc-fontmap.h>

#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace orvanel::export_detail {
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

// The family every document is set in, and the face for what it lacks: Chinese, Japanese and Korean. One
// pan-CJK family covers all three.
constexpr char kFamily[] = "DejaVu Sans";
constexpr char kFallbackFamily[] = "Noto Sans CJK SC";
constexpr double kFontSize = 12.0;

struct FreeTypeDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Reads every face of the family as FreeType would draw it, in family order.
Result<void> check_family(const FontFamilyData& fonts) {
  FT_Library raw = nullptr;
  if (FT_Error error = FT_Init_FreeType(&raw); error != 0) {
    return fail("Failed to load embedded font: " + freetype_error_text(error));
  }
  std::unique_ptr<FT_LibraryRec_, FreeTypeDone> library(raw);
  for (ByteView data : fonts) {
    FT_Face face = nullptr;
    if (FT_Error error = FT_New_Memory_Face(library.get(), data.data(), static_cast<FT_Long>(data.size()), 0, &face);
        error != 0) {
      return fail("Failed to load embedded font: " + freetype_error_text(error));
    }
    std::unique_ptr<FT_FaceRec_, FaceDone> owned(face);
    if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) return fail("Failed to load embedded font: not a TrueType font");
  }
  return {};
}

struct ConfigDestroy {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDestroy>;

bool has_family(FcPattern* font, std::string_view family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (reinterpret_cast<const char*>(name) == family) return true;
  }
  return false;
}

// A font setup of the export's own: the compiled-in face, and every installed face but another copy of
// the family, so that the installed DejaVu Sans (of whatever version) never stands in for the one built in.
Result<ConfigPtr> export_font_config(const std::string& face_file) {
  ConfigPtr config(FcConfigCreate());
  if (!config) return fail("Failed to load embedded font: fontconfig could not start");
  if (!FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(face_file.c_str()))) {
    return fail("Failed to load embedded font: fontconfig could not read it");
  }
  FcFontSet* own = FcConfigGetFonts(config.get(), FcSetApplication);
  if (FcFontSet* installed = FcConfigGetFonts(nullptr, FcSetSystem); own != nullptr && installed != nullptr) {
    for (int i = 0; i < installed->nfont; ++i) {
      if (has_family(installed->fonts[i], kFamily)) continue;
      FcPattern* copy = FcPatternDuplicate(installed->fonts[i]);
      if (copy != nullptr && !FcFontSetAdd(own, copy)) FcPatternDestroy(copy);
    }
  }
  return config;
}

FontDescriptionPtr description(const char* families) {
  FontDescriptionPtr d(pango_font_description_new());
  pango_font_description_set_family(d.get(), families);
  pango_font_description_set_absolute_size(d.get(), kFontSize * PANGO_SCALE);
  return d;
}

}  // namespace

std::string cairo_error_text(cairo_status_t status) { return cairo_status_to_string(status); }

TextFonts::TextFonts(platform::MemoryFile face_file, GObjectPtr<PangoFontMap> font_map)
    : face_file_(std::move(face_file)),
      font_map_(std::move(font_map)),
      text_(description((std::string(kFamily) + "," + kFallbackFamily).c_str())),
      primary_(description(kFamily)) {}

Result<const TextFonts*> text_fonts_for(const FontFamilyData& fonts) {
  // One engine per family, kept for the process; a family that fails is read again next time.
  static std::mutex made_lock;
  static auto& made = *new std::map<const uint8_t*, const TextFonts*>;
  std::lock_guard guard(made_lock);
  if (auto found = made.find(fonts[0].data()); found != made.end()) return found->second;

  if (auto checked = check_family(fonts); !checked) return std::unexpected(checked.error());
  auto face_file = platform::memory_file("DejaVuSans.ttf", fonts[0]);
  if (!face_file) return fail("Failed to load embedded font: " + face_file.error().message);
  auto config = export_font_config(face_file->path());
  if (!config) return std::unexpected(config.error());
  GObjectPtr<PangoFontMap> font_map(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
  if (!font_map) return fail("Failed to load embedded font: no text engine for FreeType faces");
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map.get()), config->get());

  const TextFonts* engine = new TextFonts(std::move(*face_file), std::move(font_map));
  made.emplace(fonts[0].data(), engine);
  return engine;
}

}  // namespace orvanel::export_detail
