/*
 * Turns CP437 bytes into UTF-8 by looking up the character for each byte that is not passed
 * through and encoding it in one to four bytes.
 */
#include "base/cp437.h"

namespace base {

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    // U+2588 takes this branch and becomes E2 96 88.
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view cp437, bool glyphs) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    // Without glyphs the control bytes pass through, so line ends and escape sequences survive.
    if (b < 0x80 && !(glyphs && (b < 32 || b == 127))) {
      out += c;
    } else {
      AppendUtf8(out, kCp437Glyph[b]);
    }
  }
  return out;
}

}  // namespace base
