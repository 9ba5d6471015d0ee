// The local terminal on its own: plain bytes, the window, scrolling, and the sequence
// interpreter (ANSI, AVATAR, ^Y repeats, music). No door: bytes in, cells and callbacks out.
// Every interpreter case is fed in one write and byte by byte, with the same result both ways.
#include "door/local_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A terminal set up as a session's: window rows 1-23, the callbacks recorded.
struct Term {
  door::LocalTerminal t;
  std::vector<size_t> reports;  // the written counts the cursor-report callback was given
  std::vector<std::pair<double, double>> tones;
  int bells = 0;

  explicit Term(bool mono = false) {
    t.SetCallbacks({
        .cursorReport = [this](size_t written) { reports.push_back(written); },
        .tone = [this](double hz, double ms) { tones.emplace_back(hz, ms); },
        .bell = [this] { ++bells; },
    });
    t.InitLocalScreen(mono);
    t.SetWindow(1, 1, 80, 23);
  }
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;

  void Write(std::string_view text) { t.Write(text); }
  int Row() const { return t.CursorRow(); }
  int Col() const { return t.CursorCol(); }
  std::string Text(int row) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(t.Screen().Get(row, c).ch);
    return s;
  }
};

struct Fed {
  Term whole, bytes;
  Fed(std::string_view prefix, std::string_view in, bool mono = false) : whole(mono), bytes(mono) {
    whole.Write(prefix);
    bytes.Write(prefix);
    whole.Write(in);
    for (char c : in) bytes.Write(std::string_view(&c, 1));
  }
  void ExpectSame() const {
    EXPECT_TRUE(whole.t.Screen() == bytes.t.Screen()) << "screens differ";
    EXPECT_EQ(whole.Row(), bytes.Row());
    EXPECT_EQ(whole.Col(), bytes.Col());
    EXPECT_EQ(whole.t.LocalAttr(), bytes.t.LocalAttr());
    EXPECT_EQ(whole.reports.size(), bytes.reports.size());
    EXPECT_EQ(whole.tones, bytes.tones);
  }
  door::LocalTerminal& d() { return whole.t; }
};

// Cursor, attribute and the start of one row after the input; the prefix sets up the scene.
struct Case {
  const char* name;
  std::string_view prefix;
  std::string_view in;
  int row, col;
  int attr;
  int textRow;
  std::string_view text;       // expected at the start of textRow
  bool hardwareStays = false;  // the insert step leaves the hardware cursor where it was
};

