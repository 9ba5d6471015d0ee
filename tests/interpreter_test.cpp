// The sequence interpreter: every case is fed in one write and byte by byte, with the same
// screen expected both ways.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/cp437.h"
#include "support/fakes.h"
#include "support/vterm_screen.h"

namespace {

using door::operator""_cp;
using fakes::Harness;

// Drives two independent sessions through the same scene: the prefix goes to both in one call,
// then the input goes to one in a single write and to the other a byte at a time. A difference
// between the two means that parser state was lost, or acted on too early, at a write boundary.
// The constructor does the sending, so a test calls ExpectSame for the comparison and then checks
// concrete values on the whole side alone.
struct Fed {
  Harness whole, bytes;
  Fed(std::string_view prefix, std::string_view in, bool mono = false) {
    for (Harness* h : {&whole, &bytes}) {
      h->StartSession();
      h->console().mono = mono;
      // The flag changes after StartSession, so the local screen is initialised again with it in
      // force, and the window is then set to 80 columns by 23 rows.
      if (mono) h->door->InitLocalScreen(), h->door->SetWindow(1, 1, 80, 23);
      h->door->SendText(prefix);
    }
    whole.door->SendText(in);
    // The length is given because &c has no terminator; the view is good for this one call, since
    // c is the loop's own copy.
    for (char c : in) bytes.door->SendText(std::string_view(&c, 1));
  }
  // Comparing the bytes sent to the line matters as much as the screens: an answer sent twice, or
  // at another point in the output, leaves no trace in what is drawn.
  void ExpectSame() const {
    const door::Door& a = *whole.door;
    const door::Door& b = *bytes.door;
    EXPECT_TRUE(a.Screen() == b.Screen()) << "screens differ";
    EXPECT_EQ(a.info.CursorRow, b.info.CursorRow);
    EXPECT_EQ(a.info.CursorCol, b.info.CursorCol);
    EXPECT_EQ(a.LocalAttr(), b.LocalAttr());
    EXPECT_EQ(whole.system.line->sent, bytes.system.line->sent);
  }
  // The session that got the input in one write. Once ExpectSame has passed, a check on it stands
  // for both.
  door::Door& d() { return *whole.door; }
};

// Cursor, attribute and the start of one row after the input; the prefix sets up the scene.
struct Case {
  const char* name;
  // Sent in one write to both sessions, so it may hold whole sequences without being part of what
  // the split tests.
  std::string_view prefix;
  std::string_view in;
  int row, col;
  // PC text attribute: bits 0-3 foreground with brightness, bits 4-6 background, bit 7 blink.
  // Bright yellow on blue is 14 + 1 * 16 = 30, and blinking grey on black is 7 + 128 = 135.
  int attr;
  // Need not be the cursor's row: the area cases leave the cursor at the area's top and look at a
  // row further down.
  int textRow;
  // Trailing blanks count: "acdef " also shows that the cell freed by the delete was emptied.
  std::string_view text;       // expected at the start of textRow
  bool hardwareStays = false;  // the insert step leaves the hardware cursor where it was
};

// Three results worth tracing. In ESC [1000C the fourth digit abandons the sequence and is itself
// drawn, as is the C, giving "0C" and column 3. In ESC [1 ESC [2J the second ESC ends the first
// sequence and is lost, so "[2J" is text and the cursor stands at 4. In the ^V^L case the cursor
// is at column 2 and the last byte is 3, yet the j in column 4 survives: the area ends at column 3
// and is not three columns wide.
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

TEST(Interpreter, CaseTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fresh sessions for each case, so an insert mode or colour left on by one cannot leak into
    // the next.
    Fed f(c.prefix, c.in);
    f.ExpectSame();
    EXPECT_EQ(f.d().info.CursorRow, c.row);
    EXPECT_EQ(f.d().info.CursorCol, c.col);
    EXPECT_EQ(f.d().LocalAttr(), c.attr);
    // Compares a prefix as long as the expected text; what follows it in the row is not checked.
    EXPECT_EQ(f.whole.Row(c.textRow).substr(0, c.text.size()), c.text);
    // Two cursors are kept: info holds the logical one, Screen() the hardware one. They normally
    // agree, but insert mode advances the first alone, so that case is exempt here.
    if (!c.hardwareStays) {
      EXPECT_EQ(f.d().Screen().CursorRow(), c.row);
      EXPECT_EQ(f.d().Screen().CursorCol(), c.col);
    }
  }
}

