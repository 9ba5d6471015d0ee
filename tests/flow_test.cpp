// The session flow: refusals, the lockout list, prices, the judges, the menu and the main loop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/text.h"
#include "game/game.h"
#include "support/caller_view.h"
#include "support/fakes.h"

namespace {

using base::operator""_cp;

// A caller in a ready session, with the records in memory only.
struct Flow {
  // Members are destroyed in reverse order, so declaring the harness first keeps the door alive
  // until the game built on it is gone.
  fakes::Harness h;
  std::unique_ptr<game::Game> g;

  explicit Flow(std::string_view user = "JOHN DOE") {
    h.StartSession();
    h.door->info.UserName = std::string(user);
    g = std::make_unique<game::Game>(*h.door);
    league::PlayerRecord caller;
    league::SetText(caller.name, user);
    caller.cash = 10000;
    league::PotRecord pot;
    league::SetText(pot.king_name, "Somebody Else");
    pot.purse = 20000;
    g->League().Take(caller, 1, pot);
    g->state.month_name = "December";
    league::Dates dates;
    dates.day_text = "22";
    dates.year_text = "2026";
    dates.day_number = 22;
    g->League().SetDates(dates);
  }
  const std::string& Sent() { return h.line().sent; }
  // What the caller sees after everything sent so far.
  std::unique_ptr<fakes::VtermScreen> Caller() { return fakes::ScreenOf(Sent()); }
  // What the caller saw just before the first screen clear after text was sent.
  std::unique_ptr<fakes::VtermScreen> CallerAt(std::string_view text) {
    return fakes::ScreenAt(Sent(), text);
  }
  void Store() {
    h.files.WriteAll("PLAYERS.DAT", league::EncodePlayer(g->League().Player()));
    h.files.WriteAll("PULLPOT.DAT", league::EncodePot(g->League().Pot()));
  }
};

TEST(Lockout, ListMatchesTrimmedUpperCasedWholeLines) {
  struct Case {
    const char* name;
    std::string_view list;
    std::string_view user;
    bool locked;
  };
  // Each line loses its surrounding blanks and its case before it is compared as a whole: "   john
  // doe  " becomes "JOHN DOE" and matches. An empty line is still a line and equals an empty name,
  // while an empty list has no lines at all, so even the empty name passes.
  const Case kCases[] = {
      {"lower case with blanks around", "SOMEONE\r\n   john doe  \r\n", "JOHN DOE", true},
      {"caller's name with blanks", "JOHN DOE\r\n", "  John Doe ", true},
      {"first part of the name only", "JOHN\r\n", "JOHN DOE", false},
      {"name with more after it", "JOHN DOE JR\r\n", "JOHN DOE", false},
      {"commas belong to the name", "DOE, JOHN\r\n", "DOE, JOHN", true},
      {"last line without an end", "X\r\nJOHN DOE", "JOHN DOE", true},
      {"lines ended by LF alone", "X\nJOHN DOE\n", "JOHN DOE", true},
      {"an empty line locks out an empty name", "X\r\n\r\nY\r\n", "", true},
      {"an empty line spares a named caller", "X\r\n\r\nY\r\n", "JOHN DOE", false},
      {"an empty list locks out nobody", "", "", false},
      {"a tab is not a blank", "\tJOHN DOE\r\n", "JOHN DOE", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(game::LockedOut(c.list, c.user), c.locked);
  }
}

TEST(Lockout, LockedOutCallerSeesTheBoxAndTheProgramEnds) {
  Flow f;
  f.h.door->info.BbsName = "HZB Nationals BBS";
  f.h.dir.Write("LOCKOUT.USR", "Somebody\r\n john doe \r\n");
  EXPECT_EQ(f.h.Ends([&] { f.g->CheckLockout(); }), door::kExitOk);
  auto s = f.CallerAt("Sorry... This door");
  EXPECT_EQ(s->Text(12, 12, 58), "Sorry... This door is unavailable at the present moment...");
  EXPECT_EQ(s->Cell(12, 12).fg, 10);
  // With their blanks the title and the date are both 19 characters long, so centring starts both
  // at column 31: they cover columns 31 to 49, around column 40.
  EXPECT_EQ(s->FindCol(10, " HZB Nationals BBS "), 31);  // the title centred on the top edge
  EXPECT_EQ(s->FindCol(14, " December 22, 2026 "), 31);
  // The limit is noon plus the pause, in milliseconds: 43,200,000 + 4,000.
  EXPECT_GE(f.h.clock.ms, 12 * 3600 * 1000 + 4000);  // the four-second pause
  EXPECT_FALSE(f.h.dir.Has("PLAYERS.DAT"));
}

// Ends gives -1 when the call returns without ending the session. The same session goes through a
// folder with no list, an empty list and a list holding just the first name, so the one search at
// the end covers the output of all three.
TEST(Lockout, NoListOrNoMatchReturns) {
  Flow f;
  EXPECT_EQ(f.h.Ends([&] { f.g->CheckLockout(); }), -1);
  f.h.dir.Write("LOCKOUT.USR", "");
  EXPECT_EQ(f.h.Ends([&] { f.g->CheckLockout(); }), -1);
  f.h.dir.Write("LOCKOUT.USR", "JOHN\r\n");
  EXPECT_EQ(f.h.Ends([&] { f.g->CheckLockout(); }), -1);
  EXPECT_EQ(f.Sent().find("unavailable"), std::string::npos);
}

TEST(Prices, ComeFromTheCashAsLoaded) {
  Flow f;
  f.g->League().Change([&](league::PlayerRecord& r) { r.cash = 12000; });
  f.g->SetSessionPrices();
  EXPECT_DOUBLE_EQ(f.g->state.cash_sixth, 2000);
  EXPECT_DOUBLE_EQ(f.g->state.plate_price, 2400 + 2000);
  EXPECT_DOUBLE_EQ(f.g->state.tire_price, 3000 + 2000);
  EXPECT_DOUBLE_EQ(f.g->state.nitro_price, 4000 + 2000);
}

TEST(Judges, EntryFeeIsANinthOrTheWholeCash) {
  struct Case {
    double cash, fee;
  };
  const Case kCases[] = {{90, 90}, {91, 91.0 / 9}, {9000, 1000}, {5, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cash);
    Flow f;
    f.g->League().Change([&](league::PlayerRecord& r) { r.cash = c.cash; });
    EXPECT_EQ(f.h.Ends([&] { f.g->JudgesCheck(); }), -1);  // may play on
    EXPECT_DOUBLE_EQ(f.g->state.entry_fee, c.fee);
    EXPECT_EQ(f.g->state.is_broke, 0);
  }
}

TEST(Judges, RunsAndCashScreensEndTheSession) {
  struct Case {
    const char* name;
    double cash;
    int runsUsedUp;
    int dayNumber;
    int bg;
    const char* row17;
    const char* nextTry;
  };
  const Case kCases[] = {
      {"runs used up", 500, 1, 29, 1, "JOHN DOE...",
       "Next available 'Try Out' time for you is December 23"},
      {"runs win over no cash", 0, 1, 30, 1, "JOHN DOE...",
       "Next available 'Try Out' time for you is TOMORROW!"},
      {"no cash", -5, 0, 31, 4, "To: JOHN DOE...",
       "Next available 'Try Out' time for you is TOMORROW!"},
      {"no cash early in the month", 0, 0, 3, 4, "To: JOHN DOE...",
       "Next available 'Try Out' time for you is December 23"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Flow f;
    f.Store();
    f.g->League().Change([&](league::PlayerRecord& r) { r.cash = c.cash; });
    f.g->League().Change([&](league::PlayerRecord& r) { r.last_day = 1; });
    f.g->state.runs_used_up = c.runsUsedUp;
    league::Dates dates = f.g->League().DateValues();
    dates.day_number = c.dayNumber;
    f.g->League().SetDates(dates);
    f.h.line().Type(
        "\r"
        "x"
        "\r");  // the judges' Enter, the results key, the champion's Enter
    EXPECT_EQ(f.h.Ends([&] { f.g->JudgesCheck(); }), door::kExitOk);
    auto s = f.CallerAt("From the Desk");
    EXPECT_EQ(s->Text(17, 12, static_cast<int>(strlen(c.row17)) + 1), std::string(c.row17) + " ");
    EXPECT_EQ(s->Cell(17, 12).bg, c.bg);
    EXPECT_EQ(s->Text(20, 15, static_cast<int>(strlen(c.nextTry)) + 1),
              std::string(c.nextTry) + " ");
    EXPECT_EQ(s->Cell(20, 15).fg, 12);
    if (c.runsUsedUp) {
      EXPECT_EQ(s->Text(18, 12, 56), "Sorry to say.... but, your allotted amount of RUNS today");
      EXPECT_EQ(s->Text(19, 33, 17), "has been reached!");
    } else {
      EXPECT_EQ(s->Text(19, 20, 40), "New Competition UNLESS THEY HAVE CASH!!!");
    }
    // The session was closed through the saving path with today's date in the record.
    auto stored = league::DecodePlayer(f.h.dir.Read("PLAYERS.DAT"));
    EXPECT_EQ(stored.last_day, 22);
    EXPECT_EQ(stored.last_month, 12);
    EXPECT_EQ(stored.last_year, 2026);
    if (!c.runsUsedUp || c.cash <= 0) {
      EXPECT_EQ(stored.cash, 0.0);
    } else {
      EXPECT_EQ(stored.cash, c.cash);
    }
  }
}

TEST(Menu, KeysAreUpperCasedAndAuthorsTypeUnseen) {
  struct Case {
    const char* user;
    std::string_view typed;
    const char* key;
    int echoFg;
  };
  // The returned key is upper case but the echo stays as typed, so "h" gives "H" and shows "h".
  // Authors get colour 3 on background 3, which hides the key. Their names match in any case, but
  // a trailing blank is not trimmed away. Enter returns an empty key and has no echo to check,
  // hence the -1.
  const Case kCases[] = {
      {"JOHN DOE", "h", "H", 12},
      {"JOHN DOE", "q", "Q", 12},
      {"JOHN DOE", "\r", "", -1},
      {"JOHN DOE", " 1", "1", 12},  // a blank is not taken as the key
      {"silver marmot", "+", "+", 3},
      {"Gordon Haberl", "2", "2", 3},
      {"GORDON HABERL ", "2", "2", 12},  // a trailing blank is another name
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.user) + " typed " + std::string(c.typed));
    Flow f(c.user);
    f.h.line().Type(c.typed);
    EXPECT_EQ(f.g->MainMenu(), c.key);
    auto s = f.Caller();
    EXPECT_EQ(s->Text(20, 10, 26), "{1} Enter the TRACTOR PULL");
    EXPECT_EQ(s->Text(20, 42, 22), "{2} PARTS store. (OPEN");
    EXPECT_EQ(s->Text(21, 10, 9), "{H} Help!");
    EXPECT_EQ(s->Text(21, 42, 9), "{Q} Quit!");
    EXPECT_EQ(s->Text(22, 35, 8), "Choose :");
    EXPECT_EQ(s->Cell(20, 11).fg, 14);
    if (c.echoFg >= 0) {
      EXPECT_EQ(s->Text(22, 44, 1), c.typed.substr(c.typed.size() - 1));  // echoed as typed
      EXPECT_EQ(s->Cell(22, 44).fg, c.echoFg);
      EXPECT_EQ(s->Cell(22, 44).bg, 3);
    }
  }
}

TEST(Menu, AuthorNamesComeFromTheSetting) {
  struct Case {
    std::vector<std::string> names;
    const char* user;
    bool author;
  };
  const Case kCases[] = {
      {{"SILVER MARMOT", "GORDON HABERL"}, "Silver Marmot", true},
      {{}, "SILVER MARMOT", false},
      {{"BIG AL"}, "big al", true},
      {{"BIG AL"}, "GORDON HABERL", false},
      {{""}, "", false},  // an empty name never makes the privilege
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user);
    Flow f(c.user);
    // The names are replaced after the game was built, so IsAuthor has to look at the setting when
    // it is called; a copy taken in the constructor would fail here.
    f.h.door->settings.AuthorNames = c.names;
    EXPECT_EQ(f.g->IsAuthor(), c.author);
  }
}

