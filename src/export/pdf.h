#pragma once
// The profile as an A4 document: a centred heading, one fixed sentence and the profile pretty-printed as
// JSON, in DejaVu Sans 12 pt with 10 mm margins, flowing over as many pages as it needs.
#include <array>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "paths/app_paths.h"
#include "storage/database.h"

namespace orvanel {

// The document's font family as TrueType data: regular, bold, italic, bold italic. Only the regular face
// is drawn; all four are read on first use, so a damaged face never goes unnoticed. The text engine made
// from a family stays for the process, so the faces are loaded once however many documents are made.
using FontFamilyData = std::array<ByteView, 4>;

// The four DejaVu Sans faces compiled into the program (no font file is read at run time).
const FontFamilyData& embedded_font_family();

// The whole PDF for a profile text. Text that is not JSON shows as null. A face that FreeType cannot read
// gives "Failed to load embedded font: <reason>"; a rendering failure gives cairo's text.
Result<std::string> profile_pdf_document(std::string_view profile_text,
                                         const FontFamilyData& fonts = embedded_font_family());

// Writes information_profile.pdf at paths.pdf_path from the stored profile ("{}" when there is none) and
// returns its path as text. The file replaces the previous export whole, mode 0600; nothing is written
// when the profile cannot be read or the document cannot be made.
Result<std::string> build_profile_pdf(const AppPaths& paths, const StoreEnv& env = {},
                                      const FontFamilyData& fonts = embedded_font_family());

}  // namespace orvanel