// Follows one attribute through both command sets. Bold red is 4 + 8 = 12; the reset and blue
// background give 0x17; the AVATAR attribute replaces it whole with 0x1e; AVATAR blink then adds
// 0x80 to that, giving 0x9e.
TEST(Interpreter, AttributesOfDrawnCells) {
  Fed f("", "\x1b[1;31mR\x1b[0;44mB\x16\x01\x1eY\x16\x02Z");
  f.ExpectSame();
  const auto& s = f.d().Screen();
  EXPECT_EQ(s.Get(1, 1).attr, 12);
  EXPECT_EQ(s.Get(1, 2).attr, 0x17);
  EXPECT_EQ(s.Get(1, 3).attr, 0x1e);
  EXPECT_EQ(s.Get(1, 4).attr, 0x9e);
}

TEST(Interpreter, MonochromeIgnoresColoursOnly) {
  Fed f("", "\x1b[31;44m", /*mono=*/true);
  EXPECT_EQ(f.d().LocalAttr(), 7);
  f.d().SendText("\x1b[1m");
  // Bold is brightness, not colour, so it still works: 7 + 8 = 15.
  EXPECT_EQ(f.d().LocalAttr(), 15);
}

TEST(Interpreter, InsertShiftTakesCurrentAttributeAndLosesColumn80) {
  Harness h;
  h.StartSession();
  // y and z fill columns 79 and 80 so that the insert at column 1 has something to push off the
  // row's end.
  h.door->SendText("\x1b[1;79Hyz\x1b[1;1Habc");
  h.door->SendText("\x1b[32m\x1b[1;1H\x16\x09Q");
  const auto& s = h.door->Screen();
  EXPECT_EQ(h.Row(1).substr(0, 4), "Qabc");
  EXPECT_EQ(s.Get(1, 2).attr, 2);   // shifted cells take the current attribute
  EXPECT_EQ(s.Get(1, 80).ch, 'y');  // z fell off the end
}

TEST(Interpreter, AvatarScrollsClampToWindow) {
  Harness h;
  h.StartSession();
  // Four marked rows make each scroll readable from the first column alone.
  h.door->SendText("1\r\n2\r\n3\r\n4");
  // Scroll rows 1-3 up by one: 4 stays, row 3 blank.
  h.door->SendText(std::string("\x16\x0a\x01\x01\x01\x03\x50", 7));
  // The bytes after the command are the line count, then top, left, bottom and right: one line,
  // rows 1-3, columns 1-80.
  EXPECT_EQ(h.Row(1)[0], '2');
  EXPECT_EQ(h.Row(2)[0], '3');
  EXPECT_EQ(h.Row(3)[0], ' ');
  EXPECT_EQ(h.Row(4)[0], '4');
  // Down by one over rows 0-99 (clamped to 1-23), left 0 clamped to 1.
  h.door->SendText(std::string("\x16\x0b\x01\x00\x00\x63\xff", 7));
  // The rows were 2, 3, blank, 4 before this scroll, so they are now blank, 2, 3, blank, 4. The
  // string needs its explicit length because it holds zero bytes, which would end a plain literal.
  EXPECT_EQ(h.Row(1)[0], ' ');
  EXPECT_EQ(h.Row(2)[0], '2');
  EXPECT_EQ(h.Row(5)[0], '4');
}

TEST(Interpreter, SplitAcrossCalls) {
  Harness h;
  h.StartSession();
  // Text ahead of an unfinished sequence is drawn at once; the ESC alone is kept for the next
  // call.
  h.door->SendText("abc\x1b");
  EXPECT_EQ(h.Row(1).substr(0, 3), "abc");
  h.door->SendText("[2J");
  EXPECT_EQ(h.Row(1).substr(0, 3), "   ");
  EXPECT_EQ(h.door->info.CursorCol, 1);
}

