// Framed boxes, and saving and redrawing screen rectangles.
#include <gtest/gtest.h>

#include <string>

#include "base/cp437.h"
#include "support/fakes.h"

namespace {

using base::operator""_cp;
const std::string E = "\x1b[";

// Makes strings of the CP437 literals so they can join the + chains below.
std::string Sv(std::string_view s) { return std::string(s); }

TEST(DrawBox, TwoToneBoxStreamAndScreen) {
  fakes::Harness h;
  h.StartSession();
  // Drops what the session start sent, so the comparison sees DrawBox's bytes alone.
  h.line().sent.clear();
  h.door->DrawBox(2, 3, 4, 8, " T ", "F", 1, 14, 6, 1, 15);
  // The colours 14, 6 and 15 on background 1, in ANSI's numbering: blue is 1 here but 4 there
  // (44), 6 becomes 33, and 14 is 6 + 8, the same 33 with bold.
  const std::string a = E + "1;33;44m", b = E + "0;33;44m", t = E + "1;37;44m";
  const std::string expected =
      // top edge, then the title over it at (3 + 8 + 1 - 3) / 2 = 4.5 -> 4
      a + E + "2;3H" + Sv("┌────"_cp) + b + Sv("┐"_cp) + t + E + "2;4H T " +
      // the inner row, filled in black on the background
      E + "3;3H" + a + Sv("│"_cp) + E + "0;30;44m    " + a + b + Sv("│"_cp) +
      // bottom edge, then the footer at (3 + 8 + 1 - 1) / 2 = 5.5 -> 6
      E + "4;3H" + a + Sv("└"_cp) + b + Sv("────┘"_cp) + t + E + "4;6HF" + E + "0;30;40m";
  EXPECT_EQ(h.line().sent, expected);
  // Offset 2 in the row string is column 3, the box's left edge; six characters reach column 8.
  EXPECT_EQ(h.Row(2).substr(2, 6), Sv("┌ T ─┐"_cp));
  EXPECT_EQ(h.Row(3).substr(2, 6), Sv("│    │"_cp));
  EXPECT_EQ(h.Row(4).substr(2, 6), Sv("└──F─┘"_cp));
  // An attribute is background * 16 + foreground: 0x1E is the light edge (14 on 1), 0x16 the dark
  // one (6 on 1), and 0x10 the black fill.
  EXPECT_EQ(h.door->Screen().Get(2, 3).attr, 0x1E);
  EXPECT_EQ(h.door->Screen().Get(2, 8).attr, 0x16);
  EXPECT_EQ(h.door->Screen().Get(3, 4).attr, 0x10);
}

// With no inner row to set a colour again, the bottom edge goes out in the title's colour, 11.
// Empty titles and footers still move the cursor, to (10 + 15 + 1 - 0) / 2 = 13.
TEST(DrawBox, HeightTwoHasNoInnerRowsAndKeepsTheTitleColour) {
  fakes::Harness h;
  h.StartSession();
  h.line().sent.clear();
  h.door->DrawBox(5, 10, 6, 15, "", "", 3, 7, 4, 0, 11);
  const std::string expected = E + "0;37;40m" + E + "5;10H" + Sv("╔════╗"_cp) + E + "1;36;40m" + E +
                               "5;13H" + E + "6;10H" + Sv("╚════╝"_cp) + E + "6;13H" + E +
                               "0;30;40m";
  EXPECT_EQ(h.line().sent, expected);
  EXPECT_EQ(h.door->Screen().Get(6, 10).attr, 11);
}

// The footer's trailing spaces count towards its 12 characters and so shift the centre.
TEST(DrawBox, FooterIsCentredHalfToEven) {
  fakes::Harness h;
  h.StartSession();
  h.line().sent.clear();
  h.door->DrawBox(19, 2, 22, 78, " PIT ", " Choose :   ", 2, 9, 9, 0, 14);
  // (2 + 78 + 1 - 12) / 2 = 34.5 -> 34; the title: (81 - 5) / 2 = 38.
  EXPECT_NE(h.line().sent.find(E + "19;38H PIT "), std::string::npos);
  EXPECT_NE(h.line().sent.find(E + "22;34H Choose :   "), std::string::npos);
  EXPECT_EQ(h.Row(22).substr(33, 12), " Choose :   ");
}

TEST(DrawBox, EmptyStyleInAvatarRepeatsOnlyTheFill) {
  fakes::Harness h;
  h.StartSession(door::kAvatar);
  h.line().sent.clear();
  h.door->DrawBox(1, 1, 3, 4, "", "", 0, 7, 7, 0, 7);
  // In AVATAR, 16 01 sets the colour, 16 08 moves to a row and column, and 19 repeats a character,
  // here a space three times. The strings ending in a zero byte need their length given, or they
  // would stop before it and lose the colour black.
  const std::string expected = std::string("\x16\x01\x07") + "\x16\x08\x01\x03" +
                               "\x16\x08\x02\x01" + std::string("\x16\x01\x00", 3) + "\x19 \x03" +
                               "\x16\x01\x07" + "\x16\x08\x03\x01" + "\x16\x08\x03\x03" +
                               std::string("\x16\x01\x00", 3);
  EXPECT_EQ(h.line().sent, expected);
}

// Nothing is cleared before the check, so the session start must also have sent nothing in this
// mode.
TEST(DrawBox, PlainModeDrawsNothing) {
  fakes::Harness h;
  h.StartSession(door::kAscii);
  h.door->DrawBox(1, 1, 5, 20, " X ", " Y ", 1, 7, 8, 0, 15);
  EXPECT_EQ(h.line().sent, "");
  EXPECT_EQ(h.Row(1), std::string(80, ' '));
}

TEST(RestoreScreen, SendsRowsWithColourChanges) {
  using door::ScreenBuffer;
  struct Case {
    const char* name;
    ScreenBuffer cells;
    int row, left, right;
    const char* trim;
    std::string sent;
  };
  // A cell holds the attribute in its high byte and the character in its low byte. 0xCE62 is 'b'
  // with attribute 0xCE: the blink bit, background 4 and foreground 14. In the last case the
  // 0x1E20 space survives trimming because a piece of another colour follows; the final 0x0720 is
  // dropped, yet its colour is still sent.
  const Case kCases[] = {
      {"blank row trimmed", ScreenBuffer(80, 0x0720), 5, 1, 80, "Y", E + "0;37;40m" + E + "5;1H"},
      {"blank row in full", ScreenBuffer(80, 0x0720), 5, 1, 80, "N",
       E + "0;37;40m" + E + "5;1H" + std::string(80, ' ')},
      {"blinking cell", ScreenBuffer{0x0761, 0xCE62, 0x0763}, 3, 1, 3, "Y",
       E + "0;37;40m" + E + "3;1Ha" + E + "5m" + E + "1;33;41mb" + E + "0;37;40mc"},
      {"trailing blanks of the last piece only", ScreenBuffer{0x0761, 0x1E20, 0x0720}, 7, 10, 12,
       "Y", E + "0;37;40m" + E + "7;10Ha" + E + "1;33;44m " + E + "0;37;40m"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh session for each case, since a colour or cursor position left by the one before
    // could change which codes are sent.
    fakes::Harness h;
    h.StartSession();
    h.line().sent.clear();
    h.door->RestoreScreen(c.cells, c.row, c.left, c.row, c.right, c.trim);
    EXPECT_EQ(h.line().sent, c.sent);
  }
}

TEST(RestoreScreen, CursorCacheStaysWithTheCaller) {
  fakes::Harness h;
  h.StartSession();
  h.door->PrintAt(10, 10, "x", 7, 0);
  h.line().sent.clear();
  // The cell's attribute 07 is the colour PrintAt left, so no colour code is expected, just the
  // move and the letter.
  h.door->RestoreScreen(door::ScreenBuffer{0x0741}, 1, 1, 1, 1, "N");
  EXPECT_EQ(h.line().sent, E + "1;1HA");
  // Both cursors now stand after the A, so going home must be sent.
  h.line().sent.clear();
  // Were the remembered position still 1,1, this move would be skipped and the next text would
  // land in column 2.
  h.door->Locate(1, 1);
  EXPECT_EQ(h.line().sent, E + "1;1H");
}

TEST(SaveScreen, RoundTripRedrawsTheSameCells) {
  fakes::Harness h;
  h.StartSession();
  h.door->DrawBox(2, 2, 8, 60, " SCORES ", " Hit [ENTER] ", 1, 14, 6, 1, 15);
  h.door->PrintAt(5, 4, "|RDALE |Y1,250", 7, 1);
  h.door->PrintAt(23, 1, std::string(79, '#'), 10, 0);  // col 80 would scroll the window
  // Room for 25 rows of 80; the save below fills the first 23, which is 1840 cells.
  door::ScreenBuffer saved(2000);
  h.door->SaveScreen(saved, 1, 1, 23, 80);
  // Cells lie row by row from the top left, so row 5, column 4 is index 323. The |R code is not
  // stored as text: it turned the 'D' to colour 12 on background 1, hence 0x1C.
  EXPECT_EQ(saved[(5 - 1) * 80 + (4 - 1)], 0x1C00 | 'D');
  const platform::TextScreen before = h.door->Screen();

  h.door->SendText("\x1b[2J");
  // Proves that the wipe changed the screen; otherwise the last comparison could pass with nothing
  // restored.
  ASSERT_NE(h.door->Screen(), before);
  h.door->RestoreScreen(saved, 1, 1, 23, 80, "N");
  EXPECT_EQ(h.door->Screen(), before);
}

}  // namespace
