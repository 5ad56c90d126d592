/*
 * Builds the profile PDF in memory and writes it out. profile_pdf_document gets the family's
 * shared text engine, pretty-prints the profile, then holds the engine's lock while a cairo PDF
 * surface streams its bytes into a string and a PageWriter lays out the heading, the sentence and
 * the body. cairo errors are checked after drawing and again after the surface is finished.
 * build_profile_pdf chains loading, rendering and the atomic write, and stops at the first error.
 */
#include "export/pdf.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "export/page_writer.h"
#include "export/pdf_fonts.h"
#include "export/profile_source.h"

namespace orvanel {

using namespace export_detail;

namespace {

// The printer below recurses once per level; deeper documents are shown as their own text instead.
constexpr size_t kMaxPrettyDepth = 1000;

constexpr char kTitle[] = "Information Profile";
constexpr char kIntro[] = "This PDF was generated locally from your current profile data.";

// cairo's write callback, with the output string as closure; running out of memory becomes a write
// error instead of an exception thrown through cairo's C code.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

// An explicit stack, so measuring a very deep document does not itself recurse; a scalar counts 1,
// so {"a":[1]} gives 3.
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
  const nlohmann::json profile = parse_profile_or_null(profile_text);
  if (nesting_depth(profile) > kMaxPrettyDepth) return utf8_lossy(profile_text);
  try {
    // No ASCII escaping; the replace handler writes invalid UTF-8 in strings as U+FFFD instead of
    // throwing.
    return profile.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return utf8_lossy(profile_text);
  }
}

}  // namespace

Result<std::string> profile_pdf_document(std::string_view profile_text, const FontFamilyData& fonts) {
  auto text_fonts = text_fonts_for(fonts);
  if (!text_fonts) return std::unexpected(text_fonts.error());
  const std::string body = profile_body_text(profile_text);
  // Held for all drawing, since every document shares the one font map.
  std::lock_guard engine(text_fonts.value()->lock());

  std::string pdf;
  // `pdf` is declared before the surface, so it outlives every call of the callback.
  CairoPtr<cairo_surface_t> surface(cairo_pdf_surface_create_for_stream(append_to_string, &pdf, kPageWidth, kPageHeight));
  if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return fail(cairo_error_text(status));
  }
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, kTitle);

  CairoPtr<cairo_t> cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_status_t status;
  {
    // The writer keeps a raw cairo_t pointer, so its scope closes before cr is released.
    PageWriter writer(cr.get(), **text_fonts);
    writer.paragraph(kTitle, Align::centre);
    writer.blank_line();
    writer.paragraph(kIntro, Align::left);
    writer.blank_line();
    writer.paragraph(body, Align::left);
    status = writer.status();
  }
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_status(cr.get());
  cr.reset();
  // Finishing flushes the last bytes through the callback, so its write errors show only in the
  // status read after it.
  cairo_surface_finish(surface.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) return fail(cairo_error_text(status));
  return pdf;
}

Result<std::string> build_profile_pdf(const AppPaths& paths, const StoreEnv& env, const FontFamilyData& fonts) {
  auto text = load_profile_text(paths, env);
  if (!text) return std::unexpected(text.error());
  auto pdf = profile_pdf_document(*text, fonts);
  if (!pdf) return std::unexpected(pdf.error());
  return write_export(paths.pdf_path, *pdf);
}

}  // namespace orvanel
