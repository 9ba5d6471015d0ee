// The sysop's local text screen: 80x25 cells of character and attribute, plain data.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const Cell&) const = default;
};

class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // 1-based. Positions off the screen read and write a sink cell, so callers need no checks.
  Cell& At(int row, int col) {
    if (row < 1 || row > kRows || col < 1 || col > kCols) {
      sink_ = Cell{};
      return sink_;
    }
    dirty_[row - 1] = true;
    return cells_[(row - 1) * kCols + (col - 1)];
  }
  const Cell& Get(int row, int col) const {
    static const Cell kBlank{};
    if (row < 1 || row > kRows || col < 1 || col > kCols) return kBlank;
    return cells_[(row - 1) * kCols + (col - 1)];
  }
  void Put(int row, int col, uint8_t ch, uint8_t attr) { At(row, col) = Cell{ch, attr}; }
  // The 80 cells of row 1..25, marked dirty: for runs written without per-cell checks.
  Cell* RowCells(int row) {
    dirty_[row - 1] = true;
    return &cells_[(row - 1) * kCols];
  }

  // The hardware cursor, always kept on the screen.
  void MoveCursor(int row, int col) {
    cursorRow_ = row < 1 ? 1 : (row > kRows ? kRows : row);
    cursorCol_ = col < 1 ? 1 : (col > kCols ? kCols : col);
  }
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  void ShowCursor(bool on) { cursorVisible_ = on; }
  bool CursorVisible() const { return cursorVisible_; }

  bool RowDirty(int row) const { return dirty_[row - 1]; }
  void MarkAllDirty() { dirty_.fill(true); }
  void ClearDirty() { dirty_.fill(false); }

  bool operator==(const TextScreen& o) const { return cells_ == o.cells_; }

 private:
  std::array<Cell, kRows * kCols> cells_{};
  std::array<bool, kRows> dirty_{};
  Cell sink_{};
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool cursorVisible_ = false;
};

}  // namespace platform