const Case kCases[] = {
    // ANSI cursor moves
    {"CUP", "", "\x1b[10;20H", 10, 20, 7, 1, " "},
    {"CUP f", "", "\x1b[10;20f", 10, 20, 7, 1, " "},
    {"CUP home", "\x1b[5;5H", "\x1b[H", 1, 1, 7, 1, " "},
    {"CUP row only", "", "\x1b[7H", 7, 1, 7, 1, " "},
    {"empty parameter skipped", "", "\x1b[;5H", 5, 1, 7, 1, " "},
    {"empty middle parameter skipped", "", "\x1b[5;;10H", 5, 10, 7, 1, " "},
    {"sixth parameter dropped", "", "\x1b[2;3;4;5;6;7H", 2, 3, 7, 1, " "},
    {"CUP below window ignored", "\x1b[5;10H", "\x1b[24;1H", 5, 10, 7, 1, " "},
    {"CUP column 0 ignored", "\x1b[5;10H", "\x1b[6;0H", 5, 10, 7, 1, " "},
    {"CUU", "\x1b[5;5H", "\x1b[2A", 3, 5, 7, 1, " "},
    {"CUU default 1", "\x1b[5;5H", "\x1b[A", 4, 5, 7, 1, " "},
    {"CUU past top ignored", "\x1b[3;1H", "\x1b[5A", 3, 1, 7, 1, " "},
    {"CUD", "\x1b[5;5H", "\x1b[3B", 8, 5, 7, 1, " "},
    {"CUD past bottom ignored", "\x1b[22;5H", "\x1b[2B", 22, 5, 7, 1, " "},
    {"CUF", "\x1b[5;5H", "\x1b[C", 5, 6, 7, 1, " "},
    {"CUF clamps", "\x1b[5;5H", "\x1b[200C", 5, 80, 7, 1, " "},
    {"CUB clamps", "\x1b[5;3H", "\x1b[5D", 5, 1, 7, 1, " "},
    {"save and restore", "\x1b[4;9H\x1b[s\x1b[H", "\x1b[u", 4, 9, 7, 1, " "},
    {"ED clears window and homes", "abc\x1b[10;10H", "\x1b[2J", 1, 1, 7, 1, "   "},
    {"ED any parameter", "abc\x1b[10;10H", "\x1b[J", 1, 1, 7, 1, "   "},
    {"EL from cursor", "abcdef\x1b[1;3H", "\x1b[K", 1, 3, 7, 1, "ab    "},
    // SGR
    {"bright yellow on blue", "", "\x1b[1;33;44m", 1, 1, 30, 1, " "},
    {"SGR without parameters changes nothing", "\x1b[31m", "\x1b[m", 1, 1, 4, 1, " "},
    {"SGR 0", "\x1b[1;31m", "\x1b[0m", 1, 1, 7, 1, " "},
    {"SGR 7 ignored", "", "\x1b[7m", 1, 1, 7, 1, " "},
    {"SGR 5 blink", "", "\x1b[5m", 1, 1, 135, 1, " "},
    {"SGR keeps background", "\x1b[44m", "\x1b[32m", 1, 1, 0x12, 1, " "},
    {"SGR colours then text", "", "\x1b[32mA", 1, 2, 2, 1, "A"},
    // malformed and unknown sequences show as text
    {"fourth digit abandons", "", "\x1b[1000C", 1, 3, 7, 1, "0C"},
    {"private sequence drawn", "", "\x1b[?25l", 1, 5, 7, 1, "?25l"},
    {"unknown final drawn", "", "\x1b[5Zx", 1, 3, 7, 1, "Zx"},
    {"ESC then plain byte drops the ESC", "", "\x1bx", 1, 2, 7, 1, "x"},
    {"ESC ESC [ starts at the second", "abc", "\x1b\x1b[2J", 1, 1, 7, 1, "   "},
    {"ESC inside a sequence is lost", "", "\x1b[1\x1b[2J", 1, 4, 7, 1, "[2J"},
    // AVATAR
    {"^V^A attribute drops blink", "", "\x16\x01\x9f", 1, 1, 0x1f, 1, " "},
    {"^V^B blink", "", "\x16\x02", 1, 1, 135, 1, " "},
    {"^V^C up", "\x1b[5;5H", "\x16\x03", 4, 5, 7, 1, " "},
    {"^V^C at top ignored", "", "\x16\x03", 1, 1, 7, 1, " "},
    {"^V^D down", "\x1b[5;5H", "\x16\x04", 6, 5, 7, 1, " "},
    {"^V^E left clamps", "", "\x16\x05", 1, 1, 7, 1, " "},
    {"^V^F right", "", "\x16\x06", 1, 2, 7, 1, " "},
    {"^V^F right clamps", "\x1b[1;80H", "\x16\x06", 1, 80, 7, 1, " "},
    {"^V^G clear to end", "abcdef\x1b[1;3H", "\x16\x07", 1, 3, 7, 1, "ab    "},
    {"^V^H goto", "", "\x16\x08\x05\x0a", 5, 10, 7, 1, " "},
    {"^V^H outside window ignored", "", "\x16\x08\x18\x0a", 1, 1, 7, 1, " "},
    {"^V^I insert shifts right", "abc\x1b[1;2H", "\x16\x09XY", 1, 4, 7, 1, "aXYbc", true},
    {"insert ends with an ANSI byte", "abc\x1b[1;2H", "\x16\x09X\x1b[mY", 1, 4, 7, 1, "aXYc"},
    {"^V^L clears area, cursor stays", "abcdef\r\nghijkl\x1b[1;2H", "\x16\x0c\x1f\x02\x03", 1, 2,
     0x1f, 2, "g  jkl"},
    {"^V^M fills area", "\x1b[2;2H", "\x16\x0d\x9e*\x03\x04", 2, 2, 0x1e, 3, " ***"},
    {"^V^N deletes under cursor", "abcdef\x1b[1;2H", "\x16\x0e", 1, 2, 7, 1, "acdef "},
    {"^V^@ nothing", "", "\x16\x00", 1, 1, 7, 1, " "},
    {"^V then a byte above 14 is drawn", "", "\x16x", 1, 2, 7, 1, "x"},
    // repeats
    {"^Y repeat", "", "\x19-\x05", 1, 6, 7, 1, "----- "},
    {"^Y count 0", "", "\x19-\x00", 1, 1, 7, 1, " "},
    {"^Y count 3 of ESC byte", "", "\x19\x1b\x03", 1, 4, 7, 1, "\x1b\x1b\x1b "},
    {"^Y wraps at window edge", "\x1b[1;79H", "\x19=\x03", 2, 2, 7, 2, "= "},
    {"^V^Y pattern", "",
     "\x16\x19\x02"
     "ab\x03",
     1, 7, 7, 1, "ababab "},
    {"^V^Y pattern count 0", "",
     "\x16\x19\x02"
     "ab\x00",
     1, 1, 7, 1, " "},
    {"^V^Y pattern carries lead-in bytes as text", "", "\x16\x19\x01\x1b\x02", 1, 3, 7, 1,
     "\x1b\x1b "},
    {"^V^Y ends insert mode", "abc\x1b[1;1H\x16\x09", "\x16\x19\x01z\x01Q", 1, 3, 7, 1, "zQc"},
};

