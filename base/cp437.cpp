/*
 * Converts text between CP437 and UTF-8 through the one table kCp437Glyph. Outward, each byte from
 * 128 up becomes its glyph's character and is encoded. Inward, the sequences are decoded by hand
 * and looked up in reverse.
 */
#include "base/cp437.h"

#include "base/text.h"

namespace base {

// The size of the character picks the form: U+2591 takes the three-byte branch and becomes E2 96
// 91.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, kCp437Glyph[b]);
    }
  }
  return out;
}

std::string PrintableUtf8(std::string_view cp437) { return Cp437ToUtf8(Printable(cp437)); }

std::string Utf8ToCp437(std::string_view typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size();) {
    const auto b = static_cast<unsigned char>(typed[i]);
    // The lead byte's top bits give the length: 110 is 2, 1110 is 3. Stray continuation bytes and
    // four-byte leads give 0, which returns the text as typed.
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
    if (len == 0 || i + len > typed.size()) return std::string(typed);
    char32_t u = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(typed[i + k]);
      if ((c >> 6) != 2) return std::string(typed);
      u = (u << 6) | (c & 0x3F);
    }
    const int cp = Cp437FromUnicode(u);
    // All or nothing: keeping the part converted so far would mix two encodings in one text.
    if (cp < 0) return std::string(typed);
    out += static_cast<char>(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace base
