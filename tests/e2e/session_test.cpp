// Whole sessions of the real binary over standard input/output, read through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "door/ending.h"
#include "support/game_session.h"
#include "support/session_runner.h"
#include "support/vterm_screen.h"

namespace {

using fakes::SessionRunner;
using fakes::VtermScreen;

// The reader itself: a wrong colour or glyph here would make every screen check below lie.
TEST(VtermScreenTest, ReadsCp437GlyphsColoursAndCursor) {
  VtermScreen s;
  s.Feed(
      "\x1b[2J\x1b[3;5H\x1b[1;33;44m\xB0\xDB"
      "A\x1b[0;31mb");
  EXPECT_EQ(s.Text(3, 5, 4), "░█Ab");
  auto c = s.Cell(3, 5);
  EXPECT_EQ(c.fg, 14);  // bold brown is yellow
  EXPECT_EQ(c.bg, 1);   // ANSI 44 is PC blue
  EXPECT_TRUE(c.bold);
  auto d = s.Cell(3, 8);
  EXPECT_EQ(d.fg, 4);  // ANSI 31 is PC red
  EXPECT_EQ(d.bg, 0);
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorCol(), 9);
  EXPECT_EQ(s.FindCol(3, "Ab"), 7);
  EXPECT_EQ(s.FindRow("░█"), 3);
}

TEST(SessionRunnerTest, PipesSignalsAndExitStatus) {
  {
    SessionRunner r("/bin/cat");
    r.Start({});
    r.Type("hello \xB1");
    ASSERT_TRUE(r.WaitFor("hello ▒", 3000));
    r.CloseInput();
    EXPECT_EQ(r.WaitExit(3000), 0);
  }
  {
    SessionRunner r("/bin/cat");
    r.Start({});
    r.Signal(SIGTERM);
    EXPECT_EQ(r.WaitExit(3000), 128 + SIGTERM);
  }
  {
    SessionRunner r("/bin/sh");
    r.Start({"-c", "ls; echo oops >&2; tty || exit 3"});
    EXPECT_EQ(r.WaitExit(3000), 3);  // no controlling terminal
    EXPECT_NE(r.output().find("DOOR.SYS"), std::string::npos);
    EXPECT_NE(r.output().find("TALVO.CFG"), std::string::npos);
    EXPECT_EQ(r.errors(), "oops\n");
  }
}

// ---- whole sessions ----

constexpr int kWait = fakes::GameSession::kWait;
// The last text of the menu box: the menu is complete and waiting for its key.
constexpr std::string_view kMenu = "{Q} Quit!";

using Session = fakes::GameSession;

}  // namespace

