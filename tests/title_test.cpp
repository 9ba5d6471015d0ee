// The title with the donation notice, the reign check, the status screen and the king's notice.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "base/cp437.h"
#include "game/game.h"
#include "support/caller_view.h"
#include "support/fakes.h"

namespace {

using base::operator""_cp;

// A started session with a game whose player and pot records are set in memory only. Tests change
// them through League().Change or Purse, and call Store when the code under test reads the files.
// The default dates put the caller one day into the king's reign.
struct Title {
  // Declared before g, so it is destroyed after it: the game is built on this harness's door.
  fakes::Harness h;
  std::unique_ptr<game::Game> g;

  Title() {
    h.StartSession();
    g = std::make_unique<game::Game>(*h.door);
    league::PlayerRecord p;
    league::SetText(p.name, "JOHN DOE");
    p.pulls = 3;
    p.full_pulls = 1;
    p.weight_tons = 5;
    p.cash = 10000;
    p.motor_grade = 1;
    p.last_month = 12;
    p.last_day = 22;
    p.last_year = 2026;
    p.pulls_left = 7;
    league::PotRecord pot;
    league::SetText(pot.king_name, "BIG AL");
    pot.purse = 50000;
    pot.king_pulls = 9;
    pot.king_full_pulls = 2;
    pot.king_weight_tons = 11;
    // The half shows whether the cash is cut or rounded when drawn; the screen test expects
    // 77000.00.
    pot.king_cash = 77000.5;
    pot.king_day = 21;
    pot.king_month = 12;
    g->League().Take(p, 1, pot);
  }
  // ShowTitle reloads both records from these files, so a test of it that skips this loses the
  // values set in memory.
  void Store() {
    h.files.WriteAll("PLAYERS.DAT", league::EncodePlayer(g->League().Player()));
    h.files.WriteAll("PULLPOT.DAT", league::EncodePot(g->League().Pot()));
  }
  // The purse as the session has it, changed.
  void Purse(const std::function<void(league::PotRecord&)>& edit) {
    // Works on a copy and hands it back together with the current player record, so earlier
    // changes to either record are kept.
    league::PotRecord pot = g->League().Pot();
    edit(pot);
    g->League().Take(g->League().Player(), 1, pot);
  }
  // Decodes the file, not the record in memory, so a test can tell that a change was really
  // written.
  league::PotRecord StoredPot() const { return league::DecodePot(h.dir.Read("PULLPOT.DAT")); }
  const std::string& Sent() { return h.line().sent; }
  // Draws everything sent so far, or only its first upTo bytes, on a new terminal. Each call
  // replays from the start, so an earlier picture is not changed by later output.
  std::unique_ptr<fakes::VtermScreen> Caller(size_t upTo = std::string::npos) {
    return fakes::ScreenOf(std::string_view(Sent()).substr(0, upTo));
  }
  // For a screen that later output covers before the call under test ends.
  std::unique_ptr<fakes::VtermScreen> CallerAt(std::string_view text) {
    return fakes::ScreenAt(Sent(), text);
  }
};

TEST(MainScreen, PurseLineIsCentredHalfToEven) {
  struct Case {
    double purse;
    int column;
    const char* text;
  };
  // The column is 43 less half of the text's length plus 2, with a tie going to the even number.
  // 50000 makes 35 characters: 43 - 18.5 is 24.5, so 24. 123 makes 33: 43 - 17.5 is 25.5, so 26,
  // where cutting would give 25. The cents are dropped, not rounded: 12345.99 shows as 12345.00.
  const Case kCases[] = {
      {50000, 24, " Current Pullin' Pur$e : $ 50000.00"},  // 43 - 18.5 -> 24
      {0, 26, " Current Pullin' Pur$e : $ 0.00"},          // 43 - 16.5 -> 26
      {12345.99, 24, " Current Pullin' Pur$e : $ 12345.00"},
      {123, 26, " Current Pullin' Pur$e : $ 123.00"},              // 43 - 17.5 -> 26
      {123456789, 22, " Current Pullin' Pur$e : $ 123456789.00"},  // 43 - 20.5 -> 22
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.purse);
    Title t;
    t.Purse([&](league::PotRecord& pot) { pot.purse = c.purse; });
    t.g->DrawMainScreen();
    EXPECT_EQ(t.g->state.purse_column, c.column);
    auto s = t.Caller();
    const int len = static_cast<int>(std::string(c.text).size());
    EXPECT_EQ(s->Text(9, c.column, len), c.text);
    // The cell after the text must be blank, which shows that the amount ends where expected.
    EXPECT_EQ(s->Text(9, c.column + len, 1), " ");
    // The words before the amount, with their blanks, take 27 characters, so this is its first
    // digit.
    EXPECT_EQ(s->Cell(9, c.column + 27).fg, 10);  // the amount in light green
  }
}

