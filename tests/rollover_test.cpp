// The date values and the monthly restart of the league.
#include <gtest/gtest.h>

#include <optional>

#include "base/cp437.h"
#include "game/game.h"
#include "support/fakes.h"

namespace {

using base::operator""_cp;
using game::Game;
using league::PlayerRecord;
using league::PotRecord;

// Checks how the clock becomes the game's date texts and numbers, and when the league restarts for
// a new month. The rollover tests share a fixture that fills a fake directory with a month marker,
// a leader file, three player records and a purse, then sets the date values. Each test loads the
// caller or runs the rollover directly, and compares the files left behind with the records in
// memory. A restart has to leave both in agreement, while a refused or failed one has to leave the
// player records as they were.
TEST(DateValues, FromTheClock) {
  struct Case {
    platform::Date date;
    int h, m;
    const char *month, *day, *year, *hour, *minute, *name;
  };
  // The rows cover padding and the ends of the ranges: January gives "01" while the 5th gives
  // plain "5", and midnight gives "00" for both hour and minute.
  const Case kCases[] = {
      {{2026, 1, 5}, 9, 7, "01", "5", "2026", "09", "07", "January"},
      {{1999, 12, 31}, 23, 59, "12", "31", "1999", "23", "59", "December"},
      {{2027, 9, 10}, 0, 0, "09", "10", "2027", "00", "00", "September"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.clock.date = c.date;
    h.clock.Set(c.h, c.m, 30, 55);
    Game g(*h.door);
    g.SetDateValues();
    EXPECT_EQ(g.League().DateValues().month_text, c.month);
    EXPECT_EQ(g.League().DateValues().day_text, c.day);
    EXPECT_EQ(g.League().DateValues().year_text, c.year);
    EXPECT_EQ(g.state.hour_text, c.hour);
    EXPECT_EQ(g.state.minute_text, c.minute);
    EXPECT_EQ(g.state.month_name, c.name);
    EXPECT_EQ(g.League().DateValues().month_number, c.date.month);
    EXPECT_EQ(g.League().DateValues().day_number, c.date.day);
    EXPECT_EQ(g.League().DateValues().year_number, c.date.year);
  }
}

// Builds a record whose resettable fields differ from their restart values, so a field the
// rollover forgets shows up. For example, weight 11 must become 5 and motor grade 4 must become 1.
PlayerRecord Player(std::string_view name, double cash, int month, int day, int year) {
  PlayerRecord r;
  league::SetText(r.name, name);
  r.pulls = 9;
  r.full_pulls = 2;
  r.reserved_a = 6;
  r.weight_tons = 11;
  r.reserved_b = 7;
  r.cash = cash;
  r.motor_grade = 4;
  // "11-29-2026" takes ten characters, and the eleventh place holds the terminating zero.
  char played[11];
  std::snprintf(played, sizeof played, "%02d-%02d-%04d", month, day, year);
  league::SetText(r.last_played, played);
  r.last_month = static_cast<int16_t>(month);
  r.last_day = static_cast<int16_t>(day);
  r.last_year = static_cast<int16_t>(year);
  r.runs_today = 4;
  r.pulls_left = 6;
  r.next_motor_price = 40000;
  return r;
}

// The harness must stay declared before the game, because members are built in declaration order
// and the game takes its door from the harness.
struct League {
  fakes::Harness h;
  Game g{*h.door};
  std::string players, pot;

  // Three players, the caller second; the purse names ALICE.
  League(std::optional<std::string> numonth, std::optional<std::string> highplyr) {
    h.StartSession();
    h.clock.date = {2026, 12, 22};
    // An absent value leaves the file missing, while an empty string creates an empty file. The
    // cases below depend on that difference.
    if (numonth) h.dir.Write("NUMONTH.DAT", *numonth);
    if (highplyr) h.dir.Write("HIGHPLYR.TXT", *highplyr);
    // The records are joined with no separator, so the caller's position in this string is the
    // record number expected later, 2. The text is kept so that tests can compare the file byte
    // for byte.
    players = league::EncodePlayer(Player("ALICE", 90000, 11, 28, 2026)) +
              league::EncodePlayer(Player("JOHN DOE", 55555, 11, 29, 2026)) +
              league::EncodePlayer(Player("BOB", 100, 11, 3, 2026));
    h.dir.Write("PLAYERS.DAT", players);
    PotRecord p;
    league::SetText(p.king_name, "ALICE");
    p.purse = 34000;
    p.king_pulls = 3;
    p.king_cash = 90000;
    p.king_day = 15;
    p.king_month = 11;
    pot = league::EncodePot(p);
    h.dir.Write("PULLPOT.DAT", pot);
    // Must come after the clock is set to 12-22-2026, since the rollover works from these values.
    g.SetDateValues();
  }
};

// Serves both as the leader file's content and as the expected champion line. It agrees with
// ALICE's 90000, the highest cash among the fixture's records.
constexpr const char* kLeader = " 1.) ALICE             $90,000\r\n";

TEST(Rollover, WhenTheMonthIsOver) {
  struct Case {
    const char* name;
    std::optional<std::string> numonth, highplyr;
    bool rolls;
    const char* monthigh;       // expected MONTHIGH.TXT after a rollover
    bool markerMended = false;  // a marker holding no date restarts at today, league kept
  };
  const Case kCases[] = {
      {"new month", "11-05-2026\r\n", kLeader, true, kLeader},
      {"same month of a new year", "12-03-2025\r\n", kLeader, true, kLeader},
      {"same month and year", "12-01-2026\r\n", kLeader, false, nullptr},
      // The champion is the records' leader, whatever the leader file says or lacks.
      {"leader file gone", "12-01-2026\r\n", std::nullopt, true, kLeader},
      {"empty marker", "", kLeader, false, nullptr, true},
      {"garbage marker", "\x01\xfe 99-99\r\n", kLeader, false, nullptr, true},
      {"empty marker, leader file gone", "", std::nullopt, false, nullptr},
      {"marker without line end", "11-05-2026", kLeader, true, kLeader},
      // Only the first line is the month's start, trimmed of blanks and line ends.
      {"this month, then an old date", "12-01-2026\r\n10-01-2026\r\n", kLeader, false, nullptr},
      {"this month, then an empty line", "12-01-2026\r\n\r\n", kLeader, false, nullptr},
      {"this month between blanks", "  12-01-2026 \r\r\n", kLeader, false, nullptr},
      {"an empty first line", "\r\n11-05-2026\r\n", kLeader, false, nullptr, true},
      {"an old month between blanks", " 11-05-2026  \n", kLeader, true, kLeader},
      {"empty leader file", "11-05-2026\r\n", "", true, kLeader},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    League t(c.numonth, c.highplyr);
    // Old content in the champion file makes both outcomes visible: it must survive when nothing
    // rolls and be replaced when the month restarts.
    t.h.dir.Write("MONTHIGH.TXT", "last month\r\n");
    t.g.LoadPlayer();
    if (!c.rolls) {
      EXPECT_EQ(t.h.dir.Read("PLAYERS.DAT").size(), 3u * 94);
      EXPECT_EQ(t.h.dir.Read("MONTHIGH.TXT"), "last month\r\n");
      // Reads the marker value directly, so a row that does not roll must supply one, even if it
      // is empty. With both files unusable, the empty marker is expected to stay empty.
      EXPECT_EQ(t.h.dir.Read("NUMONTH.DAT"), c.markerMended ? "12-22-2026\r\n" : *c.numonth);
      EXPECT_EQ(t.g.League().RecordNumber(), 2);
      continue;
    }
    EXPECT_EQ(t.h.dir.Read("MONTHIGH.TXT"), c.monthigh);
    EXPECT_EQ(t.h.dir.Read("NUMONTH.DAT"), "12-22-2026\r\n");
    // A fatal check, because decoding below needs one whole record. If it fails, the remaining
    // rows are not run either.
    ASSERT_EQ(t.h.dir.Read("PLAYERS.DAT").size(), 94u);
    EXPECT_EQ(t.g.League().RecordNumber(), 1);
    EXPECT_EQ(t.g.League().PlayerCount(), 1);

    // The caller alone, keeping name, last_played and the runs left; the rest starts over.
    PlayerRecord p = league::DecodePlayer(t.h.dir.Read("PLAYERS.DAT"));
    // Comparing encoded forms covers the whole stored record at once, and shows that the file and
    // the player in memory agree.
    EXPECT_EQ(league::EncodePlayer(p), league::EncodePlayer(t.g.League().Player()));
    EXPECT_EQ(std::string(league::Text(p.name)), "JOHN DOE               ");
    EXPECT_EQ(league::Text(p.last_played), "12-22-2026");
    EXPECT_EQ(p.cash, 10000);
    EXPECT_EQ(p.pulls, 0);
    EXPECT_EQ(p.full_pulls, 0);
    EXPECT_EQ(p.reserved_a, 5);
    EXPECT_EQ(p.weight_tons, 5);
    EXPECT_EQ(p.reserved_b, 5);
    EXPECT_EQ(p.motor_grade, 1);
    EXPECT_EQ(p.runs_today, 0);
    // Carried over from the fixture's 6, not reset.
    EXPECT_EQ(p.pulls_left, 6);
    EXPECT_EQ(p.next_motor_price, 13500);
    // Dated today: the record is the new month's.
    EXPECT_EQ(p.last_month, 12);
    EXPECT_EQ(p.last_day, 22);
    EXPECT_EQ(p.last_year, 2026);

    PotRecord pot = league::DecodePot(t.h.dir.Read("PULLPOT.DAT"));
    ASSERT_EQ(t.h.dir.Read("PULLPOT.DAT").size(), 55u);
    EXPECT_EQ(league::EncodePot(pot), league::EncodePot(t.g.League().Pot()));
    EXPECT_EQ(std::string(league::Text(pot.king_name)), std::string("No-One! -■- New Game!  "_cp));
    EXPECT_EQ(pot.purse, 10000);
    EXPECT_EQ(pot.king_pulls, 0);
    EXPECT_EQ(pot.king_cash, 0);
    EXPECT_EQ(pot.king_weight_tons, 5);
    EXPECT_EQ(pot.king_motor_grade, 1);
    EXPECT_EQ(pot.king_day, 22);
    EXPECT_EQ(pot.king_month, 11);  // kept from the old purse
    EXPECT_EQ(t.g.state.caller_is_king, 0);
    EXPECT_EQ(t.g.state.tire_tread, 100);
    EXPECT_EQ(t.g.state.nitro_units, 10);
    EXPECT_EQ(t.g.state.nitro_potential, 100);
    // The messages are centred on an 80-column row: 37 characters starting at offset 22 leave 21
    // columns on the right.
    EXPECT_EQ(t.h.Row(8).substr(22, 37), "Updating NEW MONTH PLAYER DATA Files!");
    EXPECT_EQ(t.h.Row(10).substr(29, 23), "Killing OLD DATA Files!");
    EXPECT_EQ(t.h.Row(12).substr(29, 23), "Writing NEW DATA Files!");
    EXPECT_EQ(t.h.Row(14).substr(25, 31), "Process Completed Successfully!");
  }
}

TEST(Rollover, MissingMarkerStartsTheMonthWithoutARestart) {
  // With no marker there is no old month to compare, so the test expects a marker dated today and
  // a fresh leader file, with records and purse byte for byte unchanged.
  League t(std::nullopt, kLeader);
  t.g.MonthRollover();
  EXPECT_EQ(t.h.dir.Read("NUMONTH.DAT"), "12-22-2026\r\n");
  EXPECT_EQ(t.h.dir.Read("HIGHPLYR.TXT"), "THE SYSOP$ 1.00 <Grin!>\r\n");
  EXPECT_EQ(t.h.dir.Read("PLAYERS.DAT"), t.players);
  EXPECT_EQ(t.h.dir.Read("PULLPOT.DAT"), t.pot);
  EXPECT_FALSE(t.h.dir.Has("MONTHIGH.TXT"));
}

TEST(Rollover, FailedRewriteKeepsLastMonthAndComesBack) {
  League t("11-05-2026\r\n", kLeader);
  // Only the player file refuses writes, so the purse and marker checks below show that the
  // failure also holds back the files that could still be written.
  t.h.files.failWrites = {"PLAYERS.DAT"};
  // Nobody plays the old month meanwhile: the caller is sent back.
  EXPECT_EQ(t.h.Ends([&] { t.g.LoadPlayer(); }), door::kExitOk);
  EXPECT_NE(t.h.line().sent.find("Sorry, the game cannot save your tractor right now."),
            std::string::npos);
  EXPECT_EQ(t.h.dir.Read("PLAYERS.DAT"), t.players);
  EXPECT_EQ(t.h.dir.Read("PULLPOT.DAT"), t.pot);
  // Not marked as done, so the next load restarts the month again.
  EXPECT_EQ(t.h.dir.Read("NUMONTH.DAT"), "11-05-2026\r\n");
  bool told = false;
  // One notice naming the file is enough; other notices may come before or after it.
  for (const auto& n : t.h.console().notices) told |= n.find("PLAYERS.DAT") != std::string::npos;
  EXPECT_TRUE(told);
}

}  // namespace