TEST(LocalTerminal, InterpreterCaseTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fed f(c.prefix, c.in);
    f.ExpectSame();
    EXPECT_EQ(f.d().CursorRow(), c.row);
    EXPECT_EQ(f.d().CursorCol(), c.col);
    EXPECT_EQ(f.d().LocalAttr(), c.attr);
    EXPECT_EQ(f.whole.Text(c.textRow).substr(0, c.text.size()), c.text);
    if (!c.hardwareStays) {
      EXPECT_EQ(f.d().Screen().CursorRow(), c.row);
      EXPECT_EQ(f.d().Screen().CursorCol(), c.col);
    }
  }
}

TEST(LocalTerminal, AttributesOfDrawnCells) {
  Fed f("", "\x1b[1;31mR\x1b[0;44mB\x16\x01\x1eY\x16\x02Z");
  f.ExpectSame();
  const auto& s = f.d().Screen();
  EXPECT_EQ(s.Get(1, 1).attr, 12);
  EXPECT_EQ(s.Get(1, 2).attr, 0x17);
  EXPECT_EQ(s.Get(1, 3).attr, 0x1e);
  EXPECT_EQ(s.Get(1, 4).attr, 0x9e);
}

TEST(LocalTerminal, MonochromeIgnoresColoursOnly) {
  Fed f("", "\x1b[31;44m", /*mono=*/true);
  EXPECT_EQ(f.d().LocalAttr(), 7);
  f.d().Write("\x1b[1m");
  EXPECT_EQ(f.d().LocalAttr(), 15);
}

TEST(LocalTerminal, InsertShiftTakesCurrentAttributeAndLosesColumn80) {
  Term t;
  t.Write("\x1b[1;79Hyz\x1b[1;1Habc");
  t.Write("\x1b[32m\x1b[1;1H\x16\x09Q");
  const auto& s = t.t.Screen();
  EXPECT_EQ(t.Text(1).substr(0, 4), "Qabc");
  EXPECT_EQ(s.Get(1, 2).attr, 2);   // shifted cells take the current attribute
  EXPECT_EQ(s.Get(1, 80).ch, 'y');  // z fell off the end
}

