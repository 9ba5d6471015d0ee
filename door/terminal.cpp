// Cursor, colour and clearing requests turned into the caller's terminal language.
#include <algorithm>
#include <array>
#include <string>

#include "base/numbers.h"
#include "door/door.h"

namespace door {
using base::TrimNum;

namespace {

constexpr char kEsc = 27;
constexpr char kCtrlV = 22;   // AVATAR command prefix
constexpr char kRepeat = 25;  // ^Y

// PC colour (0-7) to the ANSI colour digit; bright colours share their dark form's digit.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Csi(std::string_view body) {
  std::string s(1, kEsc);
  s += '[';
  s += body;
  return s;
}

}  // namespace

void Door::SetColor(int fg, int bg) {
  // No table row fits colours out of range; reduce them rather than send garbage.
  fg &= 15;
  bg &= 7;
  const OutputEngine::Colour colour{static_cast<int16_t>(fg), static_cast<int16_t>(bg)};
  if (colour == output_.CallerColour()) return;
  output_.SetCallerColour(colour);
  if (info.GraphicsMode == kAnsi) {
    std::string body = fg > 7 ? "1;" : "0;";
    body += TrimNum(30 + kAnsiColour[fg & 7]) + ";" + TrimNum(40 + kAnsiColour[bg]) + "m";
    PrintCodes(Csi(body));
  } else if (info.GraphicsMode == kAvatar) {
    const char seq[] = {kCtrlV, 1, static_cast<char>((bg * 16 + fg) & 127)};
    PrintCodes(std::string_view(seq, 3));
  }
}

void Door::Locate(int row, int col) {
  // No screen may be sent a place off the screen, whatever a centring sum gives.
  row = std::clamp(row, 1, int{platform::TextScreen::kRows});
  col = std::clamp(col, 1, int{platform::TextScreen::kCols});
  if (output_.CursorKnown() && row == Terminal().CursorRow() && col == Terminal().CursorCol())
    return;
  if (info.GraphicsMode == kAnsi) {
    PrintCodes(Csi(TrimNum(row) + ";" + TrimNum(col) + "H"));
  } else if (info.GraphicsMode == kAvatar) {
    const char seq[] = {kCtrlV, 8, static_cast<char>(row), static_cast<char>(col)};
    PrintCodes(std::string_view(seq, 4));
  } else {
    return;
  }
  output_.CursorFound();
}

void Door::ClearScreen() {
  if (info.GraphicsMode == kAscii) return;
  SetColor(0, 0);
  // xterm-family terminals leave the cursor where it was on ESC[2J; ANSI.SYS homes it. The
  // home makes both agree with the cursor cache. AVATAR's form feed homes everywhere.
  SendText(info.GraphicsMode == kAnsi ? Csi("2J") + Csi("H") : std::string(1, '\f'));
  output_.CursorFound();
  DrawStatusLine();
}

void Door::ClearToEol() {
  if (info.GraphicsMode == kAnsi) {
    PrintCodes(Csi("K"));
  } else if (info.GraphicsMode == kAvatar) {
    PrintCodes(std::string{kCtrlV, 7});
  }
}

void Door::CursorLeft(int n) {
  // Terminals take ESC[0D as one step, so no step sends nothing.
  if (n <= 0) return;
  if (info.GraphicsMode == kAnsi) {
    PrintCodes(Csi(n == 1 ? std::string("D") : TrimNum(n) + "D"));
  } else if (info.GraphicsMode == kAvatar) {
    for (int i = 0; i < n; ++i) PrintCodes(std::string{kCtrlV, 5});
  }
}

void Door::SetBlink() {
  if (info.GraphicsMode == kAnsi) {
    SendText(Csi("5m"));
  } else if (info.GraphicsMode == kAvatar) {
    SendText(std::string{kCtrlV, 2});
  }
}

void Door::RepeatChar(std::string_view text, int n) {
  n = std::max(n, 0);
  if (info.GraphicsMode == kAvatar) {
    // The count is one byte: longer runs go out as several repeats.
    do {
      const int chunk = std::min(n, 255);
      std::string seq(1, kRepeat);
      seq += text;
      seq += static_cast<char>(chunk);
      SendText(seq);
      n -= chunk;
    } while (n > 0);
    return;
  }
  SendText(text.empty() ? std::string() : std::string(static_cast<size_t>(n), text[0]));
}

void Door::NewLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\r\n";
  SendText(s);
}

void Door::PrintAt(int row, int col, std::string_view text, int fg, int bg) {
  SetColor(fg, bg);
  Locate(row, col);
  PrintCodes(text);
}

void Door::PrintRawAt(int row, int col, std::string_view text, int fg, int bg) {
  SetColor(fg, bg);
  Locate(row, col);
  SendText(text);
}

void Door::PrintCodes(std::string_view text) { SendPipeText(text); }

}  // namespace door