TEST(EntryFee, EnterOrYesPays) {
  struct Case {
    std::string_view typed;
    bool yes;
  };
  const Case kCases[] = {{"\r", true}, {"y", true}, {"Y", true}, {"n", false}, {"x", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    Flow f;
    f.g->state.entry_fee = 90.9;
    league::PotRecord pot = f.g->League().Pot();
    pot.purse = 20000.75;
    f.g->League().Take(f.g->League().Player(), 1, pot);
    f.h.line().Type(c.typed);
    EXPECT_EQ(f.g->EntryFeePrompt(), c.yes);
    auto s = f.Caller();
    EXPECT_EQ(s->Text(20, 10, 51), "It will cost you $90 Bucks for a chance at $20000! ");
    EXPECT_EQ(s->Text(21, 10, 34), "Do ya wanna still go for it? (Y/n)");
    EXPECT_EQ(s->Cell(20, 10).bg, 2);
  }
}

// Whole sessions on the fakes: DoorStart from a configuration file and a DOOR.SYS.
struct Played {
  fakes::Harness h;
  int status = -1;
  league::PlayerRecord player;
  league::PotRecord pot;

  Played(std::string_view user, std::string_view keys,
         const std::function<void(fakes::Harness&)>& prepare = {}) {
    h.dir.Write("TALVO.CFG", "HZB Nationals BBS\r\nThe Sysop\r\n\r\n2\r\n");
    h.dir.Write("DOOR.SYS",
                "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\n" + std::string(user) +
                    "\r\nSPRINGFIELD\r\n1\r\n2\r\nX\r\n30\r\n1\r\n1\r\n3600\r\n60\r\nGR\r\n");
    if (prepare) prepare(h);
    // The title's key, the keys of the passes, the results' key and the champion's Enter.
    h.line().Type("x");
    h.line().Type(keys);
    h.line().Type("x\r");
    game::Game g(*h.door);
    status = h.Ends([&] { g.GameMain("TALVO.CFG"); });
    player = league::DecodePlayer(h.dir.Read("PLAYERS.DAT"));
    pot = league::DecodePot(h.dir.Read("PULLPOT.DAT"));
  }
  // A preparation that carries this session's files over to the next one, with this caller
  // crowned in the stored pot on the given day of December.
  std::function<void(fakes::Harness&)> CrownedOn(int day) const {
    return [this, day](fakes::Harness& next) {
      for (const char* f : {"PLAYERS.DAT", "NUMONTH.DAT", "HIGHPLYR.TXT", "MONTHIGH.TXT"})
        next.dir.Write(f, h.dir.Read(f));
      league::PotRecord crowned = pot;
      crowned.king_name = player.name;
      crowned.king_day = static_cast<int16_t>(day);
      crowned.king_month = 12;
      next.dir.Write("PULLPOT.DAT", league::EncodePot(crowned));
    };
  }
  const std::string& Sent() { return h.line().sent; }
  int Count(std::string_view text) {
    int n = 0;
    for (size_t at = Sent().find(text); at != std::string::npos; at = Sent().find(text, at + 1))
      ++n;
    return n;
  }
};

TEST(MainLoop, KeysActAndEveryPassIsSaved) {
  struct Case {
    const char* name;
    const char* user;
    std::string_view keys;
    double cash;
    double purse;
    int pulls;
    int passes;  // menus drawn
  };
  // A menu is drawn for each key the menu itself takes. In "1nq" the "n" answers the cost question
  // and in "h\rq" the Enter leaves the help, so both make two passes. Two "+" take an author from
  // 10000 to 20000 to 40000.
  const Case kCases[] = {
      {"quit at once", "JOHN DOE", "q", 10000, 10000, 0, 1},
      {"Enter does nothing", "JOHN DOE", "\r\rq", 10000, 10000, 0, 3},
      {"the authors double their cash", "SILVER MARMOT", "++q", 40000, 10000, 0, 3},
      {"nobody else does", "JOHN DOE", "++q", 10000, 10000, 0, 3},
      {"the fee declined", "JOHN DOE", "1nq", 10000, 10000, 0, 2},
      {"help and back", "JOHN DOE", "h\rq", 10000, 10000, 0, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Played p(c.user, c.keys);
    EXPECT_EQ(p.status, door::kExitOk);
    EXPECT_EQ(p.player.cash, c.cash);
    EXPECT_EQ(p.pot.purse, c.purse);
    EXPECT_EQ(p.player.pulls, c.pulls);
    EXPECT_EQ(p.Count("Enter the "), c.passes);
    EXPECT_EQ(p.Count("Now returning you to :"), 1);
  }
}

TEST(MainLoop, TheAuthorsKeyFollowsTheAuthorNamesSetting) {
  struct Case {
    const char* setting;
    const char* user;
    double cash;
  };
  const Case kCases[] = {
      {"AuthorNames=", "SILVER MARMOT", 10000},  // empty: nobody has the key
      {"AuthorNames=Big Al, Ma Kettle", "big al", 20000},
      {"AuthorNames=Big Al, Ma Kettle", "MA KETTLE", 20000},
      {"AuthorNames=Big Al, Ma Kettle", "GORDON HABERL", 10000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.setting) + " / " + c.user);
    // The preparation writes the usual configuration again with the setting as a fifth line. One
    // "+" doubles 10000 once, and "MA KETTLE" matches although a blank follows the comma in the
    // list.
    Played p(c.user, "+q", [&](fakes::Harness& h) {
      h.dir.Write("TALVO.CFG",
                  "HZB Nationals BBS\r\nThe Sysop\r\n\r\n2\r\n" + std::string(c.setting) + "\r\n");
    });
    EXPECT_EQ(p.status, door::kExitOk);
    EXPECT_EQ(p.player.cash, c.cash);
  }
}

TEST(MainLoop, AnAcceptedFeeGoesToThePurseBeforeTheRun) {
  // Enter at the cost question is yes; the run's pause takes one key.
  Played p("JOHN DOE", "1\rxq");
  EXPECT_EQ(p.status, door::kExitOk);
  EXPECT_EQ(p.player.pulls, 1);
  EXPECT_EQ(p.player.runs_today, 1);
  const double fee = 10000.0 / 9;
  const size_t answer = p.Sent().find("(Y/n)");
  ASSERT_NE(answer, std::string::npos);
  // The output is cut at the question, because what follows would draw over it. The purse still
  // reads $10000 there: the fee goes in only after the answer.
  auto s = fakes::ScreenOf(std::string_view(p.Sent()).substr(0, answer));
  EXPECT_EQ(s->Text(20, 10, 53), "It will cost you $1111 Bucks for a chance at $10000! ");
  // Every draw of the fake random source is 0.5: a run that ends mid-track, which adds the fee
  // to the purse a second time.
  EXPECT_DOUBLE_EQ(p.pot.purse, 10000 + 2 * fee);
}

// Three runs: each fee goes into the purse on its own, one after the other, as the game has
// always added them; the purse's last bit shows the order. The bytes of PULLPOT.DAT, pinned.
TEST(MainLoop, ThreeRunsLeaveThePurseByteForByte) {
  Played p("JOHN DOE", "1\rx1\rx1\rxq", [](fakes::Harness& h) { h.dir.Write("TALVO.LDG", ""); });
  EXPECT_EQ(p.status, door::kExitOk);
  EXPECT_EQ(p.player.pulls, 3);
  // Every draw is 0.5: each run ends mid-track and pays its fee in twice, each time onto the
  // purse the one before left; added as one sum, the last bit would differ.
  double purse = 10000, summed = 10000;
  std::vector<double> fees;
  for (const std::string& line : base::TextLines(p.h.dir.Read("TALVO.LDG")))
    if (line.starts_with("pot ") && line.find(" kind=fee ") != std::string::npos) {
      const auto at = line.find(" amount=") + 8;
      fees.push_back(std::strtod(line.c_str() + at, nullptr));
    }
  ASSERT_EQ(fees.size(), 6u);
  for (std::size_t i = 0; i < fees.size(); i += 2) {
    ASSERT_EQ(fees[i], fees[i + 1]);
    purse = (purse + fees[i]) + fees[i + 1];
    summed = summed + (fees[i] + fees[i + 1]);
  }
  EXPECT_EQ(p.pot.purse, purse);
  EXPECT_NE(p.pot.purse, summed);
  std::string hex;
  for (unsigned char c : league::EncodePot(p.pot)) {
    static const char* kDigits = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  EXPECT_EQ(hex,
            "4e6f2d4f6e6521202dfe2d204e65772047616d65212020ed53f9caeea4d040000000000000050000000000"
            "000000000000010016000c00");
}

TEST(MainLoop, TheKingNeverReachesTheMenu) {
  // This session is played for its files and must outlive the next one's construction, which
  // copies them.
  Played once("JOHN DOE", "q");
  // Crown the caller in the stored pot and play again on the same files.
  Played again("JOHN DOE", "\r", once.CrownedOn(22));
  EXPECT_EQ(again.status, door::kExitOk);
  EXPECT_NE(again.Sent().find("CONGRATULATIONS"), std::string::npos);
  EXPECT_EQ(again.Count("Enter the "), 0);
  EXPECT_EQ(again.Count("Now returning you to :"), 1);
}

// TALVO.LOG: one line for each session that loaded, saying how it ended.
TEST(SessionLog, SaysHowTheSessionEnded) {
  Played quit("JOHN DOE", "1\rxq");
  const std::string line = quit.h.dir.Read("TALVO.LOG");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_NE(line.find(" end=quit runs=0/1 cash=10000.00/"), std::string::npos) << line;
  EXPECT_NE(line.find(" won=0.00 name-field=\"DOOR.SYS line 10, the real name\" name=JOHN DOE\r\n"),
            std::string::npos)
      << line;

  // Nothing typed after the title: the door ends it for silence.
  Played silent("JANE ROE", "");
  EXPECT_NE(silent.h.dir.Read("TALVO.LOG").find(" end=inactivity runs=0/0 "), std::string::npos)
      << silent.h.dir.Read("TALVO.LOG");

  Played king("JOHN DOE", "\r", quit.CrownedOn(22));
  EXPECT_NE(king.h.dir.Read("TALVO.LOG").find(" end=king "), std::string::npos)
      << king.h.dir.Read("TALVO.LOG");
}

// A name from the drop file is shown to everybody: in the bulletins the BBS lists, on the next
// caller's title as the pull-king, on the sysop's console. Its control bytes arrive as '?'.
TEST(MainLoop, ControlBytesInANameReachNoScreenAndNoBulletin) {
  struct Case {
    const char* name;
    std::string user, shown;
  };
  const Case kCases[] = {
      {"a cursor report request", "\x1b[2;1H\x1b[6nKING", "?[2;1H?[6nKING"},
      {"bell, backspace and tab", "A\aB\bC\tD", "A?B?C?D"},
      {"NUL and unit separator", std::string("X\0Y\x1fZ", 5), "X?Y?Z"},
      {"DEL", "RUB\x7fOUT", "RUB?OUT"},
      {"CP437 letters stay", "J\x9aRGEN \x1b", "J\x9aRGEN ?"},
  };
  auto controls = [](std::string_view text) {
    for (char ch : text)
      if ((static_cast<unsigned char>(ch) < 32 && ch != '\r' && ch != '\n') || ch == 127)
        return true;
    return false;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Played hostile(c.user, "q");
    EXPECT_EQ(hostile.status, door::kExitOk);
    EXPECT_EQ(std::string(game::TrimRight(league::Text(hostile.player.name))), c.shown);
    for (const char* bulletin : {"SCORES.TXT", "HIGHPLYR.TXT"}) {
      const std::string b = hostile.h.dir.Read(bulletin);
      EXPECT_NE(b.find(c.shown), std::string::npos) << bulletin;
      EXPECT_FALSE(controls(b)) << bulletin;
    }
    EXPECT_NE(hostile.h.Row(24).find(c.shown.substr(0, 10)), std::string::npos)
        << "the console shows another name: " << hostile.h.Row(24);

    // Crowned, the name is sent to the next caller as the king's.
    Played next("JANE ROE", "q", hostile.CrownedOn(21));
    EXPECT_EQ(next.status, door::kExitOk);
    EXPECT_NE(next.Sent().find(c.shown), std::string::npos);
    if (c.user.find('\x1b') != std::string::npos) {
      EXPECT_EQ(next.Sent().find(c.user.substr(0, c.user.find('\x1b') + 4)), std::string::npos);
    }
  }
}

}  // namespace