TEST(LocalTerminal, AvatarScrollsClampToWindow) {
  Term t;
  t.Write("1\r\n2\r\n3\r\n4");
  // Scroll rows 1-3 up by one: 4 stays, row 3 blank.
  t.Write(std::string("\x16\x0a\x01\x01\x01\x03\x50", 7));
  EXPECT_EQ(t.Text(1)[0], '2');
  EXPECT_EQ(t.Text(2)[0], '3');
  EXPECT_EQ(t.Text(3)[0], ' ');
  EXPECT_EQ(t.Text(4)[0], '4');
  // Down by one over rows 0-99 (clamped to 1-23), left 0 clamped to 1.
  t.Write(std::string("\x16\x0b\x01\x00\x00\x63\xff", 7));
  EXPECT_EQ(t.Text(1)[0], ' ');
  EXPECT_EQ(t.Text(2)[0], '2');
  EXPECT_EQ(t.Text(5)[0], '4');
}

TEST(LocalTerminal, SplitAcrossCalls) {
  Term t;
  t.Write("abc\x1b");
  EXPECT_EQ(t.Text(1).substr(0, 3), "abc");
  t.Write("[2J");
  EXPECT_EQ(t.Text(1).substr(0, 3), "   ");
  EXPECT_EQ(t.Col(), 1);
}

// The callback is told how many bytes of the write come before the answer, the query's own
// included, so the door can send them first; outside a write it is told 0.
TEST(LocalTerminal, CursorReportCallbackCarriesThePosition) {
  Fed f("\x1b[5;1H", "ab\x1b[6ncd\x1b[n");
  f.ExpectSame();
  EXPECT_EQ(f.whole.Text(5).substr(0, 5), "abcd ");
  EXPECT_EQ(f.whole.reports, (std::vector<size_t>{6, 11}));
  EXPECT_EQ(f.bytes.reports, (std::vector<size_t>{1, 1}));
  Term t;
  t.t.LocalPutChar(0x1b);
  t.t.LocalPutChar('[');
  t.t.LocalPutChar('n');
  EXPECT_EQ(t.reports, (std::vector<size_t>{0}));
}

TEST(LocalTerminal, NoCallbacksSetIsQuiet) {
  door::LocalTerminal t;
  t.InitLocalScreen(false);
  t.Write("\x1b[6n\a\x1b[MFCDE\x0eok");
  EXPECT_EQ(t.Screen().Get(1, 1).ch, 'o');
  EXPECT_EQ(t.CursorCol(), 3);
}

TEST(LocalTerminal, MusicIsCollectedPlayedAndNotDrawn) {
  Fed f("", "\x1b[MFT200L8CDE\x0eX");
  f.ExpectSame();
  EXPECT_EQ(f.whole.Text(1).substr(0, 2), "X ");
  EXPECT_EQ(f.d().CursorCol(), 2);
  // Three eighths at tempo 200, normal style: 7/8 tone then 1/8 rest each.
  const auto& tones = f.whole.tones;
  ASSERT_EQ(tones.size(), 6u);
  EXPECT_NEAR(tones[0].first, 523.25, 0.01);  // C of octave 4
  EXPECT_NEAR(tones[0].second, 131.25, 0.01);
  EXPECT_EQ(tones[1].first, 0);
  EXPECT_NEAR(tones[4].first, 659.26, 0.01);
}

TEST(LocalTerminal, BadMusicPlaysToTheFaultAndGoesOn) {
  Term t;
  t.Write("\x1b[MBMLCZZD\x0eok");
  ASSERT_EQ(t.tones.size(), 1u);  // C, then the fault at Z
  EXPECT_EQ(t.Text(1).substr(0, 3), "ok ");
}

TEST(LocalTerminal, WritesStayOnScreenWhenCursorPassesColumn80) {
  Term t;
  t.Write("\x1b[1;75H\x16\x09" + std::string(40, 'x'));
  EXPECT_EQ(t.Col(), 115);  // the insert step neither wraps nor stops
  EXPECT_EQ(t.Text(1).substr(74), "xxxxxx");
  EXPECT_EQ(t.Text(2), std::string(80, ' '));
  // Save and restore out there: the hardware cursor stays on the screen, the next character
  // goes nowhere visible and the one after it wraps to the next row.
  t.Write("\x1b[m\x1b[s\x1b[1;1H\x1b[u");
  EXPECT_EQ(t.t.Screen().CursorRow(), 1);
  EXPECT_EQ(t.t.Screen().CursorCol(), 80);
  t.Write("AB");
  EXPECT_EQ(t.Text(1).substr(74), "xxxxxx");
  EXPECT_EQ(t.Text(2).substr(0, 2), "B ");
  EXPECT_EQ(t.Row(), 2);
  EXPECT_EQ(t.Col(), 2);
}

