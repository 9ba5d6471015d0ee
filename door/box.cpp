// Framed windows, and saving and redrawing a rectangle of the screen.
#include <algorithm>
#include <string>

#include "base/cp437.h"
#include "base/numbers.h"
#include "door/door.h"

namespace door {
using base::RoundHalfEven;
using base::operator""_cp;

namespace {

struct Frame {
  std::string_view topLeft, topRight, horizontal, bottomLeft, bottomRight, vertical;
};

Frame FrameOf(int style) {
  switch (style) {
    case 1:
    case 2:
      return {"┌"_cp, "┐"_cp, "─"_cp, "└"_cp, "┘"_cp, "│"_cp};
    case 3:
      return {"╔"_cp, "╗"_cp, "═"_cp, "╚"_cp, "╝"_cp, "║"_cp};
    default:
      return {};
  }
}

// The column that centres text between left and right, halves to even; never off the left.
int CentreCol(int left, int right, std::string_view text) {
  const double col = (left + right + 1 - static_cast<double>(text.size())) / 2.0;
  return static_cast<int>(std::max<int64_t>(RoundHalfEven(col), 1));
}

constexpr uint16_t kBlankCell = 0x0720;

}  // namespace

void Door::DrawBox(int top, int left, int bottom, int right, std::string_view title,
                   std::string_view footer, int style, int colourA, int colourB, int bg,
                   int titleFg) {
  if (info.GraphicsMode == kAscii) return;
  const Frame f = FrameOf(style);
  const bool twoTone = style == 1;
  // An empty frame has nothing to repeat; in AVATAR a repeat of nothing would eat a byte.
  auto edge = [&](int n) {
    if (!f.horizontal.empty()) RepeatChar(f.horizontal, n);
  };

  SetColor(colourA, bg);
  const int titleCol = CentreCol(left, right, title);
  Locate(top, left);
  SendText(f.topLeft);
  edge(right - left - 1);
  if (twoTone) SetColor(colourB, bg);
  SendText(f.topRight);

  SetColor(titleFg, bg);
  Locate(top, titleCol);
  SendText(title);

  for (int row = top + 1; row <= bottom - 1; ++row) {
    Locate(row, left);
    SetColor(colourA, bg);
    SendText(f.vertical);
    SetColor(0, bg);
    // The output engine has moved the cursor past the left side.
    RepeatChar(" ", right - Terminal().CursorCol());
    SetColor(colourA, bg);
    if (twoTone) SetColor(colourB, bg);
    SendText(f.vertical);
  }

  const int footerCol = CentreCol(left, right, footer);
  Locate(bottom, left);
  if (twoTone) SetColor(colourA, bg);
  SendText(f.bottomLeft);
  if (twoTone) SetColor(colourB, bg);
  edge(right - left - 1);
  SendText(f.bottomRight);

  SetColor(titleFg, bg);
  Locate(bottom, footerCol);
  SendText(footer);
  SetColor(0, 0);
}

void Door::SaveScreen(ScreenBuffer& buffer, int top, int left, int bottom, int right) {
  if (info.GraphicsMode == kAscii) return;
  const int width = right - left + 1;
  const int height = bottom - top + 1;
  if (width <= 0 || height <= 0) return;
  const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (buffer.size() < need) buffer.resize(need, kBlankCell);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      const platform::Cell& cell = Screen().Get(r, c);
      buffer[static_cast<size_t>((r - top) * width + (c - left))] =
          static_cast<uint16_t>(cell.ch | (cell.attr << 8));
    }
}

void Door::RestoreScreen(const ScreenBuffer& buffer, int top, int left, int bottom, int right,
                         std::string_view trim) {
  if (info.GraphicsMode == kAscii) return;
  const int width = right - left + 1;
  if (width <= 0 || bottom < top) return;
  // A buffer shorter than the rectangle reads as blanks beyond its end.
  auto cellAt = [&](int r, int c) -> uint16_t {
    const size_t i = static_cast<size_t>((r - top) * width + (c - left));
    return i < buffer.size() ? buffer[i] : kBlankCell;
  };

  // SetWindow homes only the local cursor; the caller's stays put, and the cursor cache must
  // keep telling the truth or a later Locate would be skipped.
  auto setWindowKeepingCursor = [&](int bottomRow) {
    const int row = std::clamp<int>(Terminal().CursorRow(), 1, bottomRow);
    const int col = std::clamp<int>(Terminal().CursorCol(), 1, 80);
    SetWindow(1, 1, 80, bottomRow);
    Terminal().SetCursor(row, col);
  };

  // Rows 1-24, so that the last column of row 23 cannot scroll the local window.
  setWindowKeepingCursor(24);
  int current = cellAt(top, left) >> 8;
  SetColor(current % 16, (current / 16) % 8);
  int lastCol = 0;  // the column the last row's text ends in
  for (int r = top; r <= bottom; ++r) {
    Locate(r, left);
    std::string line;
    int lineCol = left;
    for (int c = left; c <= right; ++c) {
      const uint16_t cell = cellAt(r, c);
      const int attr = cell >> 8;
      if (attr != current) {
        SendText(line);
        line.clear();
        lineCol = c;
        if (attr & 128) SetBlink();
        SetColor(attr % 16, (attr / 16) % 8);
        current = attr;
      }
      line += static_cast<char>(cell & 0xFF);
    }
    if (trim != "N") {
      const auto end = line.find_last_not_of(' ');
      line.erase(end == std::string::npos ? 0 : end + 1);
    }
    SendText(line);
    lastCol = lineCol + static_cast<int>(line.size()) - 1;
  }
  setWindowKeepingCursor(23);
  // After column 80 one terminal waits there to wrap, another has gone to the next row; the
  // cache, which the window put on the last row, is right for neither.
  if (lastCol >= platform::TextScreen::kCols) output_.CursorLost();
}

}  // namespace door
