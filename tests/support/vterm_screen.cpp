/*
 * Feeds the door's bytes to a libvterm terminal and answers questions about the resulting picture.
 * Feed converts and writes the input, during which libvterm may call OnOutput with replies that
 * wait in replies_ for TakeReplies. Text, Row, Dump and the searches are all built on Cell, which
 * turns the public 1-based positions into libvterm's 0-based ones.
 */
#include "support/vterm_screen.h"

#include <vterm.h>

#include "base/cp437.h"

namespace fakes {

namespace {

// ANSI palette order (red before blue) to PC colour order.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Index 1 (ANSI red) becomes 4 and index 9 becomes 12. Default colours, RGB colours and indexes
// from 16 up give the fallback.
int PcColour(const VTermColor& c, int fallback) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
  if (!VTERM_COLOR_IS_INDEXED(&c)) return fallback;
  int i = c.indexed.idx;
  if (i < 8) return kAnsiToPc[i];
  if (i < 16) return kAnsiToPc[i - 8] + 8;
  return fallback;
}

}  // namespace

VtermScreen::VtermScreen(bool cp437, int rows, int cols) : rows_(rows), cols_(cols), cp437_(cp437) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this pointer, so the object must stay at one address; the deleted copy
  // operations ensure that.
  vterm_output_set_callback(vt_, &VtermScreen::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

// The screen obtained from vt_ belongs to it and is freed along with it.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::OnOutput(const char* s, size_t len, void* user) {
  static_cast<VtermScreen*>(user)->replies_.append(s, len);
}

void VtermScreen::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  std::string in = cp437_ ? base::Cp437ToUtf8(bytes) : std::string(bytes);
  vterm_input_write(vt_, in.data(), in.size());
}

CellLook VtermScreen::Cell(int r, int col) const {
  CellLook look;
  look.text.assign(1, ' ');
  // Positions off the screen read as a plain blank instead of failing.
  if (r < 1 || r > rows_ || col < 1 || col > cols_) return look;
  VTermScreenCell cell;
  VTermPos pos{r - 1, col - 1};
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return look;
  if (cell.chars[0] != 0) {
    look.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      base::AppendUtf8(look.text, cell.chars[i]);
  }
  look.bold = cell.attrs.bold;
  look.blink = cell.attrs.blink;
  look.fg = PcColour(cell.fg, 7);
  // Bold red text, 4, is reported as 12; a colour that is already bright is not raised again.
  if (look.bold && look.fg < 8) look.fg += 8;
  look.bg = PcColour(cell.bg, 0);
  return look;
}

std::string VtermScreen::Text(int r, int col, int len) const {
  std::string out;
  // len counts cells, not bytes, and the range is cut at the right edge.
  for (int c = col; c < col + len && c <= cols_; ++c) out += Cell(r, c).text;
  return out;
}

std::string VtermScreen::Row(int r) const { return Text(r, 1, cols_); }

std::string VtermScreen::RowTrimmed(int r) const {
  std::string s = Row(r);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string VtermScreen::Dump() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    if (r > 1) out += '\n';
    out += RowTrimmed(r);
  }
  return out;
}

bool VtermScreen::Contains(std::string_view utf8) const { return FindRow(utf8) != 0; }

// Each row is searched alone, so text that wraps onto the next row is not found.
int VtermScreen::FindRow(std::string_view utf8) const {
  for (int r = 1; r <= rows_; ++r)
    if (Row(r).find(utf8) != std::string::npos) return r;
  return 0;
}

int VtermScreen::FindCol(int r, std::string_view utf8) const {
  // Walk cell by cell so multi-byte glyphs count as one column.
  for (int c = 1; c <= cols_; ++c) {
    // A byte offset would be wrong here: a three-byte block glyph before "A" puts it at byte 3 but
    // in column 2.
    std::string rest = Text(r, c, cols_ - c + 1);
    if (rest.compare(0, utf8.size(), utf8) == 0) return c;
  }
  return 0;
}

int VtermScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermScreen::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string VtermScreen::TakeReplies() {
  std::string r;
  // Swapping empties the store, so each reply is handed out once.
  r.swap(replies_);
  return r;
}

}  // namespace fakes
