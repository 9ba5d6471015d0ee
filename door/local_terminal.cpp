// The local terminal's cell side: plain bytes, the window, the cursor, clearing and scrolling.
#include "door/local_terminal.h"

#include <algorithm>

#include "base/numbers.h"

namespace door {
using base::Sat16;

namespace {

// Bytes the plain-byte table gives a meaning of their own; every other byte is a character.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  // Must match the cases of PlainByte: Write would draw a byte missing here as a character instead
  // of letting it reach its case.
  for (int b : {7, 8, 9, 10, 12, 13, 22, 25, 27}) t[b] = true;
  return t;
}();

platform::Cell Blank(int attr) { return platform::Cell{' ', static_cast<uint8_t>(attr)}; }

struct Rect {
  int top, left, bottom, right;
  bool Empty() const { return top > bottom || left > right; }
};

// The part of a rectangle that lies on the 80x25 screen.
Rect OnScreen(int top, int left, int bottom, int right) {
  return Rect{std::max(top, 1), std::max(left, 1), std::min(bottom, platform::TextScreen::kRows),
              std::min(right, platform::TextScreen::kCols)};
}

}  // namespace

// Splits the text into runs for PutRun and single bytes for LocalPutChar. The state is tested
// again before each of them, since a control byte can open a sequence; a run cannot, so inside it
// the table alone decides.
void LocalTerminal::Write(std::string_view text) {
  // A nested call (a callback writing) keeps the outer call's position intact.
  const size_t outerAt = writeAt_;
  const bool outerIn = inWrite_;
  inWrite_ = true;

  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    writeAt_ = i;
    if (!kSpecial[bytes[i]] && !Collecting() && !seq_.insertMode) {
      size_t j = i + 1;
      while (j < n && !kSpecial[bytes[j]]) ++j;
      PutRun(bytes + i, j - i);
      i = j;
    } else {
      LocalPutChar(bytes[i]);
      ++i;
    }
  }

  writeAt_ = outerAt;
  inWrite_ = outerIn;
}

void LocalTerminal::LocalPutChar(uint8_t b) {
  if (Collecting()) {
    InterpretByte(b);
  } else {
    PlainByte(b);
  }
}

void LocalTerminal::PlainByte(uint8_t b) {
  switch (b) {
    case 12:  // form feed
      LocalClearWindow();
      cursorRow_ = windowTop_;
      cursorCol_ = windowLeft_;
      seq_.insertMode = false;
      LocalSyncCursor();
      return;
    case 27:
    case 22:
    case 25:
      LeadIn(b);
      return;
    case 13:
      cursorCol_ = windowLeft_;
      LocalSyncCursor();
      return;
    case 10:
      LineFeed();
      LocalSyncCursor();
      return;
    case 8:
      // Stops at the window's left edge and erases nothing; a cursor left of the window is brought
      // to that edge.
      cursorCol_ = Sat16(std::max<int>(cursorCol_ - 1, windowLeft_));
      LocalSyncCursor();
      return;
    case 9:  // stops every 8 columns up to 80, whatever the window
      // Column 1 goes to 8, 8 to 16 and 77 to 80; at 80 the cursor stays, with no wrap.
      cursorCol_ = static_cast<int16_t>(std::min(cursorCol_ / 8 * 8 + 8, 80));
      LocalSyncCursor();
      return;
    case 7:
      if (callbacks_.bell) callbacks_.bell();
      return;
    default:
      if (seq_.insertMode) {
        InsertStep(b);
      } else {
        PutStep(b);
      }
  }
}

void LocalTerminal::LineFeed() {
  // A cursor below the window is pulled back to its last row before the scroll: with bottom 20,
  // row 25 becomes 20. Moving the hardware cursor is left to the callers.
  if (cursorRow_ + 1 > windowBottom_) {
    cursorRow_ = windowBottom_;
    LocalScrollUp(windowTop_, windowLeft_, windowBottom_, windowRight_, 1);
  } else {
    ++cursorRow_;
  }
}

void LocalTerminal::WrapLine() {
  cursorCol_ = windowLeft_;
  LineFeed();
}

void LocalTerminal::PutStep(uint8_t b) {
  screen_.Put(cursorRow_, cursorCol_, b, static_cast<uint8_t>(localAttr_));
  // The wrap comes right after the last column is written, so a character in the window's bottom
  // right corner scrolls it at once.
  if (cursorCol_ + 1 > windowRight_) {
    WrapLine();
  } else {
    ++cursorCol_;
  }
  LocalSyncCursor();
}

