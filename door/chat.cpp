// Sysop chat: the screen split into the caller's area and the sysop's, both shown on both sides.
#include <algorithm>
#include <string>

#include "base/cp437.h"
#include "base/numbers.h"
#include "door/door.h"

namespace door {
using base::RoundHalfEven;
using base::operator""_cp;

namespace {

constexpr int kWidth = 80;
constexpr int kAreaLines = 10;
constexpr std::string_view kLegend = "╡ ^G-Beep ^C-Clear Window ╞"_cp;

struct Area {
  int top;
  int row;
  int col;
  int Bottom() const { return top + kAreaLines - 1; }
};

std::string Label(std::string_view name) {
  return std::string("╡ "_cp) + std::string(name) + std::string(" ╞"_cp);
}

}  // namespace

void Door::SysopChat() {
  Screen().ShowCursor(true);
  DropTypeAhead();  // what the caller typed before is dropped
  ClearScreen();

  // Rows 1-24 while drawing, so the frame's last column on row 23 does not scroll.
  SetWindow(1, 1, 80, 24);
  const bool plain = info.GraphicsMode == kAscii;
  for (int row : {1, 12, 23}) {
    Locate(row, 1);
    SetColor(9, 0);
    RepeatChar("═"_cp, kWidth);
  }
  // A label that would run past column 80 is cut there, so it never wraps off its row.
  auto fit = [](std::string label, int col) {
    label.resize(std::min<size_t>(label.size(), static_cast<size_t>(kWidth - col + 1)));
    return label;
  };
  SetColor(7, 0);
  Locate(1, 5);
  PrintCodes(fit(Label(info.UserName), 5));
  Locate(1, 49);
  SendText(kLegend);
  const std::string bbs = Label(info.BbsName);
  const int bbsCol = std::max<int>(
      1, static_cast<int>(RoundHalfEven(40.0 - static_cast<double>(bbs.size()) / 2.0)));
  PrintAt(12, bbsCol, fit(bbs, bbsCol), 7, 0);
  Locate(23, 5);
  PrintCodes(fit(Label(info.SysopName), 5));
  Locate(23, 49);
  SendText(kLegend);
  SetWindow(1, 1, 80, 23);

  Locate(13, 1);
  ClearToEol();
  SetColor(7, 0);

  Area areas[2] = {{2, 2, 1}, {13, 13, 1}};  // 0 the caller's, 1 the sysop's

  for (;;) {
    int16_t fromLocal = 0;
    std::string key;
    while (key.empty()) {
      fromLocal = 0;
      key = GetKey(fromLocal);
    }
    if (key.size() != 1) continue;
    Area& a = areas[fromLocal != 0 ? 1 : 0];
    const int top = a.top, bottom = a.Bottom();
    const uint8_t b = static_cast<uint8_t>(key[0]);

    // The rest of the fresh line and the one after it are blanked ahead of the typist,
    // except when the next line would be the area's top again.
    auto prepareLine = [&] {
      ClearToEol();
      const int next = a.row == bottom ? top : a.row + 1;
      if (next != top) {
        Locate(next, 1);
        ClearToEol();
        Locate(a.row, a.col);
      }
    };
    // Plain text has no cursor moves; the AVATAR scroll command scrolls the area instead.
    auto scrollArea = [&] {
      const char cmd[] = {22,
                          10,
                          1,
                          static_cast<char>(top),
                          1,
                          static_cast<char>(bottom),
                          static_cast<char>(kWidth)};
      PrintCodes(std::string_view(cmd, sizeof cmd));
    };

    switch (b) {
      case 10:
      case 9:
        break;
      case 7:
        PrintCodes("\a");
        break;
      case 3:
        for (int row = top; row <= bottom; ++row) {
          Locate(row, 1);
          ClearToEol();
        }
        Locate(top, 1);
        a.row = top;
        a.col = 1;
        break;
      case 27:
        if (fromLocal == 0) break;  // only the sysop ends the chat
        ClearScreen();
        Screen().ShowCursor(false);
        return;
      case 13:
        if (a.row != bottom) {
          ++a.row;
          a.col = 1;
          Locate(a.row, a.col);
          prepareLine();
        } else if (!plain) {
          a.row = top;
          a.col = 1;
          Locate(a.row, a.col);
          prepareLine();
        } else {
          scrollArea();
          a.col = 1;
          Locate(a.row, 1);
          ClearToEol();
        }
        break;
      case 8:
      case 127:  // the backspace key of many callers' terminals
        if (a.row == top && a.col == 1) {
          if (plain) break;
          Locate(bottom, kWidth);
          PrintCodes(" ");
          Locate(bottom, kWidth);
          a.row = bottom;
          a.col = kWidth;
        } else if (a.col == 1) {
          --a.row;
          a.col = kWidth;
          Locate(a.row, kWidth);
          PrintCodes(" ");
          Locate(a.row, kWidth);
        } else {
          Locate(a.row, a.col);
          CursorLeft(1);
          PrintCodes(" ");
          CursorLeft(1);
          --a.col;
        }
        break;
      default: {
        Locate(a.row, a.col);
        PrintCodes(key);
        if (++a.col <= kWidth) break;

        // Row full: the last word (after the last blank) moves down with the typist.
        std::string word;
        int k = kWidth;
        for (; k >= 1; --k) {
          const uint8_t ch = Screen().Get(a.row, k).ch;
          if (ch == ' ') break;
          word.insert(word.begin(), static_cast<char>(ch));
        }
        if (k != 0) {
          Locate(a.row, k);
          ClearToEol();
        }
        const bool scroll = a.row == bottom && plain;
        if (scroll) {
          scrollArea();
        } else {
          a.row = a.row == bottom ? top : a.row + 1;
        }
        a.col = 1;
        Locate(a.row, 1);
        if (k != 0) {
          PrintCodes(word);
          a.col = 1 + static_cast<int>(word.size());
        }
        if (!scroll) prepareLine();
        break;
      }
    }
  }
}

}  // namespace door