TEST(MainScreen, BothColumnsAtTheirPlaces) {
  Title t;
  // Chosen to show that the fraction is cut toward zero: -12.75 must be drawn as -12.00, not
  // -13.00.
  t.g->League().Change([&](league::PlayerRecord& r) { r.cash = -12.75; });
  t.g->DrawMainScreen();
  auto s = t.Caller();
  // The name is drawn at its full record width of 23, columns 14 to 36, so its coloured bar has
  // the same length for every name.
  EXPECT_EQ(s->Text(3, 14, 23), "JOHN DOE               ");
  EXPECT_EQ(s->Cell(3, 14).fg, 0);
  EXPECT_EQ(s->Cell(3, 14).bg, 3);
  EXPECT_EQ(s->Cell(3, 36).bg, 3);  // all 23 characters, no more
  EXPECT_EQ(s->Cell(3, 37).bg, 0);
  EXPECT_EQ(s->Text(4, 16, 3), " 3 ");
  EXPECT_EQ(s->Text(5, 16, 3), " 1 ");
  EXPECT_EQ(s->Text(6, 16, 9), " 5 Tons. ");
  EXPECT_EQ(s->Cell(6, 17).fg, 15);
  EXPECT_EQ(s->Cell(6, 19).fg, 7);  // "|w" before the caller's Tons
  // A minus sign takes the place of the blank that stands before numbers of 0 and more, so the
  // digits start in the same column.
  EXPECT_EQ(s->Text(7, 16, 7), "-12.00 ");
  EXPECT_EQ(s->Text(3, 54, 23), "BIG AL                 ");
  EXPECT_EQ(s->Cell(3, 54).fg, 14);
  EXPECT_EQ(s->Cell(3, 54).bg, 4);
  EXPECT_EQ(s->Text(4, 58, 3), " 9 ");
  EXPECT_EQ(s->Text(5, 58, 3), " 2 ");
  EXPECT_EQ(s->Text(6, 58, 10), " 11 Tons. ");
  EXPECT_EQ(s->Cell(6, 62).fg, 10);  // the king's Tons keep his colour
  EXPECT_EQ(s->Text(7, 58, 10), " 77000.00 ");
  EXPECT_EQ(s->Cell(7, 59).fg, 10);
}

// The screen is drawn twice over itself with no clear asked for in between, so anything the second
// drawing does not cover stays visible to the caller.
TEST(MainScreen, ShorterValuesEraseLongerOnes) {
  Title t;
  t.g->League().Change([&](league::PlayerRecord& r) { r.cash = 123456789; });
  t.g->League().Change([&](league::PlayerRecord& r) { r.pulls = 12345; });
  t.Purse([&](league::PotRecord& pot) { pot.king_cash = 123456789; });
  t.g->DrawMainScreen();
  t.g->League().Change([&](league::PlayerRecord& r) { r.cash = 5; });
  t.g->League().Change([&](league::PlayerRecord& r) { r.pulls = 7; });
  t.Purse([&](league::PotRecord& pot) { pot.king_cash = 0; });
  t.g->DrawMainScreen();
  auto s = t.Caller();
  // The long cash value took 14 columns from column 16. The 21 checked here reach column 36, the
  // end of the value's place, so no old digit may be left behind.
  EXPECT_EQ(s->Text(7, 16, 21), " 5.00                ");
  EXPECT_EQ(s->Text(4, 16, 13), " 7           ");
  EXPECT_EQ(s->Text(7, 58, 21), " 0.00                ");
}