TEST(LocalTerminal, RestoreBelowTheWindowWrapsIntoIt) {
  Term t;
  t.Write("\x1b[23;80H\x1b[s");
  t.t.SetWindow(1, 1, 40, 10);
  t.Write("top\x1b[uAB");
  EXPECT_EQ(t.t.Screen().Get(23, 80).ch, 'A');
  // Past the window's bottom: the cursor lands on its last row, which scrolled.
  EXPECT_EQ(t.Row(), 10);
  EXPECT_EQ(t.t.Screen().Get(10, 1).ch, 'B');
  EXPECT_EQ(t.t.Screen().Get(1, 1).ch, ' ');  // "top" scrolled off row 1
}

struct PlainCase {
  const char* name;
  int startRow, startCol;
  std::string_view in;
  int row, col;
};

const PlainCase kPlain[] = {
    {"TAB from 1", 5, 1, "\t", 5, 8},
    {"TAB from 8", 5, 8, "\t", 5, 16},
    {"TAB from 75", 5, 75, "\t", 5, 80},
    {"TAB from 80 stays", 5, 80, "\t", 5, 80},
    {"CR", 5, 40, "\r", 5, 1},
    {"LF keeps column", 5, 40, "\n", 6, 40},
    {"BS", 5, 40, "\b", 5, 39},
    {"BS clamped", 5, 1, "\b\b", 5, 1},
    {"BEL does not move", 5, 40, "\a", 5, 40},
    {"form feed homes", 5, 40, "\f", 1, 1},
    {"put advances", 5, 40, "ab", 5, 42},
    {"put wraps at the right edge", 5, 80, "ab", 6, 2},
    {"wrap on the last row stays there", 23, 80, "ab", 23, 2},
};

TEST(LocalTerminal, PlainByteCursor) {
  for (const PlainCase& c : kPlain) {
    SCOPED_TRACE(c.name);
    Term t;
    t.t.SetCursor(c.startRow, c.startCol);
    t.Write(c.in);
    EXPECT_EQ(t.Row(), c.row);
    EXPECT_EQ(t.Col(), c.col);
    EXPECT_EQ(t.t.Screen().CursorRow(), c.row);
    EXPECT_EQ(t.t.Screen().CursorCol(), c.col);
  }
}

TEST(LocalTerminal, ControlAndHighBytesAreDrawn) {
  Term t;
  const std::string bytes("\x00\x01\x0b\x0e\x1a\x1f\x7f\xb0\xff", 9);
  t.Write(bytes);
  EXPECT_EQ(t.Text(1).substr(0, bytes.size()), bytes);
  EXPECT_EQ(t.Col(), 10);
}

TEST(LocalTerminal, BellRingsAndDrawsNothing) {
  Term t;
  t.Write("a\ab");
  EXPECT_EQ(t.bells, 1);
  EXPECT_EQ(t.Text(1).substr(0, 3), "ab ");
}

TEST(LocalTerminal, LineFeedAtWindowBottomScrollsOnlyTheWindow) {
  Term t;
  auto& s = t.t.Screen();
  s.Put(24, 1, 'S', 0x70);
  s.Put(25, 1, 'T', 0x70);
  t.Write("first\x1b[2;1Hsecond\x1b[23;1Hlast\n");
  EXPECT_EQ(t.Text(1).substr(0, 6), "second");
  EXPECT_EQ(t.Text(22).substr(0, 4), "last");
  EXPECT_EQ(t.Text(23), std::string(80, ' '));
  EXPECT_EQ(s.Get(24, 1), (platform::Cell{'S', 0x70}));
  EXPECT_EQ(s.Get(25, 1), (platform::Cell{'T', 0x70}));
  EXPECT_EQ(t.Row(), 23);
  EXPECT_EQ(t.Col(), 5);
}