namespace {

struct Today {
  int year, month, day;
};
Today Now() {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? s.insert(0, 1, '0') : s;
}

// Stored fields, little-endian, as the data files hold them.
std::string Le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string LeDouble(double d) {
  unsigned char b[8];
  std::memcpy(b, &d, 8);
  return std::string(reinterpret_cast<char*>(b), 8);
}
std::string Padded(std::string_view s, size_t n) {
  std::string out(s);
  out.resize(n, ' ');
  return out;
}
void Patch(SessionRunner& r, std::string_view name, size_t offset, std::string_view bytes) {
  std::string data = r.ReadFile(name);
  ASSERT_GE(data.size(), offset + bytes.size()) << name;
  data.replace(offset, bytes.size(), bytes);
  r.WriteFile(name, data);
}

// Offsets in the 94-byte player record and the 55-byte purse record.
constexpr size_t kCash = 56, kLastDay = 78, kRunsToday = 82;
constexpr size_t kKingName = 0, kPurse = 23, kKingCash = 41, kKingDay = 51, kKingMonth = 53;

// From the title to the menu of a caller who has played before (no rollover messages).
void ToMenu(Session& s) {
  ASSERT_TRUE(s.See("press any key..."));
  s.Type("x");
}
// From the results screen to the end of the program.
void ThroughTheEnd(Session& s) {
  ASSERT_TRUE(s.See("the RESULTS are in!"));
  s.Type("x");
  ASSERT_TRUE(s.See("LAST MONTHS ASS KICKIN' DIRT MERCHANT!"));
  s.Type("\r");
  ASSERT_TRUE(s.See("Now returning you to : HZB Nationals BBS"));
  EXPECT_EQ(s.WaitExit(kWait), 0);
}
// A first session that quits at once, leaving the data files for the next one.
void FirstSession(Session& s) {
  s.Start();
  ToMenu(s);
  ASSERT_TRUE(s.See(kMenu));
  s.Type("q");
  ThroughTheEnd(s);
}

TEST(Session, FirstCallerPlaysAWholeSession) {
  Session s;
  s.Start();
  // The title fills rows 1 to 23 without scrolling: its top bar is still on row 1.
  ASSERT_TRUE(s.See("press any key..."));
  EXPECT_EQ(s.screen().FindRow("press any key..."), 22);
  EXPECT_EQ(s.screen().Text(1, 1, 3), "▄▄▄");
  EXPECT_EQ(s.screen().RowTrimmed(24), "");
  s.Type("x");

  ASSERT_TRUE(s.See(kMenu));
  auto& v = s.screen();
  EXPECT_EQ(v.Text(3, 14, 23), Padded("JOHN DOE", 23));
  EXPECT_EQ(v.Text(4, 16, 3), " 0 ");
  EXPECT_EQ(v.Text(5, 16, 3), " 0 ");
  EXPECT_EQ(v.Text(6, 16, 9), " 5 Tons. ");
  EXPECT_EQ(v.Text(7, 16, 10), " 10000.00 ");
  EXPECT_EQ(v.Text(3, 54, 23), "No-One! -■- New Game!  ");
  EXPECT_EQ(v.Text(6, 58, 9), " 5 Tons. ");
  // " Current Pullin' Pur$e : |G$ 10000.00" is 37 long: 43 - 18.5 goes to the even 24.
  EXPECT_EQ(v.Text(9, 24, 36), " Current Pullin' Pur$e : $ 10000.00 ");
  EXPECT_EQ(v.Text(20, 10, 25), "{1} Enter the TRACTOR PUL");
  // The background's track at rest, where the pull redraws it.
  EXPECT_EQ(v.Text(14, 1, 14), "░▒▓█--█████> _");
  EXPECT_EQ(v.Cell(14, 1).bg, 6);
  EXPECT_EQ(v.Text(14, 78, 1), "║");

  s.Type("h");
  ASSERT_TRUE(s.See("for business at some periods throughout the day!"));
  EXPECT_EQ(v.Text(4, 8, 62), "By PRESSING the (1) key you will enter the Actual Competition.");
  EXPECT_EQ(v.Cell(12, 8).fg, 12);
  s.Type("\r");
  ASSERT_TRUE(s.See(kMenu));
  EXPECT_FALSE(v.Contains("H - E - L - P"));
  EXPECT_EQ(v.Text(11, 1, 5), "START");  // the background is back

  s.Type("q");
  ASSERT_TRUE(s.See("the RESULTS are in!"));
  ASSERT_TRUE(s.See("$ 10000.00"));
  EXPECT_EQ(v.Text(1, 11, 35), "Yo... JOHN DOE  the RESULTS are in!");
  EXPECT_NE(v.FindRow(" 1). JOHN DOE"), 0);
  s.Type("x");
  ASSERT_TRUE(s.See("<Grin!>"));
  // The first month's placeholder champion, centred: 40 - 26 div 2.
  EXPECT_EQ(v.Text(13, 27, 26), "The Sysop - $ 1.00 <Grin!>");
  s.Type("\r");
  ASSERT_TRUE(s.See("Thanks for playing HZB NATIONALS!!!"));
  // "Now returning you to : " and a 17-character name: 40 - 40 div 2.
  EXPECT_EQ(v.Text(11, 20, 40), "Now returning you to : HZB Nationals BBS");
  EXPECT_EQ(s.WaitExit(kWait), 0);
  EXPECT_EQ(s.errors().find("runtime error"), std::string::npos) << s.errors();
  EXPECT_EQ(s.errors().find("Sanitizer"), std::string::npos) << s.errors();

  // The files left behind, byte for byte.
  const Today t = Now();
  const std::string date = Two(t.month) + "-" + Two(t.day) + "-" + std::to_string(t.year);
  const std::string player = Padded("JOHN DOE", 23) + std::string(23, '\0') + Le16(0) + Le16(0) +
                             Le16(5) + Le16(5) + Le16(5) + LeDouble(10000) + Le16(1) + date +
                             Le16(t.month) + Le16(t.day) + Le16(t.year) + Le16(0) + Le16(10) +
                             LeDouble(13500);
  EXPECT_EQ(s.ReadFile("PLAYERS.DAT"), player);
  const std::string pot = "No-One! -\xFE- New Game!  " + LeDouble(10000) + Le16(0) + Le16(0) +
                          Le16(0) + Le16(5) + Le16(0) + LeDouble(0) + Le16(1) + Le16(t.day) +
                          Le16(t.month);
  EXPECT_EQ(s.ReadFile("PULLPOT.DAT"), pot);
  EXPECT_EQ(s.ReadFile("NUMONTH.DAT"), date + "\r\n");
  EXPECT_EQ(s.ReadFile("MONTHIGH.TXT"), "The Sysop - $ 1.00 <Grin!>\r\n");
  EXPECT_EQ(s.ReadFile("HIGHPLYR.TXT"), " 1.) JOHN DOE " + std::string(12, ' ') + "$10,000\r\n");
  EXPECT_NE(s.ReadFile("SCORES.TXT").find("JOHN DOE"), std::string::npos);
  EXPECT_EQ(s.ReadFile("DOOR.SYS"), fakes::MakeDoorSys());
  EXPECT_EQ(s.ReadFile("TALVO.CFG"), fakes::MakeConfig());
}

// Art from an art pack ends in an end-of-file mark, often followed by a description record:
// the caller sees the picture alone, unscrolled.
TEST(Session, TitleArtStopsAtTheEndOfFileMark) {
  std::string record = "SAUCE00ansilove burps fuel";
  record.resize(128, ' ');
  const std::string tails[] = {"\x1a" + record, "\x1a", "\x1a\r\n\r\nCOMNT after the mark"};
  for (const auto& tail : tails) {
    SCOPED_TRACE(tail.size());
    Session s;
    s.WriteFile("VELMPULL.ANS", s.ReadFile("VELMPULL.ANS") + tail);
    s.Start();
    ASSERT_TRUE(s.See("press any key..."));
    EXPECT_EQ(s.screen().FindRow("press any key..."), 22);
    EXPECT_EQ(s.screen().Text(1, 1, 3), "▄▄▄");
    EXPECT_EQ(s.screen().RowTrimmed(24), "");
    EXPECT_EQ(s.output().find("SAUCE"), std::string::npos);
    EXPECT_EQ(s.output().find("COMNT"), std::string::npos);
  }
}

TEST(Session, ArtIsFoundWhateverItsLetterCase) {
  Session s;
  for (auto [from, to] : {std::pair{"VELMPULL.ANS", "velmpull.ans"}, {"VELM3.ANS", "Velm3.Ans"}}) {
    std::filesystem::rename(s.dir().File(from), s.dir().File(to));
  }
  s.Start();
  ASSERT_TRUE(s.See("press any key..."));
  EXPECT_EQ(s.screen().Text(1, 1, 3), "▄▄▄");  // the title's art, not an empty screen
  s.Type("x");
  ASSERT_TRUE(s.See(kMenu));
  EXPECT_EQ(s.screen().Text(14, 1, 14), "░▒▓█--█████> _");  // the background's track
  s.Type("q");
  ThroughTheEnd(s);
}

TEST(Session, CallersWithoutAnsiAreRefused) {
  struct Case {
    const char* name;
    const char* dropName;
    std::string drop;
    int type;
  };
  fakes::DoorSysCaller plain;
  plain.graphics = "NG";
  // DORINFO1.DEF with graphics 2 on line 10.
  const std::string dorinfo =
      "HZB Nationals BBS\r\nThe\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nDOE\r\n"
      "SPRINGFIELD\r\n2\r\n30\r\n60\r\n";
  const Case kCases[] = {
      {"plain text", "DOOR.SYS", fakes::MakeDoorSys(plain), 2},
      {"AVATAR", "DORINFO1.DEF", dorinfo, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.WriteFile(c.dropName, c.drop);
    s.WriteFile("TALVO.CFG",
                "HZB Nationals BBS\r\nThe Sysop\r\n\r\n" + std::to_string(c.type) + "\r\n");
    s.Start();
    EXPECT_EQ(s.WaitExit(kWait), 0);
    const std::string& out = s.output();
    size_t name = out.find("JOHN DOE");
    size_t sorry = out.find("Sorry... but you need to have your ANSI installed to play this door!");
    size_t abort = out.find("...aborting ");
    ASSERT_NE(name, std::string::npos);
    ASSERT_NE(sorry, std::string::npos);
    ASSERT_NE(abort, std::string::npos);
    EXPECT_LT(name, sorry);
    EXPECT_LT(sorry, abort);
    EXPECT_EQ(out.find("press any key"), std::string::npos);  // no title
    EXPECT_FALSE(s.HasFile("PLAYERS.DAT"));
    EXPECT_FALSE(s.HasFile("PULLPOT.DAT"));
    EXPECT_EQ(s.ReadFile(c.dropName), c.drop);  // written back unchanged
  }
}

TEST(Session, LockedOutCallerIsTurnedAway) {
  Session s;
  s.WriteFile("LOCKOUT.USR", "SOMEBODY ELSE\r\n   john doe \r\n");
  s.Start();
  ASSERT_TRUE(s.See("Sorry... This door is unavailable at the present moment..."));
  EXPECT_EQ(s.screen().FindCol(12, "Sorry... This door"), 12);
  EXPECT_EQ(s.screen().FindCol(10, " HZB Nationals BBS "), 31);
  EXPECT_EQ(s.WaitExit(kWait), 0);
  EXPECT_FALSE(s.HasFile("PLAYERS.DAT"));
  EXPECT_EQ(s.ReadFile("DOOR.SYS"), fakes::MakeDoorSys());
}

TEST(Session, JudgesEndTheSessionWhenRunsOrCashAreGone) {
  struct Case {
    const char* name;
    size_t offset;
    std::string value;
    const char* row18;
    int bg;
  };
  const Case kCases[] = {
      {"runs used up", kRunsToday, Le16(10),
       "Sorry to say.... but, your allotted amount of RUNS today", 1},
      {"no cash", kCash, LeDouble(0), "Sorry to say.... but, the other Competitors DO-NOT allow",
       4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Session s;
    FirstSession(s);
    Patch(s, "PLAYERS.DAT", c.offset, c.value);
    s.Start();
    ToMenu(s);
    ASSERT_TRUE(s.See("Next available 'Try Out' time for you is "));
    auto& v = s.screen();
    EXPECT_EQ(v.Text(18, 12, 56), c.row18);
    EXPECT_EQ(v.Cell(18, 12).bg, c.bg);
    EXPECT_EQ(v.FindCol(20, "Next available 'Try Out' time for you is "), 15);
    EXPECT_FALSE(v.Contains(kMenu));  // the judges come before the menu
    s.Type("\r");
    ThroughTheEnd(s);
  }
}

TEST(Session, KingsNoticeEndsTheSession) {
  Session s;
  FirstSession(s);
  const Today t = Now();
  Patch(s, "PULLPOT.DAT", kKingName, Padded("JOHN DOE", 23));
  Patch(s, "PULLPOT.DAT", kKingDay, Le16(t.day) + Le16(t.month));
  s.Start();
  ToMenu(s);
  ASSERT_TRUE(s.See("CONGRATULATIONS"));
  ASSERT_TRUE(s.See("Hit [ENTER]"));
  EXPECT_EQ(s.screen().Text(14, 9, 47), "JOHN DOE... but now you can't pull another sled");
  EXPECT_EQ(s.screen().Text(17, 9, 20), "You have 10 PULLS le");
  EXPECT_FALSE(s.screen().Contains(kMenu));
  s.Type("\r");
  ThroughTheEnd(s);
  // The pot holds the king's statistics as of this session.
  EXPECT_EQ(s.ReadFile("PULLPOT.DAT").substr(kKingCash, 8), LeDouble(10000));
}

TEST(Session, ReignThatRunsOutGetsTheFarewell) {
  Session s;
  FirstSession(s);
  const Today t = Now();
  Patch(s, "PULLPOT.DAT", kKingName, Padded("BIG AL", 23));
  Patch(s, "PULLPOT.DAT", kKingMonth, Le16(t.month - 1));  // won last month
  const std::string purse = s.ReadFile("PULLPOT.DAT").substr(kPurse, 8);
  double before;
  std::memcpy(&before, purse.data(), 8);
  s.Start();
  ToMenu(s);
  ASSERT_TRUE(s.See("A FOND FAREWELL!"));
  ASSERT_TRUE(s.See("Hit [ENTER]"));
  EXPECT_EQ(s.screen().Text(5, 7, 42), "Let's Give BIG AL A BIG ROUND OF APPLAUSE!");
  s.Type("\r");
  ASSERT_TRUE(s.See(kMenu));
  EXPECT_EQ(s.screen().Text(3, 54, 23), "Gave Up His Title!     ");
  EXPECT_TRUE(s.screen().Contains("Current Pullin' Pur$e : $ 60000.00"));
  s.Type("q");
  ThroughTheEnd(s);
  EXPECT_EQ(s.ReadFile("PULLPOT.DAT").substr(kPurse, 8), LeDouble(before + 50000));
  EXPECT_EQ(s.ReadFile("PULLPOT.DAT").substr(kKingDay, 4), Le16(40) + Le16(40));
}

TEST(Session, DonationNoticeOnANewDay) {
  Session s;
  FirstSession(s);
  const Today t = Now();
  Patch(s, "PLAYERS.DAT", kCash, LeDouble(500));
  Patch(s, "PLAYERS.DAT", kLastDay, Le16(t.day > 1 ? t.day - 1 : t.day + 1));
  s.Start();
  ToMenu(s);
  // " The Sysop felt sorry and DONATED to you $ 10000.00 " is 52 long: column 14.
  ASSERT_TRUE(s.See("spare NITRAX!"));
  s.Pump(300);  // the notice drops one key typed before it; the Enter must come after that
  EXPECT_EQ(s.screen().Text(16, 14, 52), " The Sysop felt sorry and DONATED to you $ 10000.00 ");
  s.Type("\r");
  ASSERT_TRUE(s.See(kMenu));
  EXPECT_EQ(s.screen().Text(7, 16, 10), " 10500.00 ");
  s.Type("q");
  ThroughTheEnd(s);
}

TEST(Session, HangUpAtTheMenuKeepsTheLastCompletedPass) {
  enum Kind { kCloseInput, kHup, kTerm };
  for (Kind kind : {kCloseInput, kHup, kTerm}) {
    SCOPED_TRACE(kind);
    Session s;
    fakes::DoorSysCaller author;
    author.name = "SILVER MARMOT";
    s.WriteFile("DOOR.SYS", fakes::MakeDoorSys(author));
    FirstSession(s);
    // A last line without its CR LF: the session changed nothing, so it stays so.
    const std::string full = fakes::MakeDoorSys(author);
    const std::string drop = full.substr(0, full.size() - 2);
    s.WriteFile("DOOR.SYS", drop);
    s.Start();
    ToMenu(s);
    ASSERT_TRUE(s.See(kMenu));
    s.Type("+");  // the authors' doubling key: one completed pass, saved
    ASSERT_TRUE(s.WaitFor(" 20000.00", kWait));
    ASSERT_TRUE(s.See(kMenu));
    s.Pump(200);
    if (kind == kCloseInput) s.CloseInput();
    if (kind == kHup) s.Signal(SIGHUP);
    if (kind == kTerm) s.Signal(SIGTERM);
    // Ended by the hang-up: a session that missed it would wait at the menu for the
    // inactivity limit and end with that limit's status.
    EXPECT_EQ(s.WaitExit(kWait), door::kExitCarrierLost) << s.errors();
    EXPECT_FALSE(s.Running());
    EXPECT_EQ(s.ReadFile("PLAYERS.DAT").substr(kCash, 8), LeDouble(20000));
    EXPECT_EQ(s.ReadFile("DOOR.SYS"), drop);
    EXPECT_EQ(s.output().find("RESULTS are in", s.output().find("Choose :")), std::string::npos);
  }
}

TEST(Session, HangUpOnTheReturnScreenEndsAtOnce) {
  Session s;
  s.UseRealClock();  // the hang-up must come inside the four seconds, not after them
  const std::string full = fakes::MakeDoorSys();
  const std::string drop = full.substr(0, full.size() - 2);  // kept unended: nothing changed
  s.WriteFile("DOOR.SYS", drop);
  s.Start();
  ToMenu(s);
  ASSERT_TRUE(s.See(kMenu));
  s.Type("q");
  ASSERT_TRUE(s.See("the RESULTS are in!"));
  s.Type("x");
  ASSERT_TRUE(s.See("LAST MONTHS ASS KICKIN' DIRT MERCHANT!"));
  s.Type("\r");
  ASSERT_TRUE(s.See("Now returning you to :"));
  s.CloseInput();  // the caller drops inside the four seconds the screen is held
  // The hang-up ends the pause: had the pause run out, the session would end as a normal one.
  EXPECT_EQ(s.WaitExit(kWait), door::kExitCarrierLost) << "the pause outlived the hang-up";
  EXPECT_EQ(s.ReadFile("DOOR.SYS"), drop);
  EXPECT_EQ(s.ReadFile("PLAYERS.DAT").substr(kCash, 8), LeDouble(10000));
}

}  // namespace