TEST(Reign, RunsOutByTheCallersStoredDates) {
  struct Case {
    const char* name;
    int kingDay, kingMonth, lastDay, lastMonth;
    bool over;
  };
  // Within one month the reign ends on the third day after the crowning: 5 to 7 is still in time,
  // 5 to 8 is over. A later month ends it whatever the days are. Day and month 40 mean that nobody
  // reigns, and no stored date runs that out.
  const Case kCases[] = {
      {"two days in", 5, 12, 7, 12, false},
      {"three days in", 5, 12, 8, 12, true},
      {"a later month", 28, 11, 1, 12, true},
      {"nobody reigns", 40, 40, 31, 12, false},
      {"an earlier month, two days on", 5, 12, 7, 11, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Title t;
    t.Purse([&](league::PotRecord& pot) { pot.king_day = static_cast<int16_t>(c.kingDay); });
    t.Purse([&](league::PotRecord& pot) { pot.king_month = static_cast<int16_t>(c.kingMonth); });
    t.g->League().Change(
        [&](league::PlayerRecord& r) { r.last_day = static_cast<int16_t>(c.lastDay); });
    t.g->League().Change(
        [&](league::PlayerRecord& r) { r.last_month = static_cast<int16_t>(c.lastMonth); });
    // Set in every row, so that both outcomes show: a finished reign must clear it and a running
    // one must leave it.
    t.g->state.caller_is_king = 1;
    t.Store();
    // Typed ahead because the farewell waits for Enter. A reign that is not over leaves it unread.
    t.h.line().Type("\r");
    t.g->CheckReign();
    auto pot = t.g->League().Pot();
    if (!c.over) {
      // While the king still reigns the check must be silent: not one byte, not even a colour
      // change.
      EXPECT_EQ(t.Sent(), "");
      EXPECT_EQ(pot.purse, 50000);
      EXPECT_EQ(t.g->state.caller_is_king, 1);
      continue;
    }
    EXPECT_EQ(league::Text(pot.king_name), "Gave Up His Title!     ");
    // The 50000 already in the purse plus the bonus of 50000 the farewell announces.
    EXPECT_EQ(pot.purse, 100000);
    // 40 in both fields is the mark for nobody reigning, so the next check does not end the same
    // reign again and add a second bonus.
    EXPECT_EQ(pot.king_day, 40);
    EXPECT_EQ(pot.king_month, 40);
    EXPECT_EQ(pot.king_pulls, 0);
    EXPECT_EQ(pot.king_cash, 0);
    EXPECT_EQ(t.g->state.caller_is_king, 0);
    // Read back from the file: the purse and the vacated title must survive this session, not just
    // stand in its memory.
    auto stored = t.StoredPot();
    EXPECT_EQ(stored.purse, 100000);
    EXPECT_EQ(league::Text(stored.king_name), "Gave Up His Title!     ");
    EXPECT_EQ(stored.king_weight_tons, 0);
    auto s = t.Caller();
    // The old name has to be kept for this screen, since the record itself now says "Gave Up His
    // Title!". It is shown without its padding before the next word.
    EXPECT_EQ(s->Text(5, 7, 49), "Let's Give BIG AL A BIG ROUND OF APPLAUSE!       ");
    EXPECT_EQ(s->Text(14, 16, 49), "The Last KING PULLER was: BIG AL                 ");
    EXPECT_EQ(s->Text(15, 21, 28), "Current KING PULLER: No-One!");
    EXPECT_EQ(s->Text(9, 50, 12), "...THE SYSOP");
    EXPECT_EQ(s->Text(17, 12, 55), "A Bonus of $50,000 has been added to the Pullin' Pur$e!");
    EXPECT_EQ(s->Text(19, 33, 14), "GO - FOR - IT!");
    EXPECT_EQ(s->Text(22, 35, 11), "Hit [ENTER]");
    EXPECT_EQ(s->FindCol(3, " A FOND FAREWELL! "), 32);
  }
}

TEST(Reign, NewGamePlaceholderLeavesAsTheAuthor) {
  Title t;
  // _cp turns the text into CP437, where the block is one byte instead of the three it takes in
  // UTF-8, so the record holds one byte for each character.
  t.Purse(
      [&](league::PotRecord& pot) { league::SetText(pot.king_name, "No-One! -■- New Game!"_cp); });
  // As a new month leaves it: nobody crowned, no full pulls.
  t.Purse([&](league::PotRecord& pot) { pot.king_day = 1, pot.king_full_pulls = 0; });
  // Day 4 less day 1 in the same month is 3, just enough to end the reign.
  t.g->League().Change([&](league::PlayerRecord& r) { r.last_day = 4; });
  t.Store();
  t.h.line().Type("\r");
  t.g->CheckReign();
  auto s = t.Caller();
  // The 49 columns stop just before the exclamation mark, so the text ends at APPLAUSE.
  EXPECT_EQ(s->Text(5, 7, 49), "Let's Give The AUTHOR! ;] A BIG ROUND OF APPLAUSE");
  // All 23 characters of the name, so the colour runs on over its padding.
  EXPECT_EQ(s->Text(14, 16, 50), "The Last KING PULLER was: The AUTHOR! ;]" + std::string(10, ' '));
  // The words before the name end at column 41 and its 23 characters fill columns 42 to 64, so
  // this is the last blank of the padding.
  EXPECT_EQ(s->Cell(14, 64).fg, 14);
}

TEST(TitleScreen, DonationNoticeIsCentredOnItsVisibleLength) {
  Title t;
  t.Store();
  t.g->state.donation_pending = 1;
  t.g->state.donation_amount = 10000;
  t.g->state.donation_text = " THE SYSOP felt sorry and DONATED to you";
  // The title's key, a stray key before the Enter, the Enter.
  t.h.line().Type(
      "x"
      "z"
      "\r");
  t.g->ShowTitle();
  // 40 - (40 + 2 + 6 + 4) div 2 = 14.
  auto s = t.Caller();
  // The notice's 40 characters are followed by a blank, the dollar sign, a blank, the eight
  // characters of the amount and a closing blank: 52 in all.
  EXPECT_EQ(s->Text(16, 14, 52), " THE SYSOP felt sorry and DONATED to you $ 10000.00 ");
  EXPECT_EQ(s->Cell(16, 14).bg, 4);
  // The 40 characters end at column 53 and a blank takes 54, which puts the dollar sign at 55 and
  // the first digit at 57.
  EXPECT_EQ(s->Cell(16, 55).fg, 2);   // "|g" on the dollar sign
  EXPECT_EQ(s->Cell(16, 57).fg, 10);  // "|G" on the amount
  EXPECT_EQ(s->Text(17, 12, 56), " ...along with some decent tires and some spare NITRAX! ");
  EXPECT_EQ(s->FindCol(18, " Hit [ENTER] "), 34);
  // All three keys were read: the stray z was swallowed without closing the notice, and the Enter
  // was needed.
  EXPECT_TRUE(t.h.line().typed.empty());
}

TEST(TitleScreen, DonationNoticeWithALongSysopNameStartsAtColumnOne) {
  struct Case {
    size_t nameLength;
    int column;
  };
  // The visible text is the name and 43 more: 40 - (L + 43) div 2, never left of column 1.
  const Case kCases[] = {{36, 1}, {38, 1}, {39, 1}, {60, 1}};
  // A length of 36 gives 40 - 79 div 2 = 1 by the formula itself. At 38 it gives 0, at 39 it gives
  // -1 and at 60 it gives -11, so those rows need the limit at column 1.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.nameLength);
    Title t;
    t.Store();
    const std::string name(c.nameLength, 'S');
    t.g->state.donation_pending = 1;
    t.g->state.donation_amount = 10000;
    t.g->state.donation_text = " " + name + " felt sorry and DONATED to you";
    t.h.line().Type("xz\r");  // the title's key, a stray key, the Enter
    t.g->ShowTitle();
    // The bytes are searched as well as the picture, because a terminal takes column 0 as column 1
    // and would hide a start position left at 0.
    EXPECT_EQ(t.Sent().find("\x1b[16;-"), std::string::npos);
    EXPECT_EQ(t.Sent().find("\x1b[16;0H"), std::string::npos);
    auto s = t.Caller();
    // Only the name and the blanks around it are compared; with the longest name the whole notice
    // is wider than a row.
    EXPECT_EQ(s->Text(16, c.column, static_cast<int>(name.size()) + 2), " " + name + " ");
    EXPECT_EQ(s->Cell(16, c.column).bg, 4);
  }
}