TEST(LocalTerminal, PutAtBottomRightScrollsAndBlanksInLocalAttr) {
  Term t;
  t.Write("top\x1b[23;79H\x1b[44mxy");
  EXPECT_EQ(t.Text(22).substr(78), "xy");
  EXPECT_EQ(t.Text(1).substr(0, 3), "   ");
  EXPECT_EQ(t.t.Screen().Get(23, 1).attr, 0x17);  // the new line is blank in LocalAttr
  EXPECT_EQ(t.Row(), 23);
  EXPECT_EQ(t.Col(), 1);
}

TEST(LocalTerminal, DrawingKeepsToASmallWindow) {
  Term t;
  t.t.SetWindow(10, 5, 14, 6);
  EXPECT_EQ(t.Row(), 5);
  EXPECT_EQ(t.Col(), 10);
  t.Write("abcdefghijklm\b\b\b\b\b\b");
  // Rows 5 and 6 hold five columns each; the third line scrolled the first away.
  EXPECT_EQ(t.Text(5).substr(9, 5), "fghij");
  EXPECT_EQ(t.Text(6).substr(9, 5), "klm  ");
  EXPECT_EQ(t.Text(5).substr(8, 1), " ");
  EXPECT_EQ(t.Text(5).substr(14, 1), " ");
  EXPECT_EQ(t.Col(), 10);  // BS stops at the window's left edge
  t.Write("\f");
  EXPECT_EQ(t.Text(5).substr(9, 5), "     ");
  EXPECT_EQ(t.Row(), 5);
  EXPECT_EQ(t.Col(), 10);
}

TEST(LocalTerminal, FormFeedEndsInsertMode) {
  Term t;
  t.Write("abc\x16\x09\fX");
  t.Write("\x1b[1;1HY");
  EXPECT_EQ(t.Text(1).substr(0, 2), "Y ");  // overwritten, not shifted
}

TEST(LocalTerminal, ClearAndScrollOperations) {
  Term t;
  t.Write("1\r\n2\r\n3\r\n4\r\n5");
  auto col1 = [&t] {
    std::string s;
    for (int r = 1; r <= 5; ++r) s += static_cast<char>(t.t.Screen().Get(r, 1).ch);
    return s;
  };
  t.t.LocalScrollUp(1, 1, 5, 80, 2);
  EXPECT_EQ(col1(), "345  ");
  t.t.LocalScrollDown(1, 1, 5, 80, 1);
  EXPECT_EQ(col1(), " 345 ");
  t.t.LocalScrollDown(2, 1, 4, 80, 0);  // lines 0 blanks the rectangle
  EXPECT_EQ(col1(), "     ");
  t.Write("\x1b[1;1Hab\r\ncd");
  t.t.LocalScrollUp(1, 1, 2, 1, 5);  // lines beyond the height blank it too
  EXPECT_EQ(t.Text(1).substr(0, 2), " b");
  EXPECT_EQ(t.Text(2).substr(0, 2), " d");
  t.t.LocalScrollUp(-5, -5, 99, 99, 1);  // off-screen edges are settled on the screen
  t.Write("\x1b[1;5H");
  t.t.LocalClearWindow();
  EXPECT_EQ(t.Text(1), std::string(80, ' '));
  EXPECT_EQ(t.Col(), 5);  // cursor unchanged
}

TEST(LocalTerminal, InitLocalScreenResets) {
  Term t;
  t.Write("\x1b[31m\x1b[5;5H\x1b[s");
  t.t.InitLocalScreen(/*mono=*/true);
  EXPECT_EQ(t.t.LocalAttr(), 7);
  EXPECT_EQ(t.t.SavedRow(), 1);
  EXPECT_EQ(t.Row(), 1);
  t.Write("\x1b[31m");
  EXPECT_EQ(t.t.LocalAttr(), 7);
}

}  // namespace
