#include "platform/utf8_line.h"

#include "platform/cp437_table.h"

namespace platform {

void EncodeCp437AsUtf8(std::string_view cp437, std::string& out) {
  out.reserve(out.size() + cp437.size());
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
      continue;
    }
    char32_t u = kCp437Glyph[b];  // all in the BMP
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

void Utf8Decoder::Feed(uint8_t b, std::string& out) {
  if (more_ > 0 && (b & 0xC0) == 0x80) {
    code_ = (code_ << 6) | (b & 0x3F);
    if (--more_ > 0) return;
    // Overlong forms and surrogates have no character; the table never holds them anyway.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_ >= kMin[length_]) {
      int cp = Cp437HighByte(code_);
      if (cp >= 0) out += static_cast<char>(cp);
    }
    return;
  }
  // A new character; a sequence cut short is dropped.
  more_ = 0;
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else if ((b & 0xE0) == 0xC0) {
    code_ = b & 0x1F, more_ = 1, length_ = 2;
  } else if ((b & 0xF0) == 0xE0) {
    code_ = b & 0x0F, more_ = 2, length_ = 3;
  } else if ((b & 0xF8) == 0xF0) {
    code_ = b & 0x07, more_ = 3, length_ = 4;
  }
}

}  // namespace platform
