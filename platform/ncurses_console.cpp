#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/ncurses_console.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "platform/cp437_table.h"

namespace platform {

namespace {

// PC colour numbers to curses colour numbers (PC 1 is blue, curses 1 is red).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct FixedKey {
  int code;
  int scan;
};
constexpr FixedKey kFixedKeys[] = {
    {KEY_F(1), 59}, {KEY_F(2), 60},  {KEY_F(3), 61},  {KEY_F(4), 62},  {KEY_F(5), 63},
    {KEY_F(6), 64}, {KEY_F(7), 65},  {KEY_F(8), 66},  {KEY_F(9), 67},  {KEY_F(10), 68},
    {KEY_UP, 72},   {KEY_DOWN, 80},  {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_HOME, 71},
    {KEY_END, 79},  {KEY_PPAGE, 73}, {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},
    {KEY_A1, 71},   {KEY_A3, 73},    {KEY_C1, 79},    {KEY_C3, 81},    {KEY_B2, 76},
};

// Terminfo names of the modified keys the sysop uses, with their PC scan codes.
struct NamedKey {
  const char* name;
  int scan;
};
constexpr NamedKey kNamedKeys[] = {
    {"kLFT5", 115},  // Ctrl+Left
    {"kRIT5", 116},  // Ctrl+Right
    {"kNXT5", 118},  // Ctrl+PgDn
    {"kPRV5", 132},  // Ctrl+PgUp
};

// Pair 0 cannot be defined freely, so grey on black (the usual cell) takes it and black on black
// takes pair 7: 8 colours fit the 64 pairs such terminals have.
short PairOf(int fg, int bg, int fgs) {
  int p = bg * fgs + fg;
  return static_cast<short>(p == 7 ? 0 : (p == 0 ? 7 : p));
}

std::string Scan(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

void SetUtf8Locale() {
  // Only the character type: number formatting must stay "C" for the door's texts.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

std::string PcKeyFromCurses(int key, bool special, const std::vector<ExtraKey>& extra) {
  if (special) {
    for (const auto& k : kFixedKeys)
      if (k.code == key) return Scan(k.scan);
    for (const auto& k : extra)
      if (k.code == key) return Scan(k.scan);
    if (key == KEY_BACKSPACE) return "\b";
    if (key == KEY_ENTER) return "\r";
    return {};
  }
  if (key == 127) return "\b";  // terminals send DEL for the Backspace key
  if (key >= 0 && key < 128) return std::string(1, static_cast<char>(key));
  int b = Cp437HighByte(static_cast<char32_t>(key));
  return b < 0 ? std::string() : std::string(1, static_cast<char>(b));
}

std::unique_ptr<NcursesConsole> NcursesConsole::Start(int inFd, int outFd, int ownFd) {
  std::unique_ptr<NcursesConsole> c(new NcursesConsole());
  c->ownFd_ = ownFd;
  if (!c->Init(inFd, outFd)) return nullptr;
  return c;
}

bool NcursesConsole::Init(int inFd, int outFd) {
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  SetUtf8Locale();
  // Our own FILE handles on copies, so closing them leaves the caller's descriptors alone.
  int in = dup(inFd), out = dup(outFd);
  if (in >= 0) in_ = fdopen(in, "r");
  if (out >= 0) out_ = fdopen(out, "w");
  if (in_ == nullptr || out_ == nullptr) {
    if (in_ == nullptr && in >= 0) close(in);
    if (out_ == nullptr && out >= 0) close(out);
    return false;
  }
  inFd_ = inFd;
  outFd_ = outFd;
  set_escdelay(25);  // a lone Escape must not feel slow
  use_tioctl(TRUE);  // the window's real size wins over a stale LINES/COLUMNS
  screen_ = newterm(term, out_, in_);
  if (screen_ == nullptr) return false;
  set_term(screen_);
  // A terminal that cannot place the cursor (TERM=dumb) cannot show the screen.
  char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) return false;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  curs_set(0);

  if (has_colors() && start_color() == OK) {
    colours16_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    int fgs = colours16_ ? 16 : 8;
    if (COLOR_PAIRS >= 8 * fgs) {
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg)
          if (PairOf(fg, bg, fgs) != 0)
            init_pair(PairOf(fg, bg, fgs), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                      kCursesColour[bg]);
    } else {
      mono_ = true;
    }
  } else {
    mono_ = true;
  }

  int next = KEY_MAX + 256;  // clear of the codes curses hands out itself
  for (const auto& k : kNamedKeys) {
    char* s = tigetstr(const_cast<char*>(k.name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == '\0') continue;
    int code = key_defined(s);
    if (code <= 0) {
      // The terminal has the key but curses has not bound it to a code.
      code = next++;
      define_key(s, code);
    }
    extra_.push_back({code, k.scan});
  }
  return true;
}

NcursesConsole::~NcursesConsole() {
  if (screen_ != nullptr) {
    set_term(screen_);
    curs_set(1);
    endwin();
    delscreen(screen_);
  }
  if (in_ != nullptr) fclose(in_);
  if (out_ != nullptr) fclose(out_);
  if (ownFd_ >= 0) close(ownFd_);
}

void NcursesConsole::DrawCell(int row, int col, Cell c) {
  wchar_t wc[2] = {static_cast<wchar_t>(kCp437Glyph[c.ch]), 0};
  int fg = c.attr & 15, bg = (c.attr >> 4) & 7;
  attr_t attrs = (c.attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (mono_) {
    if (fg & 8) attrs |= A_BOLD;
    if (bg != 0 && fg == 0) attrs |= A_REVERSE;
  } else if (colours16_) {
    pair = PairOf(fg, bg, 16);
  } else {
    pair = PairOf(fg & 7, bg, 8);
    if (fg & 8) attrs |= A_BOLD;  // 8 colours: bold gives the bright half
  }
  cchar_t cc;
  setcchar(&cc, wc, attrs, pair, nullptr);
  mvadd_wch(row - 1, col - 1, &cc);
}

void NcursesConsole::Fit() {
  if (LINES == fitLines_ && COLS == fitCols_) return;
  fitLines_ = LINES;
  fitCols_ = COLS;
  // 80x24 loses only the second status row; anything smaller gives its last row to a notice
  // and shows the top left of the screen above it.
  partial_ = LINES < TextScreen::kRows - 1 || COLS < TextScreen::kCols;
  shownRows_ = partial_ ? std::max(LINES - 1, 0) : std::min(LINES, int{TextScreen::kRows});
  shownCols_ = std::min(COLS, int{TextScreen::kCols});
  fullRedraw_ = true;
}

void NcursesConsole::DrawSizeNotice() {
  if (!partial_ || LINES < 1) return;
  char text[128];
  std::snprintf(text, sizeof text,
                "This terminal is %dx%d: the top left of the 80x25 screen is shown.", COLS, LINES);
  move(LINES - 1, 0);
  clrtoeol();
  attrset(A_REVERSE);
  mvaddnstr(LINES - 1, 0, text, COLS);
  attrset(A_NORMAL);
}

void NcursesConsole::Present(TextScreen& screen) {
  if (screen_ == nullptr || suspended_) return;
  set_term(screen_);
  Fit();
  bool changed = false;
  if (fullRedraw_) {
    erase();
    screen.MarkAllDirty();
    changed = true;
  }
  bool noticeExpired = noticeShown_ && std::chrono::steady_clock::now() >= noticeUntil_;
  // The row a passing notice covers, when the terminal has none spare below the screen.
  const int noticeRow = LINES <= TextScreen::kRows && !partial_ ? shownRows_ : 0;
  for (int r = 1; r <= shownRows_; ++r) {
    bool underNotice = noticeExpired && r == noticeRow;
    if (!screen.RowDirty(r) && !fullRedraw_ && !underNotice) continue;
    for (int c = 1; c <= shownCols_; ++c) {
      const Cell& cell = screen.Get(r, c);
      if (!fullRedraw_ && !underNotice && cell == last_.Get(r, c)) continue;
      DrawCell(r, c, cell);
      last_.At(r, c) = cell;
      changed = true;
    }
  }
  screen.ClearDirty();
  if (noticeExpired) {
    noticeShown_ = false;
    if (partial_) {
      DrawSizeNotice();
      changed = true;
    }
  }
  if (fullRedraw_) {
    DrawSizeNotice();
    DrawNotices();
    fullRedraw_ = false;
  }
  int visible = screen.CursorVisible() ? 1 : 0;
  if (visible != lastCursorVisible_) {
    curs_set(visible);
    lastCursorVisible_ = visible;
    changed = true;
  }
  if (screen.CursorRow() != lastCursorRow_ || screen.CursorCol() != lastCursorCol_) {
    lastCursorRow_ = screen.CursorRow();
    lastCursorCol_ = screen.CursorCol();
    changed = true;
  }
  if (changed) {
    MoveToCursor();
    refresh();
  }
}

void NcursesConsole::MoveToCursor() {
  // A cursor off the part shown waits in the last cell shown.
  const int row = std::clamp(lastCursorRow_, 1, std::max(shownRows_, 1));
  const int col = std::clamp(lastCursorCol_, 1, std::max(shownCols_, 1));
  move(row - 1, col - 1);
}

void NcursesConsole::DrawNotices() {
  if (notices_.empty()) return;
  int spare = LINES - TextScreen::kRows;
  if (spare > 0) {
    // A terminal taller than the screen keeps a log of notices below the status rows.
    int first =
        static_cast<int>(notices_.size()) > spare ? static_cast<int>(notices_.size()) - spare : 0;
    for (int i = 0; i < spare; ++i) {
      move(TextScreen::kRows + i, 0);
      clrtoeol();
      size_t k = static_cast<size_t>(first + i);
      if (k >= notices_.size()) continue;
      for (size_t j = 0; j < notices_[k].size() && static_cast<int>(j) < COLS; ++j) {
        wchar_t wc[2] = {static_cast<wchar_t>(kCp437Glyph[static_cast<uint8_t>(notices_[k][j])]),
                         0};
        cchar_t cc;
        setcchar(&cc, wc, A_NORMAL, 0, nullptr);
        add_wch(&cc);
      }
    }
  } else if (noticeShown_) {
    // Otherwise the latest one covers the terminal's last row for a few seconds.
    const std::string& n = notices_.back();
    const int row = partial_ ? LINES : shownRows_;
    for (int c = 1; c <= shownCols_; ++c) {
      uint8_t ch = c <= static_cast<int>(n.size()) ? static_cast<uint8_t>(n[c - 1]) : ' ';
      DrawCell(row, c, Cell{ch, 0x4F});
    }
  }
}

void NcursesConsole::Notice(std::string_view line) {
  notices_.emplace_back(line);
  while (notices_.size() > 50) notices_.pop_front();
  noticeShown_ = true;
  noticeUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  if (screen_ == nullptr || suspended_) return;
  set_term(screen_);
  Fit();
  if (fullRedraw_) return;  // the next Present draws everything, the notice with it
  DrawNotices();
  MoveToCursor();
  refresh();
}

std::string NcursesConsole::ReadKey() {
  if (screen_ == nullptr || suspended_) return {};
  set_term(screen_);
  for (;;) {
    wint_t wc = 0;
    int r = wget_wch(stdscr, &wc);
    if (r == ERR) return {};
    bool special = r == KEY_CODE_YES;
    if (special && wc == KEY_RESIZE) {
      fullRedraw_ = true;
      continue;
    }
    std::string key = PcKeyFromCurses(static_cast<int>(wc), special, extra_);
    if (!key.empty()) return key;
  }
}

void NcursesConsole::Beep() {
  if (screen_ == nullptr || suspended_) return;
  set_term(screen_);
  beep();
}

void NcursesConsole::Suspend() {
  if (screen_ == nullptr || suspended_) return;
  set_term(screen_);
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void NcursesConsole::Resume(TextScreen& screen) {
  if (screen_ == nullptr) return;
  set_term(screen_);
  if (suspended_) {
    reset_prog_mode();
    suspended_ = false;
  }
  clearok(curscr, TRUE);
  fullRedraw_ = true;
  lastCursorVisible_ = -1;
  Present(screen);
}

}  // namespace platform
