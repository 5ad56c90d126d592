// The DejaVu Sans faces, taken from the build machine's font packages at build time and linked in as
// read-only data. ORVANEL_FONT_* are the absolute paths of the TrueType files (set by CMake).
#include <cstdint>

#include "export/pdf.h"

#define ORVANEL_INCBIN(name, file)                                       \
  __asm__(".section .rodata." #name ",\"a\",@progbits\n"                  \
          ".balign 16\n"                                                   \
          ".globl " #name "_begin\n"                                       \
          ".hidden " #name "_begin\n" #name "_begin:\n"                    \
          ".incbin \"" file "\"\n"                                         \
          ".globl " #name "_end\n"                                         \
          ".hidden " #name "_end\n" #name "_end:\n"                        \
          ".previous\n");                                                  \
  extern "C" const uint8_t name##_begin[];                                 \
  extern "C" const uint8_t name##_end[];

ORVANEL_INCBIN(orvanel_dejavu_sans, ORVANEL_FONT_REGULAR)
ORVANEL_INCBIN(orvanel_dejavu_sans_bold, ORVANEL_FONT_BOLD)
ORVANEL_INCBIN(orvanel_dejavu_sans_oblique, ORVANEL_FONT_OBLIQUE)
ORVANEL_INCBIN(orvanel_dejavu_sans_bold_oblique, ORVANEL_FONT_BOLD_OBLIQUE)

namespace orvanel {
namespace {

ByteView between(const uint8_t* begin, const uint8_t* end) {
  return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace

const FontFamilyData& embedded_font_family() {
  static const FontFamilyData family{
      between(orvanel_dejavu_sans_begin, orvanel_dejavu_sans_end),
      between(orvanel_dejavu_sans_bold_begin, orvanel_dejavu_sans_bold_end),
      between(orvanel_dejavu_sans_oblique_begin, orvanel_dejavu_sans_oblique_end),
      between(orvanel_dejavu_sans_bold_oblique_begin, orvanel_dejavu_sans_bold_oblique_end),
  };
  return family;
}

}  // namespace orvanel
