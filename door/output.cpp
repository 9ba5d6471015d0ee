// The output engine: every shown byte is drawn on the local cell screen and sent to the line.
#include <algorithm>
#include <array>
#include <cstdio>

#include "door/door.h"
#include "door/numbers.h"

namespace door {

namespace {

// Bytes the plain-byte table gives a meaning of their own; every other byte is a character.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int b : {7, 8, 9, 10, 12, 13, 22, 25, 27}) t[b] = true;
  return t;
}();

constexpr int64_t kPresentEveryMs = 50;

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

void Door::SendText(std::string_view text) {
  info.LastActivity = NowMs();

  // A nested call (none is expected) keeps the outer call's send position intact.
  std::string_view outerText = sending_;
  size_t outerAt = sendingAt_, outerSent = sentUpTo_;
  bool outerIn = inSend_;
  sending_ = text;
  sendingAt_ = 0;
  sentUpTo_ = 0;
  inSend_ = true;

  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    sendingAt_ = i;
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
  FlushSending(n);

  sending_ = outerText;
  sendingAt_ = outerAt;
  sentUpTo_ = outerSent;
  inSend_ = outerIn;

  // A send that took long (a slow reader) was output all along, not silence.
  int64_t now = NowMs();
  info.LastActivity = now;
  if (lastPresentMs_ < 0 || now < lastPresentMs_ || now - lastPresentMs_ >= kPresentEveryMs) {
    console_->Present(screen_);
    lastPresentMs_ = now;
  }
}

void Door::FlushSending(size_t upTo) {
  if (!inSend_ || info.ComPort == 0 || upTo <= sentUpTo_) return;
  // A send waits no longer than the caller's time, and gives up on a caller who takes nothing
  // for the inactivity limit: the line then counts as lost.
  line_->SetSendLimits(TimeUpAtMs() - NowMs(), InactivityLimitMs());
  line_->SendBlock(sending_.substr(sentUpTo_, upTo - sentUpTo_));
  sentUpTo_ = upTo;
}

void Door::LocalPutChar(uint8_t b) {
  if (Collecting()) {
    InterpretByte(b);
  } else {
    PlainByte(b);
  }
}

void Door::PlainByte(uint8_t b) {
  switch (b) {
    case 12:  // form feed
      LocalClearWindow();
      info.CursorRow = windowTop_;
      info.CursorCol = windowLeft_;
      seq_.insertMode = false;
      LocalSyncCursor();
      return;
    case 27:
    case 22:
    case 25:
      LeadIn(b);
      return;
    case 13:
      info.CursorCol = windowLeft_;
      LocalSyncCursor();
      return;
    case 10:
      LineFeed();
      LocalSyncCursor();
      return;
    case 8:
      info.CursorCol = Sat16(std::max<int>(info.CursorCol - 1, windowLeft_));
      LocalSyncCursor();
      return;
    case 9:  // stops every 8 columns up to 80, whatever the window
      info.CursorCol = static_cast<int16_t>(std::min(info.CursorCol / 8 * 8 + 8, 80));
      LocalSyncCursor();
      return;
    case 7:
      console_->Beep();
      return;
    default:
      if (seq_.insertMode) {
        InsertStep(b);
      } else {
        PutStep(b);
      }
  }
}

void Door::LineFeed() {
  if (info.CursorRow + 1 > windowBottom_) {
    info.CursorRow = windowBottom_;
    LocalScrollUp(windowTop_, windowLeft_, windowBottom_, windowRight_, 1);
  } else {
    ++info.CursorRow;
  }
}

void Door::WrapLine() {
  info.CursorCol = windowLeft_;
  LineFeed();
}

void Door::PutStep(uint8_t b) {
  screen_.Put(info.CursorRow, info.CursorCol, b, static_cast<uint8_t>(localAttr_));
  if (info.CursorCol + 1 > windowRight_) {
    WrapLine();
  } else {
    ++info.CursorCol;
  }
  LocalSyncCursor();
}

// The Put step for a run of character bytes, written straight into the row's cells; the
// cursor and screen end as if each byte had gone through PutStep.
void Door::PutRun(const uint8_t* bytes, size_t n) {
  const auto attr = static_cast<uint8_t>(localAttr_);
  while (n > 0) {
    const int row = info.CursorRow, col = info.CursorCol;
    const int right = std::min<int>(windowRight_, platform::TextScreen::kCols);
    if (row < 1 || row > platform::TextScreen::kRows || col < 1 || col > right) {
      screen_.Put(row, col, *bytes, attr);  // off the screen: the sink cell takes it
      if (col + 1 > windowRight_) {
        WrapLine();
      } else {
        info.CursorCol = Sat16(col + 1);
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
    const int next = col + static_cast<int>(k);
    if (next > windowRight_) {
      WrapLine();
    } else {
      info.CursorCol = static_cast<int16_t>(next);
    }
  }
  LocalSyncCursor();
}

void Door::InitLocalScreen() {
  SetWindow(1, 1, 80, 25);
  localAttr_ = 7;
  info.SavedCol = 1;
  info.SavedRow = 1;
  ansiColourMap_ = {0, 4, 2, 6, 1, 5, 3, 7};
  monoDisplay_ = console_->Mono();
}

void Door::SetWindow(int left, int top, int right, int bottom) {
  windowLeft_ = Sat16(left);
  windowTop_ = Sat16(top);
  windowRight_ = Sat16(right);
  windowBottom_ = Sat16(bottom);
  info.CursorCol = windowLeft_;
  info.CursorRow = windowTop_;
  LocalSyncCursor();
}

void Door::LocalClearWindow() {
  Rect r = OnScreen(windowTop_, windowLeft_, windowBottom_, windowRight_);
  for (int row = r.top; row <= r.bottom; ++row) {
    platform::Cell* cells = screen_.RowCells(row);
    std::fill(cells + r.left - 1, cells + r.right, Blank(localAttr_));
  }
}

void Door::ClearLocalScreen() {
  for (int row = 1; row <= platform::TextScreen::kRows; ++row) {
    platform::Cell* cells = screen_.RowCells(row);
    std::fill(cells, cells + platform::TextScreen::kCols, Blank(7));
  }
  screen_.MoveCursor(1, 1);
  console_->Present(screen_);
}

void Door::LocalScrollUp(int top, int left, int bottom, int right, int lines) {
  Rect r = OnScreen(top, left, bottom, right);
  if (r.Empty()) return;
  const int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int row = r.top; row + lines <= r.bottom; ++row) {
    const platform::Cell* from = screen_.RowCells(row + lines);
    std::copy(from + r.left - 1, from + r.right, screen_.RowCells(row) + r.left - 1);
  }
  for (int row = r.bottom - lines + 1; row <= r.bottom; ++row) {
    platform::Cell* cells = screen_.RowCells(row);
    std::fill(cells + r.left - 1, cells + r.right, Blank(localAttr_));
  }
}

void Door::LocalScrollDown(int top, int left, int bottom, int right, int lines) {
  Rect r = OnScreen(top, left, bottom, right);
  if (r.Empty()) return;
  const int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int row = r.bottom; row - lines >= r.top; --row) {
    const platform::Cell* from = screen_.RowCells(row - lines);
    std::copy(from + r.left - 1, from + r.right, screen_.RowCells(row) + r.left - 1);
  }
  for (int row = r.top; row < r.top + lines; ++row) {
    platform::Cell* cells = screen_.RowCells(row);
    std::fill(cells + r.left - 1, cells + r.right, Blank(localAttr_));
  }
}

void Door::LocalSyncCursor() { screen_.MoveCursor(info.CursorRow, info.CursorCol); }

void Door::ReportCursor() {
  if (info.ComPort == 0) return;
  // What the caller was sent before the query goes out ahead of the answer.
  if (inSend_) FlushSending(sendingAt_ + 1);
  char report[16];
  int len = std::snprintf(report, sizeof report, "\x1b[%02d;%02dR", info.CursorRow, info.CursorCol);
  line_->SerialSendString(std::string_view(report, static_cast<size_t>(len)));
}

}  // namespace door