TEST(Interpreter, CursorReportGoesToLineAndIsNotDrawn) {
  Fed f("\x1b[5;1H", "ab\x1b[6ncd");
  f.ExpectSame();
  EXPECT_EQ(f.whole.Row(5).substr(0, 5), "abcd ");
  // The tail is 16 bytes: "ab" 2, the query 4, the answer 8 and "cd" 2. Starting at row 5 column
  // 1, "ab" leaves the cursor at column 3, and the answer pads both numbers to two digits.
  const std::string& sent = f.whole.line().sent;
  // The bytes before the query reach the caller before the answer.
  EXPECT_EQ(sent.substr(sent.size() - 16), "ab\x1b[6n\x1b[05;03Rcd");
}

TEST(Interpreter, CursorReportFormats) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[12;45H");
  // Session start and the cursor move have already sent bytes; without the clear, the exact
  // comparison below would include them.
  h.line().sent.clear();
  h.door->SendText("\x1b[n");
  // The query without a parameter is answered like 6n, and it is still passed on to the line ahead
  // of the answer.
  EXPECT_EQ(h.line().sent, "\x1b[n\x1b[12;45R");
  h.door->ReportCursor();
  // Skipping 3 bytes drops the echoed query and leaves two equal answers: a direct ReportCursor
  // sends the report with no query before it.
  EXPECT_EQ(h.line().sent.substr(3), "\x1b[12;45R\x1b[12;45R");
}

TEST(Interpreter, NoCursorReportWithoutPort) {
  Harness h;
  h.StartSession(door::kAnsi, /*remote=*/false);
  h.door->SendText("\x1b[6n");
  EXPECT_EQ(h.line().sent, "");
  // The query is consumed even when there is nobody to answer, so it must not show up as text.
  EXPECT_EQ(h.Row(1).substr(0, 1), " ");
}

TEST(Interpreter, MusicIsCollectedPlayedAndNotDrawn) {
  Fed f("", "\x1b[MFT200L8CDE\x0eX");
  f.ExpectSame();
  EXPECT_EQ(f.whole.Row(1).substr(0, 2), "X ");
  EXPECT_EQ(f.d().info.CursorCol, 2);
  // Three eighths at tempo 200, normal style: 7/8 tone then 1/8 rest each.
  ASSERT_EQ(f.whole.speaker.tones.size(), 6u);
  EXPECT_NEAR(f.whole.speaker.tones[0].first, 523.25, 0.01);  // C of octave 4
  // A quarter at tempo 200 lasts 60000 / 200 = 300 ms and an eighth 150 ms, of which 7/8 is
  // 131.25. Entries alternate tone and rest, so index 1 is the first rest, at frequency 0, and
  // index 4 is the third note, E.
  EXPECT_NEAR(f.whole.speaker.tones[0].second, 131.25, 0.01);
  EXPECT_EQ(f.whole.speaker.tones[1].first, 0);
  EXPECT_NEAR(f.whole.speaker.tones[4].first, 659.26, 0.01);
  EXPECT_EQ(f.whole.speaker.tones, f.bytes.speaker.tones);
}

TEST(Interpreter, BadMusicPlaysToTheFaultAndTheSessionGoesOn) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[MBMLCZZD\x0eok");
  // One entry and not two, because legato leaves no rest after the note. The D behind the fault is
  // not played, and the rest of the tune up to its end byte is swallowed, not drawn.
  ASSERT_EQ(h.speaker.tones.size(), 1u);  // C, then the fault at Z
  EXPECT_EQ(h.Row(1).substr(0, 3), "ok ");
}

TEST(Interpreter, WritesStayOnScreenWhenCursorPassesColumn80) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[1;75H\x16\x09" + std::string(40, 'x'));
  // 75 + 40 = 115. Columns 75-80 take the first six characters and the others are counted but not
  // shown.
  EXPECT_EQ(h.door->info.CursorCol, 115);  // the insert step neither wraps nor stops
  EXPECT_EQ(h.Row(1).substr(74), "xxxxxx");
  EXPECT_EQ(h.Row(2), std::string(80, ' '));
  // Save and restore out there: the hardware cursor stays on the screen, the next character
  // goes nowhere visible and the one after it wraps to the next row.
  h.door->SendText("\x1b[m\x1b[s\x1b[1;1H\x1b[u");
  EXPECT_EQ(h.door->Screen().CursorRow(), 1);
  EXPECT_EQ(h.door->Screen().CursorCol(), 80);
  h.door->SendText("AB");
  EXPECT_EQ(h.Row(1).substr(74), "xxxxxx");
  EXPECT_EQ(h.Row(2).substr(0, 2), "B ");
  EXPECT_EQ(h.door->info.CursorRow, 2);
  EXPECT_EQ(h.door->info.CursorCol, 2);
}

