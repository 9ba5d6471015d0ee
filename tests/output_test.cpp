// The output engine: plain bytes on the local screen, the window, activity stamps, the line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/cp437.h"
#include "support/fakes.h"

namespace {

using fakes::Harness;
using door::operator""_cp;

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

TEST(Output, PlainByteCursor) {
  for (const PlainCase& c : kPlain) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.StartSession();
    h.door->info.CursorRow = static_cast<int16_t>(c.startRow);
    h.door->info.CursorCol = static_cast<int16_t>(c.startCol);
    h.door->LocalSyncCursor();
    h.door->SendText(c.in);
    EXPECT_EQ(h.door->info.CursorRow, c.row);
    EXPECT_EQ(h.door->info.CursorCol, c.col);
    EXPECT_EQ(h.door->Screen().CursorRow(), c.row);
    EXPECT_EQ(h.door->Screen().CursorCol(), c.col);
  }
}

TEST(Output, ControlAndHighBytesAreDrawn) {
  Harness h;
  h.StartSession();
  const std::string bytes("\x00\x01\x0b\x0e\x1a\x1f\x7f\xb0\xff", 9);
  h.door->SendText(bytes);
  EXPECT_EQ(h.Row(1).substr(0, bytes.size()), bytes);
  EXPECT_EQ(h.door->info.CursorCol, 10);
}

TEST(Output, BellBeepsAndDrawsNothing) {
  Harness h;
  h.StartSession();
  h.door->SendText("a\ab");
  EXPECT_EQ(h.console().beeps, 1);
  EXPECT_EQ(h.Row(1).substr(0, 3), "ab ");
}

TEST(Output, LineFeedAtWindowBottomScrollsOnlyTheWindow) {
  Harness h;
  h.StartSession();
  auto& s = h.door->Screen();
  s.Put(24, 1, 'S', 0x70);
  s.Put(25, 1, 'T', 0x70);
  h.door->SendText("first\x1b[2;1Hsecond\x1b[23;1Hlast\n");
  EXPECT_EQ(h.Row(1).substr(0, 6), "second");
  EXPECT_EQ(h.Row(22).substr(0, 4), "last");
  EXPECT_EQ(h.Row(23), std::string(80, ' '));
  EXPECT_EQ(s.Get(24, 1), (platform::Cell{'S', 0x70}));
  EXPECT_EQ(s.Get(25, 1), (platform::Cell{'T', 0x70}));
  EXPECT_EQ(h.door->info.CursorRow, 23);
  EXPECT_EQ(h.door->info.CursorCol, 5);
}

TEST(Output, PutAtBottomRightScrollsAndBlanksInLocalAttr) {
  Harness h;
  h.StartSession();
  h.door->SendText("top\x1b[23;79H\x1b[44mxy");
  EXPECT_EQ(h.Row(22).substr(78), "xy");
  EXPECT_EQ(h.Row(1).substr(0, 3), "   ");
  EXPECT_EQ(h.door->Screen().Get(23, 1).attr, 0x17);  // the new line is blank in LocalAttr
  EXPECT_EQ(h.door->info.CursorRow, 23);
  EXPECT_EQ(h.door->info.CursorCol, 1);
}

TEST(Output, DrawingKeepsToASmallWindow) {
  Harness h;
  h.StartSession();
  h.door->SetWindow(10, 5, 14, 6);
  EXPECT_EQ(h.door->info.CursorRow, 5);
  EXPECT_EQ(h.door->info.CursorCol, 10);
  h.door->SendText("abcdefghijklm\b\b\b\b\b\b");
  // Rows 5 and 6 hold five columns each; the third line scrolled the first away.
  EXPECT_EQ(h.Row(5).substr(9, 5), "fghij");
  EXPECT_EQ(h.Row(6).substr(9, 5), "klm  ");
  EXPECT_EQ(h.Row(5).substr(8, 1), " ");
  EXPECT_EQ(h.Row(5).substr(14, 1), " ");
  EXPECT_EQ(h.door->info.CursorCol, 10);  // BS stops at the window's left edge
  h.door->SendText("\f");
  EXPECT_EQ(h.Row(5).substr(9, 5), "     ");
  EXPECT_EQ(h.door->info.CursorRow, 5);
  EXPECT_EQ(h.door->info.CursorCol, 10);
}

TEST(Output, FormFeedEndsInsertMode) {
  Harness h;
  h.StartSession();
  h.door->SendText("abc\x16\x09\fX");
  h.door->SendText("\x1b[1;1HY");
  EXPECT_EQ(h.Row(1).substr(0, 2), "Y ");  // overwritten, not shifted
}

