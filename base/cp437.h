// Code page 437: the byte set every screen of the door is written in.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cp437_table.h"

namespace base {

using platform::kCp437Glyph;

// The CP437 byte of a Unicode character, or -1. Control characters and ASCII map to themselves.
constexpr int Cp437FromUnicode(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  for (int b = 128; b < 256; ++b)
    if (kCp437Glyph[b] == u) return b;
  for (int b = 1; b < 32; ++b)
    if (kCp437Glyph[b] == u) return b;
  if (u == 0x2302) return 127;
  return -1;
}

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(std::string& out, char32_t u);
// A CP437 text as UTF-8; the control bytes stay as they are.
std::string Cp437ToUtf8(std::string_view cp437);
// A stored text (a name, a date, a line of a data file) in text output for a UTF-8 reader:
// UTF-8, with every control byte '?' as on the game's screens (Printable), so no stored byte
// can move a cursor, answer a terminal or end a line.
std::string PrintableUtf8(std::string_view cp437);
// A text typed on a UTF-8 terminal (a name given to the sysop's tool) in the CP437 the game
// stores; as typed when it is not UTF-8 or holds a character CP437 lacks.
std::string Utf8ToCp437(std::string_view typed);

namespace detail {

template <std::size_t N>
struct Utf8Literal {
  char s[N]{};
  consteval Utf8Literal(const char (&in)[N]) {
    for (std::size_t i = 0; i < N; ++i) s[i] = in[i];
  }
};

template <std::size_t N>
struct Cp437Bytes {
  char s[N]{};
  std::size_t len = 0;
};

template <Utf8Literal L>
consteval auto ToCp437() {
  Cp437Bytes<sizeof(L.s)> out{};
  std::size_t i = 0;
  const std::size_t n = sizeof(L.s) - 1;  // without the terminator
  while (i < n) {
    auto c = static_cast<unsigned char>(L.s[i]);
    char32_t u = 0;
    int more = 0;
    if (c < 0x80) {
      u = c;
    } else if ((c & 0xE0) == 0xC0) {
      u = c & 0x1F, more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      u = c & 0x0F, more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      u = c & 0x07, more = 3;
    } else {
      throw "invalid UTF-8 in a CP437 literal";
    }
    ++i;
    for (int k = 0; k < more; ++k, ++i) {
      if (i >= n) throw "truncated UTF-8 in a CP437 literal";
      u = (u << 6) | (static_cast<unsigned char>(L.s[i]) & 0x3F);
    }
    int b = Cp437FromUnicode(u);
    if (b < 0) throw "character without a CP437 form";
    out.s[out.len++] = static_cast<char>(b);
  }
  return out;
}

template <Utf8Literal L>
inline constexpr auto kCp437Store = ToCp437<L>();

}  // namespace detail

// "░▒▓█"_cp is the CP437 bytes 176 177 178 219, made at compile time.
template <detail::Utf8Literal L>
consteval std::string_view operator""_cp() {
  return std::string_view(detail::kCp437Store<L>.s, detail::kCp437Store<L>.len);
}

}  // namespace base