TEST(TitleScreen, WithoutDonationOrArtTheTitleGoesStraightOn) {
  Title t;
  t.Store();
  // Empties both records in memory, so the name and purse expected below can only have come from
  // the files.
  t.g->League().Take({}, 1, {});  // the title reloads both records
  // One key is enough: with no donation pending there is no notice to wait for an Enter.
  t.h.line().Type("x");
  t.g->ShowTitle();
  EXPECT_EQ(league::Text(t.g->League().Player().name), "JOHN DOE               ");
  EXPECT_EQ(t.g->League().Pot().purse, 50000);
  EXPECT_EQ(t.Sent().find("Hit [ENTER]"), std::string::npos);
}

TEST(TitleScreen, ShowsBothDisplayFiles) {
  Title t;
  t.Store();
  t.h.dir.Write("VELMPULL.ANS", "\x1b[5;5HTITLE PICTURE");
  // Starts with a clear, as a background drawn over the title picture has to, and then puts its
  // text on row 11.
  t.h.dir.Write("VELM3.ANS", "\x1b[2J\x1b[11;1HBACKGROUND");
  t.h.line().Type("x");
  t.g->ShowTitle();
  size_t title = t.Sent().find("TITLE PICTURE");
  size_t background = t.Sent().find("BACKGROUND");
  ASSERT_NE(title, std::string::npos);
  ASSERT_NE(background, std::string::npos);
  // Both texts are somewhere in the bytes, so the order has to be checked by position; the final
  // picture holds only the background.
  EXPECT_LT(title, background);
  EXPECT_EQ(t.Caller()->RowTrimmed(11), "BACKGROUND");
}

