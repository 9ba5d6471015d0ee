// The sysop's status rows and function keys.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "support/fakes.h"

namespace {

using fakes::Harness;

// Columns are counted from 1, as on the screen. A column of 0 would wrap to a huge offset in RowOf
// and make replace throw.
struct Piece {
  int col;
  std::string text;
};

// An 80-column row of blanks with the pieces written at their columns.
std::string RowOf(const std::vector<Piece>& pieces) {
  // Each piece overwrites as many blanks as it has characters, so the row stays 80 long as long as
  // no piece runs past column 80. A longer one would make the row grow, and the comparison would
  // then fail on length. Later pieces win where two overlap.
  std::string row(80, ' ');
  for (const Piece& p : pieces) row.replace(static_cast<size_t>(p.col - 1), p.text.size(), p.text);
  return row;
}

// Its 48 characters fill columns 31 to 78, so a location has columns 1 to 30 to itself.
const Piece kLegend{31, " [F7-Exit]   [F8-Dos]   [F9-Hangup]   [F10-Chat]"};

TEST(StatusLine, FieldColumns) {
  struct Case {
    const char* name;
    std::string user, location, baud;
    int minutes, level, node;
    std::vector<Piece> row24, row25;
  };
  // In the limit case the fields touch without a gap: " TL:[-32768]" takes columns 31 to 42,
  // "SL:[-99999]" 43 to 53, "NN:[32767]" 54 to 63 and "BR:[115200-ERRCR]" 64 to 80. With the
  // lowest int as level, SL needs 16 columns and ends at 58, NN moves to 59 to 64, and BR starts
  // at 65 and is cut at column 80.
  const Case kCases[] = {
      {"short name padded",
       "JOHN DOE",
       "SOMEWHERE",
       "2400",
       60,
       100,
       1,
       {{1, "JOHN DOE"}, {31, " TL:[60]"}, {43, "SL:[100]"}, {54, "NN:[1]"}, {64, "BR:[2400]"}},
       {{1, "SOMEWHERE"}, kLegend}},
      {"30-character name",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
       "X",
       "38400",
       60,
       100,
       1,
       {{1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 TL:[60]"},
        {43, "SL:[100]"},
        {54, "NN:[1]"},
        {64, "BR:[38400]"}},
       {{1, "X"}, kLegend}},
      {"999 minutes, level 100",
       "SYSOP",
       "",
       "Local",
       999,
       100,
       1,
       {{1, "SYSOP"}, {31, " TL:[999]"}, {43, "SL:[100]"}, {54, "NN:[1]"}, {64, "BR:[Local]"}},
       {kLegend}},
      {"40-character location shows 30",
       "A",
       "0123456789012345678901234567890123456789",
       "2400",
       5,
       10,
       2,
       {{1, "A"}, {31, " TL:[5]"}, {43, "SL:[10]"}, {54, "NN:[2]"}, {64, "BR:[2400]"}},
       {{1, "012345678901234567890123456789"}, kLegend}},
      {"negative level",
       "A",
       "B",
       "2400",
       5,
       -5,
       1,
       {{1, "A"}, {31, " TL:[5]"}, {43, "SL:[-5]"}, {54, "NN:[1]"}, {64, "BR:[2400]"}},
       {{1, "B"}, kLegend}},
      {"every field at its limit",
       "A",
       "B",
       "115200-ERRCR",
       -32768,
       -99999,
       32767,
       {{1, "A"}, {31, " TL:[-32768]"}, {43, "SL:[-99999]NN:[32767]BR:[115200-ERRCR]"}},
       {{1, "B"}, kLegend}},
      // Beyond the limits the name is cut to its place and later fields move along.
      {"overflowing fields",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
       "B",
       "1234567890123456",
       1,
       -2147483647 - 1,
       1,
       {{1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 TL:[1]"},
        {43, "SL:[-2147483648]NN:[1]"},
        {65, "BR:[123456789012"}},
       {{1, "B"}, kLegend}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.StartSession();
    auto& i = h.door->info;
    i.UserName = c.user;
    i.UserLocation = c.location;
    i.BaudRate = c.baud;
    // The table holds plain ints, so minutes and node must stay within -32768 to 32767 or the cast
    // would change them before they are drawn.
    i.MinutesLeft = static_cast<int16_t>(c.minutes);
    i.SecurityLevel = c.level;
    i.NodeNumber = static_cast<int16_t>(c.node);
    h.door->DrawStatusLine();
    // Whole rows are compared, so a stray character in a gap between fields fails as well as a
    // misplaced field.
    EXPECT_EQ(h.Row(24), RowOf(c.row24));
    EXPECT_EQ(h.Row(25), RowOf(c.row25));
    EXPECT_EQ(h.Row(23), std::string(80, ' '));  // nothing spills upwards
  }
}

TEST(StatusLine, LocalOnlyAndLeavesTheRendererAlone) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[1;33;44m\x1b[7;12H");
  // Moves time on, so that a redraw which counted as activity would give a different LastActivity
  // below.
  h.clock.Advance(30000);
  h.line().sent.clear();
  const int64_t activity = h.door->Clock().LastActivity();
  const int attr = h.door->LocalAttr();
  // Parts the screen's cursor from the renderer's, which stays at row 7, column 12. The redraw has
  // to put it back there; merely saving and restoring the screen's own position would leave it at
  // 1,1 and fail.
  h.door->Screen().MoveCursor(1, 1);

  h.door->DrawStatusLine();

  EXPECT_EQ(h.line().sent, "");
  EXPECT_EQ(h.door->Clock().LastActivity(), activity);
  EXPECT_EQ(h.door->LocalAttr(), attr);
  EXPECT_EQ(h.door->Screen().CursorRow(), 7);
  EXPECT_EQ(h.door->Screen().CursorCol(), 12);
  // 0x70 is black on light grey, expected on blanks too, so the bar must cover both rows from edge
  // to edge.
  for (int r : {24, 25})
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(h.door->Screen().Get(r, c).attr, 0x70) << r << "," << c;
  // What is typed next still lands in the renderer's colour at the cursor.
  h.door->SendText("x");
  EXPECT_EQ(h.door->Screen().Get(7, 12).ch, 'x');
  EXPECT_EQ(h.door->Screen().Get(7, 12).attr, attr);
}

// Presses one sysop key on the local keyboard and polls once.
std::string Poll(Harness& h, int scan) {
  h.console().PressCode(scan);
  return h.door->GetKey();
}

TEST(SysopKeys, MinutesAndLevel) {
  struct Case {
    const char* name;
    int scan;
    int minutes, level;            // before
    int minutesAfter, levelAfter;  // after
    bool newMinute;
  };
  // The stops and wraps apply at the exact value, not beyond it: 999 minutes stay, but 1000 become
  // 1001; level 999 goes to 1, but 1000 goes to 1001, and 0 goes down to -1. The largest int stays
  // put, since adding one would overflow.
  const Case kCases[] = {
      {"Ctrl+PgUp adds a minute", 132, 60, 100, 61, 100, true},
      {"Ctrl+PgUp stops at 999", 132, 999, 100, 999, 100, false},
      {"Ctrl+PgUp above 999 goes on", 132, 1000, 100, 1001, 100, true},
      {"Ctrl+PgDn takes a minute", 118, 60, 100, 59, 100, true},
      {"Ctrl+PgDn stops at 1", 118, 1, 100, 1, 100, false},
      {"Ctrl+Right raises", 116, 60, 998, 60, 999, false},
      {"Ctrl+Right wraps 999 to 1", 116, 60, 999, 60, 1, false},
      {"Ctrl+Right at 1000", 116, 60, 1000, 60, 1001, false},
      {"Ctrl+Left lowers", 115, 60, 2, 60, 1, false},
      {"Ctrl+Left wraps 1 to 999", 115, 60, 1, 60, 999, false},
      {"Ctrl+Left at 0", 115, 60, 0, 60, -1, false},
      {"Ctrl+Right saturates", 116, 60, 2147483647, 60, 2147483647, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.StartSession();
    h.door->info.MinutesLeft = static_cast<int16_t>(c.minutes);
    h.door->info.SecurityLevel = c.level;
    h.door->GetKeyNoWait();  // a warning the minutes set up call for comes and goes first
    const int64_t tick = h.door->Clock().MinuteBegan();
    // Half a minute is too short for a minute to run out by itself, yet long enough to tell a
    // restarted minute from the old one.
    h.clock.Advance(30000);
    h.door->GetKeyNoWait();
    h.door->Screen().Put(24, 1, '#', 7);  // stale rows are redrawn in every case
    h.line().sent.clear();

    EXPECT_EQ(Poll(h, c.scan), "");  // the key is used up

    EXPECT_EQ(h.door->info.MinutesLeft, c.minutesAfter);
    EXPECT_EQ(h.door->info.SecurityLevel, c.levelAfter);
    // A key that changes the minutes also starts a new minute at the moment of the press. One
    // stopped at its limit, or one that changes the level, leaves the running minute alone.
    EXPECT_EQ(h.door->Clock().MinuteBegan(), c.newMinute ? tick + 30'000 : tick);
    EXPECT_NE(h.Row(24).find(" TL:[" + std::to_string(c.minutesAfter) + "]"), std::string::npos);
    EXPECT_NE(h.Row(24).find("SL:[" + std::to_string(c.levelAfter) + "]"), std::string::npos);
    // The '#' put at this spot has been replaced by the first letter of the user's name, even when
    // the key changed no value.
    EXPECT_EQ(h.Row(24)[0], 'J');
    EXPECT_EQ(h.line().sent, "");
  }
}

TEST(SysopKeys, OtherKeysPassThrough) {
  Harness h;
  h.StartSession();
  // The length is given because the string starts with a NUL, which would otherwise end it at
  // once. 'H' is 72, the scan code polled below.
  EXPECT_FALSE(h.door->SysopKey(std::string("\0H", 2)));  // cursor up
  EXPECT_FALSE(h.door->SysopKey("a"));
  EXPECT_EQ(Poll(h, 72), std::string("\0H", 2));
  EXPECT_EQ(h.shell.runs, 0);
}

// Same characters and the same look: a blank's foreground does not show.
void ExpectLooksLike(const platform::TextScreen& got, const platform::TextScreen& want) {
  // A failed ASSERT leaves only this helper, at the first differing cell; the calling test carries
  // on.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const platform::Cell a = got.Get(r, c), b = want.Get(r, c);
      ASSERT_EQ(a.ch, b.ch) << r << "," << c;
      // Only the background bits count for a blank: 0x1F and 0x10 pass as equal, 0x1F and 0x2F do
      // not.
      if (a.ch == ' ')
        ASSERT_EQ(a.attr & 0x70, b.attr & 0x70) << r << "," << c;
      else
        ASSERT_EQ(a.attr, b.attr) << r << "," << c;
    }
}

bool ScreenBlank(const Harness& h) {
  for (int r = 1; r <= 25; ++r)
    if (h.Row(r) != std::string(80, ' ')) return false;
  return true;
}

TEST(SysopKeys, ExitAndHangUp) {
  struct Case {
    const char* name;
    int scan;
    bool remote;
    bool dtrAfter, closedAfter;
    int status;
  };
  // Both remote endings close the line, but only F9 drops DTR first. In local sessions the line
  // keeps its DTR and stays open, and the key shows only in the exit status.
  const Case kCases[] = {
      {"F7 remote keeps the caller on line", 65, true, true, true, door::kExitOk},
      {"F7 local", 65, false, true, false, door::kExitOk},
      {"F9 remote drops DTR", 67, true, false, true, door::kExitSysopHangup},
      {"F9 local touches no line", 67, false, true, false, door::kExitSysopHangup},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.StartSession(door::kAnsi, c.remote);
    h.door->SendText("\x1b[5;5Hsomething");
    h.line().sent.clear();
    EXPECT_EQ(h.Ends([&] { Poll(h, c.scan); }), c.status);
    EXPECT_EQ(h.line().dtr, c.dtrAfter);
    EXPECT_EQ(h.line().closed, c.closedAfter);
    EXPECT_TRUE(ScreenBlank(h));
    EXPECT_EQ(h.door->Screen().CursorRow(), 1);
    if (!c.remote) {
      EXPECT_EQ(h.line().sent, "");
    }
  }
}

TEST(SysopKeys, ShellSavesAndRestoresTheScreen) {
  for (bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "shell ran" : "shell failed to start");
    Harness h;
    h.StartSession();
    h.door->SendText("\x1b[2J\x1b[1;31mTOP LINE\x1b[23;70H\x1b[0;32mbottom\x1b[12;40H");
    h.door->DrawStatusLine();
    // Plain auto makes a separate object, so the snapshot does not follow later changes. It is
    // taken after the status rows are drawn because they must come back too.
    const auto before = h.door->Screen();
    h.line().sent.clear();
    h.shell.ok = starts;
    std::string whileAway;
    // Stays -1 if the hook never runs, which the check for 1 below would catch.
    int suspendsDuring = -1;
    // Runs in the middle of the key's handling, the one moment when the notice to the caller, the
    // suspended console and the cleared screen can be seen. The hook is expected to run in both
    // passes, also when the shell reports failure.
    h.shell.onRun = [&] {
      whileAway = h.line().sent;
      suspendsDuring = h.console().suspends;
      EXPECT_TRUE(ScreenBlank(h));  // the console is handed over clean
    };

    EXPECT_EQ(Poll(h, 66), "");

    EXPECT_EQ(h.shell.runs, 1);
    EXPECT_EQ(suspendsDuring, 1);
    // The console must be resumed after a failed start as well, or the sysop would be left without
    // it.
    EXPECT_EQ(h.console().resumes, 1);
    EXPECT_NE(whileAway.find("Sysop dropped to dos.. Please wait.."), std::string::npos);
    ExpectLooksLike(h.door->Screen(), before);
    EXPECT_EQ(h.door->Terminal().CursorRow(), 12);
    EXPECT_EQ(h.door->Terminal().CursorCol(), 40);
    // The caller is sent the screen again, not only the local console.
    const std::string after = h.line().sent.substr(whileAway.size());
    EXPECT_NE(after.find("TOP LINE"), std::string::npos);
    EXPECT_NE(after.find("bottom"), std::string::npos);
    EXPECT_EQ(h.console().notices.empty(), starts);
    // The session goes on: keys still arrive.
    h.console().Press("q");
    EXPECT_EQ(h.door->GetKey(), "q");
  }
}

TEST(SysopKeys, ALongShellCostsOneMinute) {
  for (int mode : {door::kAnsi, door::kAscii}) {
    SCOPED_TRACE(mode);
    Harness h;
    h.StartSession(mode);
    h.door->info.MinutesLeft = 30;
    h.shell.onRun = [&] { h.clock.Advance(10 * 60 * 1000); };  // nothing polls meanwhile
    EXPECT_EQ(Poll(h, 66), "");
    // The first poll afterwards charges one minute and does not take the caller for idle.
    EXPECT_EQ(h.Ends([&] { h.door->GetKey(); }), -1);
    EXPECT_EQ(h.door->info.MinutesLeft, 29);
    EXPECT_EQ(h.Ends([&] { h.door->GetKey(); }), -1);
    // A second poll charges nothing more, so the other nine minutes are forgiven rather than
    // collected one poll at a time: 30 becomes 29 and stays there.
    EXPECT_EQ(h.door->info.MinutesLeft, 29);
  }
}

TEST(SysopKeys, ChatRestoresTheScreen) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[2J\x1b[1;31mTOP LINE\x1b[5;9H");
  h.door->DrawStatusLine();
  const auto before = h.door->Screen();
  // All keys are queued beforehand because the chat runs inside the single GetKey below. Escape
  // has to be the last of them, as it ends the chat and lets that call return.
  h.console().Press(std::string("\0D", 2));  // F10
  h.console().Press("h");
  h.console().Press("i");
  h.console().Press("\x1b");
  EXPECT_EQ(h.door->GetKey(), "");
  ExpectLooksLike(h.door->Screen(), before);
  EXPECT_EQ(h.door->Terminal().CursorRow(), 5);
  EXPECT_EQ(h.door->Terminal().CursorCol(), 9);
  EXPECT_FALSE(h.door->Screen().CursorVisible());
}

}  // namespace