TEST(Output, ClearAndScrollOperations) {
  Harness h;
  h.StartSession();
  h.door->SendText("1\r\n2\r\n3\r\n4\r\n5");
  auto col1 = [&h] {
    std::string s;
    for (int r = 1; r <= 5; ++r) s += static_cast<char>(h.door->Screen().Get(r, 1).ch);
    return s;
  };
  h.door->LocalScrollUp(1, 1, 5, 80, 2);
  EXPECT_EQ(col1(), "345  ");
  h.door->LocalScrollDown(1, 1, 5, 80, 1);
  EXPECT_EQ(col1(), " 345 ");
  h.door->LocalScrollDown(2, 1, 4, 80, 0);  // lines 0 blanks the rectangle
  EXPECT_EQ(col1(), "     ");
  h.door->SendText("\x1b[1;1Hab\r\ncd");
  h.door->LocalScrollUp(1, 1, 2, 1, 5);  // lines beyond the height blank it too
  EXPECT_EQ(h.Row(1).substr(0, 2), " b");
  EXPECT_EQ(h.Row(2).substr(0, 2), " d");
  h.door->LocalScrollUp(-5, -5, 99, 99, 1);  // off-screen edges are settled on the screen
  h.door->SendText("\x1b[1;5H");
  h.door->LocalClearWindow();
  EXPECT_EQ(h.Row(1), std::string(80, ' '));
  EXPECT_EQ(h.door->info.CursorCol, 5);  // cursor unchanged
}

TEST(Output, InitLocalScreenReadsMonoAndResets) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[31m\x1b[5;5H\x1b[s");
  h.console().mono = true;
  h.door->InitLocalScreen();
  EXPECT_EQ(h.door->LocalAttr(), 7);
  EXPECT_EQ(h.door->info.SavedRow, 1);
  EXPECT_EQ(h.door->info.CursorRow, 1);
  h.door->SendText("\x1b[31m");
  EXPECT_EQ(h.door->LocalAttr(), 7);
}

// The stamp is the monotonic clock as it is, never a rounded time of day: a stamp ahead of the
// clock made a caller who had just typed look silent for a day.
TEST(Output, EveryCallStampsActivityOnTheMonotonicClock) {
  struct Stamp {
    int h, m, s, hundredths;
  };
  const Stamp kStamps[] = {
      {12, 0, 0, 50}, {12, 0, 1, 51}, {0, 0, 0, 50}, {23, 59, 59, 99},
  };
  Harness h;
  h.StartSession();
  for (const Stamp& st : kStamps) {
    SCOPED_TRACE(st.h * 3600 + st.m * 60 + st.s);
    h.clock.Advance(337);
    h.clock.Set(st.h, st.m, st.s, st.hundredths);
    h.door->SendText("");
    EXPECT_EQ(h.door->info.LastActivity, h.clock.mono);
  }
}

TEST(Output, OneBatchPerCallWithAPort) {
  Harness h;
  h.StartSession();
  const std::string art = "\x1b[1;33m" + std::string("▓▓▒▒░░"_cp) + "\r\n";
  h.door->SendText(art);
  h.door->SendText("");
  h.door->SendText("x");
  ASSERT_EQ(h.line().batches.size(), 2u);  // an empty text sends nothing
  EXPECT_EQ(h.line().batches[0], art);
  EXPECT_EQ(h.line().sent, art + "x");
}

TEST(Output, NothingReachesTheLineInALocalSession) {
  Harness h;
  h.StartSession(door::kAnsi, /*remote=*/false);
  h.door->SendText("hello\x1b[6n");
  EXPECT_EQ(h.line().sent, "");
  EXPECT_TRUE(h.line().batches.empty());
  EXPECT_EQ(h.Row(1).substr(0, 5), "hello");
}

TEST(Output, PresentsAtMostEvery50Milliseconds) {
  Harness h;
  h.StartSession();
  int before = h.console().presents;
  for (int i = 0; i < 500; ++i) h.door->SendText("x");
  EXPECT_EQ(h.console().presents, before + 1);  // the first call; the clock stood still
  h.clock.Advance(40);
  h.door->SendText("x");
  EXPECT_EQ(h.console().presents, before + 1);
  h.clock.Advance(10);
  h.door->SendText("x");
  EXPECT_EQ(h.console().presents, before + 2);
}

}  // namespace