TEST(KingNotice, CopiesTheKingsStatisticsAndEndsTheSession) {
  Title t;
  // The king's name is made the caller's own, matching the caller_is_king flag set below. The
  // king's statistics stay at their old values, so the copying can be seen.
  t.Purse([&](league::PotRecord& pot) { pot.king_name = t.g->League().Player().name; });
  t.g->League().Change([&](league::PlayerRecord& r) { r.cash = 99999; });
  t.g->League().Change([&](league::PlayerRecord& r) { r.pulls = 14; });
  t.g->League().Change([&](league::PlayerRecord& r) { r.motor_grade = 4; });
  t.Store();
  t.g->state.caller_is_king = 1;
  t.h.line().Type(
      "\r"
      "x"
      "\r");  // the notice, the results, the champion
  // ShowKingNotice ends the session instead of returning, so Ends runs it and gives the exit code.
  EXPECT_EQ(t.h.Ends([&] { t.g->ShowKingNotice(); }), door::kExitOk);
  // The results and the champion screen follow the notice, so the final picture would no longer
  // show it.
  auto s = t.CallerAt("CONGRATULATIONS");
  EXPECT_EQ(s->Text(14, 9, 48), "JOHN DOE... but now you can't pull another sled ");
  // The 7 is pulls_left from the caller's record.
  EXPECT_EQ(s->Text(17, 9, 61), "You have 7 PULLS left for today should someone else pull the ");
  EXPECT_EQ(s->Cell(17, 18).fg, 12);
  EXPECT_EQ(s->Text(23, 35, 11), "Hit [ENTER]");
  EXPECT_EQ(s->FindCol(21, " HZB Nationals PULL-KING! "), 28);
  auto pot = t.StoredPot();
  // 99999 replaces 77000.5: the caller's current figures went into the stored pot, not only into
  // memory.
  EXPECT_EQ(pot.king_cash, 99999);
  EXPECT_EQ(pot.king_pulls, 14);
  EXPECT_EQ(pot.king_motor_grade, 4);
  EXPECT_EQ(pot.king_day, 21);  // the win date stays
  EXPECT_EQ(pot.purse, 50000);
}

// ---- the shipped art ----

// One cell's look as text, to compare whole rows in one expectation.
std::string Looks(const fakes::VtermScreen& s, int row, int from, int to) {
  std::string out;
  for (int c = from; c <= to; ++c) {
    auto cell = s.Cell(row, c);
    // The separators keep neighbouring cells apart whatever number of bytes a character takes.
    // Bold needs no field of its own because the foreground number already includes brightness.
    out += cell.text + "/" + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + " ";
  }
  return out;
}

TEST(Art, TitleFitsRowsOneToTwentyThree) {
  const std::string title = fakes::ShippedArt("VELMPULL.ANS");
  // Stops here if there is no art, since an empty screen would pass the checks for blank rows and
  // columns below.
  ASSERT_FALSE(title.empty());
  fakes::VtermScreen s;
  s.Feed(title);
  EXPECT_EQ(s.Text(1, 1, 3), "▄▄▄");  // nothing scrolled off the top
  EXPECT_EQ(s.RowTrimmed(24), "");
  EXPECT_EQ(s.RowTrimmed(25), "");
  // A character in column 80 leaves the cursor pending at the edge, where terminals differ in what
  // follows, so the picture has to stay clear of it.
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(s.Text(r, 80, 1), " ") << "row " << r;
}

