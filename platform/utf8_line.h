// The charset layer of a line: CP437 out as UTF-8, typed UTF-8 back to CP437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends the bytes a UTF-8 terminal needs for CP437 bytes: ASCII and control bytes as they are
// (so escape sequences pass untouched), 128-255 as the UTF-8 form of their glyph.
void EncodeCp437AsUtf8(std::string_view cp437, std::string& out);

// Turns typed UTF-8 into CP437, one byte at a time: ASCII passes, characters that have a CP437
// byte 128-255 become it, anything else (no CP437 form, malformed) is dropped.
class Utf8Decoder {
 public:
  void Feed(uint8_t b, std::string& out);

 private:
  char32_t code_ = 0;
  int more_ = 0;  // continuation bytes still expected
  int length_ = 0;
};

}  // namespace platform