TEST(Interpreter, RestoreBelowTheWindowWrapsIntoIt) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[23;80H\x1b[s");
  // The window shrinks after the save, so the saved position now lies outside it, and restoring
  // does not pull it back in: A lands at row 23, column 80.
  h.door->SetWindow(1, 1, 40, 10);
  h.door->SendText("top\x1b[uAB");
  EXPECT_EQ(h.door->Screen().Get(23, 80).ch, 'A');
  // Past the window's bottom: the cursor lands on its last row, which scrolled.
  EXPECT_EQ(h.door->info.CursorRow, 10);
  EXPECT_EQ(h.door->Screen().Get(10, 1).ch, 'B');
  EXPECT_EQ(h.door->Screen().Get(1, 1).ch, ' ');  // "top" scrolled off row 1
}

// The sequences the toolkit sends and display files carry, inside the window and without a
// wrap or scroll (where the local screen keeps its own PC rules): the sysop must see what an
// independent ANSI terminal shows the caller.
TEST(Interpreter, MatchesAnIndependentTerminal) {
  // A fixed seed makes a failure repeat on the next run. The high half of the state is used
  // because the low bits of such a generator cycle quickly; the unsigned arithmetic is meant to
  // wrap.
  uint32_t seed = 7;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Converted to CP437, where one glyph is one byte, since the loop picks single bytes out of it.
  const std::string_view glyphs = "░▒▓█▄▀│─┼ABCxyz 0123"_cp;
  std::string stream = "\x1b[2J";
  for (int i = 0; i < 300; ++i) {
    // The column limit keeps the bounds below: at most 60, plus a move of 9, plus 9 characters
    // ends at column 78.
    const int row = 1 + static_cast<int>(next(23)), col = 1 + static_cast<int>(next(60));
    stream += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    switch (next(5)) {
      case 0:
        stream += "\x1b[0m";
        break;
      case 1:
        stream += "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) + ";" +
                  std::to_string(40 + next(8)) + "m";
        break;
      case 2:
        stream += "\x1b[5;" + std::to_string(30 + next(8)) + "m";
        break;
      case 3:
        stream += "\x1b[" + std::to_string(1 + next(9)) + (next(2) ? "C" : "D");
        break;
      default:
        stream += "\x1b[K";
    }
    const int len = static_cast<int>(next(10));  // ends before column 80: no wrap
    for (int k = 0; k < len; ++k) stream += glyphs[next(static_cast<uint32_t>(glyphs.size()))];
    if (next(8) == 0 && row < 23) stream += "\r\n";  // no scroll: the status rows differ
  }

  Harness h;
  h.StartSession();
  h.door->SendText(stream);
  fakes::VtermScreen caller;
  // Fed from what went out on the line and not from the stream, so anything the door adds or
  // alters on the way to the caller is compared too.
  caller.Feed(h.line().sent);
  for (int r = 1; r <= 23; ++r) {
    for (int c = 1; c <= 80; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << r << " col " << c);
      const platform::Cell local = h.door->Screen().Get(r, c);
      const fakes::CellLook seen = caller.Cell(r, c);
      // ASSERT stops at the first bad cell; otherwise one shifted row could fail all through the
      // 1840 cells.
      ASSERT_EQ(door::Cp437ToUtf8(std::string(1, static_cast<char>(local.ch))), seen.text);
      ASSERT_EQ(local.attr & 15, seen.fg);
      ASSERT_EQ((local.attr >> 4) & 7, seen.bg);
      ASSERT_EQ((local.attr & 128) != 0, seen.blink);
    }
  }
  EXPECT_EQ(h.door->info.CursorRow, caller.CursorRow());
  EXPECT_EQ(h.door->info.CursorCol, caller.CursorCol());
}

}  // namespace