TEST(Art, BackgroundLeavesTheGamesPlacesFree) {
  const std::string background = fakes::ShippedArt("VELM3.ANS");
  ASSERT_FALSE(background.empty());
  fakes::VtermScreen s;
  // Puts text on the screen first, so that a background that merely draws over what is there is
  // found out.
  s.Feed("\x1b[5;5Hleft over from an earlier screen");
  s.Feed(background);
  EXPECT_EQ(s.RowTrimmed(5).find("left over"), std::string::npos);  // it clears first
  struct Free {
    int row, from, to;
  };
  const Free kFree[] = {
      {3, 14, 36}, {4, 14, 36}, {5, 14, 36}, {6, 14, 36}, {7, 14, 36},  // the caller's values
      {3, 54, 78}, {4, 54, 78}, {5, 54, 78}, {6, 54, 78}, {7, 54, 78},  // the king's values
      {9, 1, 80},  {10, 1, 80},                                         // purse and messages
      {18, 1, 80}, {19, 1, 80}, {20, 1, 80}, {21, 1, 80}, {22, 1, 80}, {23, 1, 80},
  };
  for (const auto& f : kFree) {
    for (int c = f.from; c <= f.to; ++c) {
      auto cell = s.Cell(f.row, c);
      // The background must be black as well as the character blank: a coloured blank would show
      // as a patch around the values.
      EXPECT_TRUE(cell.text == " " && cell.bg == 0) << "row " << f.row << " col " << c;
    }
  }
  // Both columns are labelled on rows 3 to 7.
  const std::string_view kLabels[] = {"Driver", "Pulls", "Full Pulls", "Weight", "Cash"};
  // The labels stand at column 2 for the caller and column 40 for the king, left of the value
  // places at 14 and 54.
  for (int i = 0; i < 5; ++i) {
    const int len = static_cast<int>(kLabels[i].size());
    EXPECT_EQ(s.Text(3 + i, 2, len), kLabels[i]);
    EXPECT_EQ(s.Text(3 + i, 40, len), kLabels[i]);
  }
  for (int r = 12; r <= 16; ++r) {
    EXPECT_EQ(s.Cell(r, 1).bg, 6) << "row " << r;  // the brown strip
    EXPECT_EQ(s.Cell(r, 77).bg, 6) << "row " << r;
    EXPECT_EQ(s.Text(r, 78, 1), "║") << "row " << r;  // the finish post
  }
}

// A run redraws the track at rest; on the background that must leave the picture unchanged.
TEST(Art, TheRunsRedrawMatchesTheBackground) {
  Title t;
  t.g->League().Change([](league::PlayerRecord& p) {
    p.weight_tons = 11;
    p.motor_grade = 5;
    p.runs_today = 2;
    p.next_motor_price = 1e9;
  });
  t.Store();
  t.g->state.entry_fee = 1000;
  t.g->state.tire_grip = 10;
  t.g->state.tire_tread = 100;
  // The real art goes into the session's own folder, so ShowAnsi sends the same picture that the
  // run must put back.
  t.h.dir.Write("VELM3.ANS", fakes::ShippedArt("VELM3.ANS"));
  std::string name = "VELM3.ANS";
  t.h.door->ShowAnsi(name);
  // Taken before the run. The later picture replays these same bytes and then the run's, so any
  // difference comes from the run.
  auto before = t.Caller();
  // Grip 10 and 11 tons at 0.99 give a reserve of 39 + 52 and grade 5 adds 60: a distance of
  // 10, a short completed run; then no stranger.
  t.h.random.values = {0.99, 0.99, 10.5 / 151.0, 0.0};
  t.h.line().Type("x");  // the pause after the run
  // The reserve is 39 + 52 + 60 = 151, so the third scripted number, 10.5 / 151, scales back to
  // 10.5 and is cut to 10. The extra half keeps a small floating-point error from making it 9.
  t.g->RunPull();
  auto after = t.Caller();
  // Shows that the run really got to its pause. Had it been refused at the start, the untouched
  // rows would match and the test would prove nothing.
  ASSERT_NE(t.Sent().find("<Paused>"), std::string::npos);
  for (int r = 11; r <= 17; ++r)
    EXPECT_EQ(Looks(*after, r, 1, 79), Looks(*before, r, 1, 79)) << "row " << r;
}

}  // namespace
