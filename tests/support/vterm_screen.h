// What the caller sees: an independent terminal emulator (libvterm, 80x25) fed the bytes the
// door sent. Knows nothing of the door or the game.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace fakes {

// PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey, 8-15
// bright) as an ANSI terminal shows them: SGR 30-37 set the low three bits, SGR 1 the bright bit.
struct CellLook {
  std::string text;  // the cell's character as UTF-8 (" " for an empty cell)
  int fg = 7;        // PC colour, bright when bold
  int bg = 0;        // PC colour 0-7 (8-15 only if the terminal was sent a bright background)
  bool bold = false;
  bool blink = false;
};

class VtermScreen {
 public:
  // cp437: the bytes are CP437 and are turned into UTF-8 on the way in (controls kept).
  explicit VtermScreen(bool cp437 = true, int rows = 25, int cols = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Row r (1-based) as UTF-8 text, every column included (trailing blanks kept).
  std::string Row(int r) const;
  // Row r with trailing blanks removed.
  std::string RowTrimmed(int r) const;
  // Part of row r: columns col..col+len-1 (1-based), as UTF-8.
  std::string Text(int r, int col, int len) const;
  // Every row joined with '\n', trailing blanks removed.
  std::string Dump() const;
  bool Contains(std::string_view utf8) const;
  // The 1-based row holding the text, or 0.
  int FindRow(std::string_view utf8) const;
  // The 1-based column of the text on row r, or 0.
  int FindCol(int r, std::string_view utf8) const;
  CellLook Cell(int r, int col) const;
  int CursorRow() const;  // 1-based
  int CursorCol() const;  // 1-based
  // Bytes the terminal wants to send back (cursor-position reports and the like), then cleared.
  std::string TakeReplies();

 private:
  static void OnOutput(const char* s, size_t len, void* user);
  int rows_, cols_;
  bool cp437_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string replies_;
};

}  // namespace fakes
