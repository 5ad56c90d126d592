#include "export/pdf_fonts.h"

#include <mutex>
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

// The face for what DejaVu Sans lacks: Chinese, Japanese and Korean. One pan-CJK family covers all three.
constexpr std::string_view kFallbackFamily = "Noto Sans CJK SC";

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

const cairo_user_data_key_t kFaceKey{};

// cairo calls this when it drops the font face, possibly long after the document is finished.
void release_face(void* face) { FaceRelease{}(static_cast<FT_Face>(face)); }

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

void FaceRelease::operator()(FT_Face face) const {
  std::lock_guard lock(freetype_mutex);
  FT_Done_Face(face);
}

std::string cairo_error_text(cairo_status_t status) { return cairo_status_to_string(status); }

Result<FacePtr> load_face(ByteView data) {
  return open_face([&](FT_Library library, FT_Face* face) {
    return FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, face);
  });
}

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

FallbackFont fallback_font_for(cairo_scaled_font_t* primary) {
  FallbackFont fallback;
  fallback.face = find_fallback_face();
  FcCharSet* chars = nullptr;
  if (!fallback.face || FcPatternGetCharSet(fallback.face.get(), FC_CHARSET, 0, &chars) != FcResultMatch) {
    return fallback;
  }
  fallback.font = fallback_font(fallback.face.get(), primary);
  if (fallback.font) fallback.chars = chars;
  return fallback;
}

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

}  // namespace orvanel::export_detail