// The Put step for a run of character bytes, written straight into the row's cells; the
// cursor and screen end as if each byte had gone through PutStep.
void LocalTerminal::PutRun(const uint8_t* bytes, size_t n) {
  const auto attr = static_cast<uint8_t>(localAttr_);
  while (n > 0) {
    const int row = cursorRow_, col = cursorCol_;
    const int right = std::min<int>(windowRight_, platform::TextScreen::kCols);
    // Also taken when the cursor is right of a narrow window: with right edge 40 and column 60,
    // one byte is put at 60 and the line wraps, as in PutStep. Past this test k is at least 1, so
    // the loop always advances.
    if (row < 1 || row > platform::TextScreen::kRows || col < 1 || col > right) {
      screen_.Put(row, col, *bytes, attr);  // off the screen: the sink cell takes it
      if (col + 1 > windowRight_) {
        WrapLine();
      } else {
        cursorCol_ = Sat16(col + 1);
      }
      ++bytes;
      --n;
      continue;
    }
    const size_t k = std::min<size_t>(n, static_cast<size_t>(right - col + 1));
    platform::Cell* cells = screen_.RowCells(row) + (col - 1);
    for (size_t i = 0; i < k; ++i) cells[i] = platform::Cell{bytes[i], attr};
    bytes += k;
    n -= k;
    // From column 78 with right edge 80 and 5 bytes left, 3 are written, next is 81 and the other
    // 2 start a new line. In a window reaching past column 80 there is no wrap yet, and the branch
    // above takes the following bytes.
    const int next = col + static_cast<int>(k);
    if (next > windowRight_) {
      WrapLine();
    } else {
      cursorCol_ = static_cast<int16_t>(next);
    }
  }
  LocalSyncCursor();
}

void LocalTerminal::InitLocalScreen(bool mono) {
  SetWindow(1, 1, 80, 25);
  localAttr_ = 7;
  savedCol_ = 1;
  savedRow_ = 1;
  // Indexed by ANSI colour, giving the PC attribute's number: ANSI red 1 becomes 4 and blue 4
  // becomes 1, while yellow 3 and cyan 6 trade places likewise.
  ansiColourMap_ = {0, 4, 2, 6, 1, 5, 3, 7};
  monoDisplay_ = mono;
}

void LocalTerminal::SetWindow(int left, int top, int right, int bottom) {
  windowLeft_ = Sat16(left);
  windowTop_ = Sat16(top);
  windowRight_ = Sat16(right);
  windowBottom_ = Sat16(bottom);
  cursorCol_ = windowLeft_;
  cursorRow_ = windowTop_;
  LocalSyncCursor();
}

void LocalTerminal::SetCursor(int row, int col) {
  cursorRow_ = Sat16(row);
  cursorCol_ = Sat16(col);
  LocalSyncCursor();
}

void LocalTerminal::LocalClearWindow() {
  Rect r = OnScreen(windowTop_, windowLeft_, windowBottom_, windowRight_);
  for (int row = r.top; row <= r.bottom; ++row) {
    platform::Cell* cells = screen_.RowCells(row);
    std::fill(cells + r.left - 1, cells + r.right, Blank(localAttr_));
  }
}

void LocalTerminal::ClearLocalScreen() {
  for (int row = 1; row <= platform::TextScreen::kRows; ++row) {
    platform::Cell* cells = screen_.RowCells(row);
    std::fill(cells, cells + platform::TextScreen::kCols, Blank(7));
  }
  screen_.MoveCursor(1, 1);
}

void LocalTerminal::LocalScrollUp(int top, int left, int bottom, int right, int lines) {
  Rect r = OnScreen(top, left, bottom, right);
  if (r.Empty()) return;
  const int height = r.bottom - r.top + 1;
  // Zero or a negative count, like one of the full clipped height or more, clears the rectangle:
  // the copy loop then has nothing to move.
  if (lines <= 0 || lines >= height) lines = height;
  // Runs downwards because each source row lies below its target and must be read before it is
  // overwritten. Scrolling rows 1 to 25 by one moves 2 to 25 up and blanks 25.
  for (int row = r.top; row + lines <= r.bottom; ++row) {
    const platform::Cell* from = screen_.RowCells(row + lines);
    std::copy(from + r.left - 1, from + r.right, screen_.RowCells(row) + r.left - 1);
  }
  for (int row = r.bottom - lines + 1; row <= r.bottom; ++row) {
    platform::Cell* cells = screen_.RowCells(row);
    std::fill(cells + r.left - 1, cells + r.right, Blank(localAttr_));
  }
}

void LocalTerminal::LocalScrollDown(int top, int left, int bottom, int right, int lines) {
  Rect r = OnScreen(top, left, bottom, right);
  if (r.Empty()) return;
  const int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  // Runs upwards, the mirror of LocalScrollUp; the other way, a one-line scroll would copy the top
  // row into every row below it.
  for (int row = r.bottom; row - lines >= r.top; --row) {
    const platform::Cell* from = screen_.RowCells(row - lines);
    std::copy(from + r.left - 1, from + r.right, screen_.RowCells(row) + r.left - 1);
  }
  for (int row = r.top; row < r.top + lines; ++row) {
    platform::Cell* cells = screen_.RowCells(row);
    std::fill(cells + r.left - 1, cells + r.right, Blank(localAttr_));
  }
}

void LocalTerminal::LocalSyncCursor() { screen_.MoveCursor(cursorRow_, cursorCol_); }

void LocalTerminal::ReportCursor() {
  // writeAt_ is the index of the query's last byte, hence the + 1: for "ab" followed by ESC [ n it
  // is 4, and 5 is reported.
  if (callbacks_.cursorReport) callbacks_.cursorReport(inWrite_ ? writeAt_ + 1 : 0);
}

}  // namespace door
