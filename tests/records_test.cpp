// The stored records and loading the caller's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "base/cp437.h"
#include "game/format.h"
#include "game/game.h"
#include "league/log.h"
#include "support/fakes.h"
#include "support/session_runner.h"

namespace {

using base::operator""_cp;
using game::Game;
using league::PlayerRecord;
using league::PotRecord;

std::string Fixture(const char* name) {
  std::ifstream f(std::string(TALVO_FIXTURES) + "/records/" + name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

template <std::size_t N>
std::string Padded(std::string_view text) {
  std::array<char, N> f{};
  league::SetText(f, text);
  return std::string(f.data(), N);
}

// The values of the hand-made fixtures, field by field.
PlayerRecord FixturePlayer() {
  PlayerRecord r;
  league::SetText(r.name, "JOHNNY B. GOODE");
  for (int i = 0; i < 23; ++i) r.spare_text[i] = static_cast<char>(i + 1);
  r.pulls = 7;
  r.full_pulls = 2;
  r.reserved_a = 5;
  r.weight_tons = -3;
  r.reserved_b = 300;
  r.cash = 12345.75;
  r.motor_grade = 4;
  league::SetText(r.last_played, "11-30-2026");
  r.last_month = 11;
  r.last_day = 30;
  r.last_year = 2026;
  r.runs_today = 3;
  r.pulls_left = -7;
  r.next_motor_price = -0.5;
  return r;
}

PotRecord FixturePot() {
  PotRecord r;
  league::SetText(r.king_name, "No-One! -■- New Game!"_cp);
  r.purse = 1e15 + 0.25;
  r.king_pulls = -1;
  r.king_full_pulls = 32767;
  r.king_reserved_a = -32768;
  r.king_weight_tons = 9;
  r.king_reserved_b = 258;
  r.king_cash = -42;
  r.king_motor_grade = 5;
  r.king_day = 40;
  r.king_month = 12;
  return r;
}

void ExpectSame(const PlayerRecord& a, const PlayerRecord& b) {
  EXPECT_EQ(league::EncodePlayer(a), league::EncodePlayer(b));
  EXPECT_EQ(a.cash, b.cash);
  EXPECT_EQ(a.pulls_left, b.pulls_left);
}

TEST(RecordCodec, PlayerMatchesHandMadeBytes) {
  std::string bytes = Fixture("player.rec");
  ASSERT_EQ(bytes.size(), 94u);
  EXPECT_EQ(league::EncodePlayer(FixturePlayer()), bytes);
  PlayerRecord d = league::DecodePlayer(bytes);
  EXPECT_EQ(league::Text(d.name), Padded<23>("JOHNNY B. GOODE"));
  EXPECT_EQ(d.spare_text[22], 23);
  EXPECT_EQ(d.weight_tons, -3);
  EXPECT_EQ(d.reserved_b, 300);
  EXPECT_EQ(d.cash, 12345.75);
  EXPECT_EQ(d.motor_grade, 4);
  EXPECT_EQ(league::Text(d.last_played), "11-30-2026");
  EXPECT_EQ(d.last_year, 2026);
  EXPECT_EQ(d.pulls_left, -7);
  EXPECT_EQ(d.next_motor_price, -0.5);
  EXPECT_EQ(league::EncodePlayer(d), bytes);
}

TEST(RecordCodec, PotMatchesHandMadeBytes) {
  std::string bytes = Fixture("pot.rec");
  ASSERT_EQ(bytes.size(), 55u);
  EXPECT_EQ(league::EncodePot(FixturePot()), bytes);
  PotRecord d = league::DecodePot(bytes);
  EXPECT_EQ(league::Text(d.king_name), Padded<23>("No-One! -■- New Game!"_cp));
  EXPECT_EQ(d.purse, 1e15 + 0.25);
  EXPECT_EQ(d.king_pulls, -1);
  EXPECT_EQ(d.king_full_pulls, 32767);
  EXPECT_EQ(d.king_reserved_a, -32768);
  EXPECT_EQ(d.king_reserved_b, 258);
  EXPECT_EQ(d.king_cash, -42);
  EXPECT_EQ(d.king_day, 40);
  EXPECT_EQ(d.king_month, 12);
  EXPECT_EQ(league::EncodePot(d), bytes);
}

TEST(RecordCodec, ShortInputReadsAsZeroBytes) {
  std::string bytes = Fixture("player.rec").substr(0, 60);
  PlayerRecord d = league::DecodePlayer(bytes);
  EXPECT_EQ(d.reserved_b, 300);
  EXPECT_EQ(d.motor_grade, 0);
  EXPECT_EQ(d.last_played[0], '\0');
  EXPECT_EQ(league::EncodePot(league::DecodePot("")), std::string(55, '\0'));
}

// ---- the session log ----

TEST(SessionLog, OneWholeLineWhateverTheName) {
  struct Case {
    std::string_view name, shown;
  };
  const Case kCases[] = {
      {"JOHN DOE", "JOHN DOE"},
      {std::string_view("EVIL\r\nNAME\x1b[2J\0X\x7f", 17), "EVIL??NAME?[2J?X?"},
      {"TAB\tPULLER", "TAB?PULLER"},
      // 0x9B is CSI and 0x85 NEL to an 8-bit terminal; the CP437 letters past them stay.
      {"CSI\x9b"
       "2J NEL\x85 \xa4\xe1",
       "CSI?2J NEL? \xa4\xe1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    league::SessionLogLine l;
    l.date = {2026, 12, 22};
    l.hours = 9;
    l.minutes = 5;
    l.seconds = 7;
    l.node = 3;
    l.name = c.name;
    l.end = "hang-up";
    l.runsAtStart = 2;
    l.runsAtEnd = 5;
    l.cashAtStart = 10000;
    l.cashAtEnd = 1234.567;
    l.purseWon = 1e300;  // any money: the line grows, it is never cut
    std::string line = league::FormatLogLine(l);
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    const std::string body = line.substr(0, line.size() - 2);
    EXPECT_EQ(body.find_first_of(std::string("\r\n\x1b\t\0\x7f", 6)), std::string::npos);
    EXPECT_EQ(
        body.rfind("2026-12-22 09:05:07 node=3 end=hang-up runs=2/5 cash=10000.00/1234.57 ", 0), 0u)
        << body;
    EXPECT_EQ(body.substr(body.size() - c.shown.size() - 5), "name=" + std::string(c.shown));
    l.why = c.name;
    EXPECT_NE(league::FormatLogLine(l).find(" why=\"" + std::string(c.shown) + "\" "),
              std::string::npos);
    // The ledger's lines likewise, whatever part of the line the bytes are in.
    EXPECT_EQ(league::LedgerLine("save rec=1 name=" + std::string(c.name), 3, 0, "T"),
              "save node=3 wait=0 at=T rec=1 name=" + std::string(c.shown) + "\r\n");
  }
}

// ---- loading the caller's record ----

constexpr const char* kToday = "12-22-2026";

// A door on fakes with a game on it; the table tests make one per case.
struct World {
  fakes::Harness h;
  Game g{*h.door};

  World() {
    h.StartSession();
    h.clock.date = {2026, 12, 22};
  }
  // A league that began this month, so loading does not restart it.
  void RunningMonth() {
    h.dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
    h.dir.Write("HIGHPLYR.TXT", " 1.) SOMEONE           $20,000\r\n");
  }
  void Players(const std::vector<PlayerRecord>& records) {
    std::string all;
    for (const auto& r : records) all += league::EncodePlayer(r);
    h.dir.Write("PLAYERS.DAT", all);
  }
  void Pot(const PotRecord& p) { h.dir.Write("PULLPOT.DAT", league::EncodePot(p)); }
  PlayerRecord Stored(int n) {
    return league::DecodePlayer(h.dir.Read("PLAYERS.DAT").substr((n - 1) * 94, 94));
  }
  PotRecord StoredPot() { return league::DecodePot(h.dir.Read("PULLPOT.DAT")); }
  void LoadGame() {
    g.SetDateValues();
    g.LoadPlayer();
  }
};

struct Load : ::testing::Test, World {};

PlayerRecord Returning(std::string_view name, double cash, int lastDay, int pulls = 3) {
  PlayerRecord r;
  league::SetText(r.name, name);
  r.pulls = static_cast<int16_t>(pulls);
  r.reserved_a = r.weight_tons = r.reserved_b = 5;
  r.cash = cash;
  r.motor_grade = 2;
  league::SetText(r.last_played, "12-" + std::to_string(lastDay) + "-2026");
  r.last_month = 12;
  r.last_day = static_cast<int16_t>(lastDay);
  r.last_year = 2026;
  r.runs_today = 10;
  r.pulls_left = 0;
  r.next_motor_price = 20000;
  return r;
}

PotRecord King(std::string_view name, double purse = 5000) {
  PotRecord p;
  league::SetText(p.king_name, name);
  p.purse = purse;
  p.king_pulls = 4;
  p.king_cash = 777;
  p.king_weight_tons = 8;
  p.king_motor_grade = 3;
  p.king_day = 20;
  p.king_month = 12;
  return p;
}

TEST_F(Load, FirstCallerEverBuildsEveryFileAndRestartsAtOnce) {
  LoadGame();
  ASSERT_EQ(h.dir.Read("PLAYERS.DAT").size(), 94u);
  PlayerRecord p = Stored(1);
  EXPECT_EQ(league::Text(p.name), Padded<23>("JOHN DOE"));
  EXPECT_EQ(std::string(p.spare_text.data(), 23), std::string(23, '\0'));
  EXPECT_EQ(p.cash, 10000);
  EXPECT_EQ(p.motor_grade, 1);
  EXPECT_EQ(p.weight_tons, 5);
  EXPECT_EQ(p.pulls_left, 10);
  EXPECT_EQ(p.next_motor_price, 13500);
  EXPECT_EQ(league::Text(p.last_played), kToday);
  EXPECT_EQ(p.last_month, 12);
  EXPECT_EQ(p.last_day, 22);
  EXPECT_EQ(p.last_year, 2026);
  ExpectSame(g.League().Player(), p);
  EXPECT_EQ(g.League().RecordNumber(), 1);
  EXPECT_EQ(g.League().PlayerCount(), 1);
  EXPECT_EQ(g.state.tire_tread, 100);
  EXPECT_EQ(g.state.nitro_units, 10);
  EXPECT_EQ(g.state.nitro_potential, 100);
  EXPECT_EQ(g.state.donation_pending, 0);

  PotRecord pot = StoredPot();
  EXPECT_EQ(league::Text(pot.king_name), Padded<23>("No-One! -■- New Game!"_cp));
  EXPECT_EQ(pot.purse, 10000);
  EXPECT_EQ(pot.king_weight_tons, 5);
  EXPECT_EQ(pot.king_motor_grade, 1);
  EXPECT_EQ(pot.king_day, 22);
  EXPECT_EQ(pot.king_month, 12);
  EXPECT_EQ(league::EncodePot(g.League().Pot()), league::EncodePot(pot));

  EXPECT_EQ(h.dir.Read("NUMONTH.DAT"), "12-22-2026\r\n");
  EXPECT_EQ(h.dir.Read("HIGHPLYR.TXT"), "THE SYSOP - $ 1.00 <Grin!>\r\n");
  EXPECT_EQ(h.dir.Read("MONTHIGH.TXT"), "THE SYSOP - $ 1.00 <Grin!>\r\n");
  EXPECT_EQ(h.Row(8).substr(22, 37), "Updating NEW MONTH PLAYER DATA Files!");
  EXPECT_EQ(h.Row(14).substr(25, 31), "Process Completed Successfully!");
}

TEST_F(Load, ReturningCallerDailyResetAndDonation) {
  struct Case {
    const char* name;
    double cash;
    int lastDay, pulls;
    double cashAfter;
    int runsToday, pullsLeft, tread, nitro, potential, donation;
  };
  const Case kCases[] = {
      {"new day, poor: donation", 500, 21, 3, 10500, 0, 10, 70, 7, 70, 1},
      {"new day, 9999.99 is still poor", 9999.99, 21, 3, 19999.99, 0, 10, 70, 7, 70, 1},
      {"new day, rich: runs reset only", 10000, 21, 3, 10000, 0, 10, 0, 0, 0, 0},
      {"same day: nothing reset", 500, 22, 3, 500, 10, 0, 0, 0, 0, 0},
      {"never ran: fresh tires, cash kept", 3000, 22, 0, 3000, 10, 0, 100, 10, 100, 0},
      {"never ran, new day, poor: donation wins", 3000, 21, 0, 13000, 0, 10, 70, 7, 70, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    World t;
    t.RunningMonth();
    t.Players({Returning("ALICE", 99999, 22), Returning("JOHN DOE", c.cash, c.lastDay, c.pulls)});
    t.Pot(King("ALICE"));
    t.LoadGame();
    EXPECT_EQ(t.g.League().RecordNumber(), 2);
    EXPECT_EQ(t.g.League().PlayerCount(), 2);
    PlayerRecord p = t.Stored(2);
    ExpectSame(t.g.League().Player(), p);
    EXPECT_DOUBLE_EQ(p.cash, c.cashAfter);
    EXPECT_EQ(p.runs_today, c.runsToday);
    EXPECT_EQ(p.pulls_left, c.pullsLeft);
    EXPECT_EQ(p.last_day, c.lastDay);  // only a run moves it
    EXPECT_EQ(league::Text(p.last_played), kToday);
    EXPECT_EQ(p.motor_grade, 2);
    EXPECT_EQ(t.g.state.tire_tread, c.tread);
    EXPECT_EQ(t.g.state.nitro_units, c.nitro);
    EXPECT_EQ(t.g.state.nitro_potential, c.potential);
    EXPECT_EQ(t.g.state.donation_pending, c.donation);
    EXPECT_EQ(t.g.League().DateValues().day_number, c.lastDay);  // the record's date stands in
    if (c.donation) {
      EXPECT_EQ(t.g.state.donation_amount, 10000);
      EXPECT_EQ(t.g.state.donation_text, " THE SYSOP felt sorry and DONATED to you");
    }
    ExpectSame(t.Stored(1), Returning("ALICE", 99999, 22));  // the other player untouched
  }
}

TEST_F(Load, NameMatchIsTheWholePaddedName) {
  struct Case {
    const char* caller;
    int record;  // expected record number; 4 = a new record after the three
  };
  const Case kCases[] = {
      {"JOHNNY", 1},
      {"JOHN", 4},  // a prefix of JOHNNY is another player
      {"john", 2},
      {"JOHN DOE", 4},                    // no stored name begins a caller's name either
      {"", 4},                            // an empty name is nobody's
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3},  // cut to 23 like the stored name
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caller);
    World t;
    t.RunningMonth();
    t.Players({Returning("JOHNNY", 20000, 22), Returning("john", 20000, 22),
               Returning("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 20000, 22)});
    t.Pot(King("NOBODY"));
    t.h.door->info.UserName = c.caller;
    t.LoadGame();
    EXPECT_EQ(t.g.League().RecordNumber(), c.record);
    EXPECT_EQ(t.h.dir.Read("PLAYERS.DAT").size(), (c.record == 4 ? 4u : 3u) * 94);
  }
}

TEST_F(Load, LongNameFindsItsRecordAgain) {
  RunningMonth();
  h.door->info.UserName = "A VERY LONG CALLER NAME 25";  // 26 characters
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    Game session(*h.door);  // each call holds the data lock only while it lasts
    session.SetDateValues();
    session.LoadPlayer();
    EXPECT_EQ(session.League().RecordNumber(), 1);
    EXPECT_EQ(session.League().PlayerCount(), 1);
    EXPECT_EQ(h.dir.Read("PLAYERS.DAT").size(), 94u);
  }
}

// A stray tail (a damaged file) is cut off, so every record stays whole.
// The file's own rule: a tail of half a record or more is a record, padded with zero bytes;
// a shorter one is cut.
TEST_F(Load, TornLastRecordIsKeptFromHalfARecordOn) {
  struct Case {
    int tail;
    bool kept;
  };
  constexpr Case kCases[] = {{1, false}, {46, false}, {47, true}, {70, true}, {93, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tail);
    World t;
    t.RunningMonth();
    t.Pot(King("NOBODY"));
    t.h.dir.Write("PLAYERS.DAT", league::EncodePlayer(Returning("A", 1, 22)) +
                                     league::EncodePlayer(Returning("B", 1, 22)) +
                                     league::EncodePlayer(Returning("CAROL", 55555, 22))
                                         .substr(0, static_cast<std::size_t>(c.tail)));
    t.LoadGame();
    const int caller = c.kept ? 4 : 3;
    EXPECT_EQ(t.g.League().RecordNumber(), caller);
    EXPECT_EQ(t.g.League().PlayerCount(), caller);
    EXPECT_EQ(t.h.dir.Read("PLAYERS.DAT").size(), static_cast<std::size_t>(caller) * 94);
    EXPECT_EQ(league::Text(t.Stored(caller).name), Padded<23>("JOHN DOE"));
    EXPECT_EQ(league::Text(t.Stored(2).name), Padded<23>("B"));
    if (c.kept) {
      PlayerRecord carol = t.Stored(3);
      EXPECT_EQ(league::Text(carol.name), Padded<23>("CAROL"));
      // Bytes past the tear read as zero; what was there is kept.
      EXPECT_EQ(carol.cash, c.tail >= 64 ? 55555 : 0);
    }
    ASSERT_FALSE(t.h.console().notices.empty());
    const std::string& told = t.h.console().notices[0];
    EXPECT_NE(told.find("PLAYERS.DAT"), std::string::npos);
    EXPECT_EQ(told.find("padded") != std::string::npos, c.kept) << told;
  }
}

// States the game's own steps reach are no damage: left as they are, and never reported.
TEST_F(Load, GameStatesAreNotDamage) {
  struct Case {
    const char* name;
    int lastMonth, runsToday, pullsLeft;
    double cash;
  };
  constexpr Case kCases[] = {
      {"new month: no runs yet, runs left from last month", 11, 0, 3, 20000},
      {"the refused eleventh run", 12, 11, -1, 20000},
      {"a deal's loss left cash below 0", 12, 4, 6, -931},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    World t;
    t.RunningMonth();
    t.Pot(King("NOBODY"));
    PlayerRecord other = Returning("A", c.cash, 22);
    other.last_month = static_cast<int16_t>(c.lastMonth);
    other.runs_today = static_cast<int16_t>(c.runsToday);
    other.pulls_left = static_cast<int16_t>(c.pullsLeft);
    PlayerRecord me = other;
    league::SetText(me.name, "JOHN DOE");
    t.Players({other, me});
    const std::string before = t.h.dir.Read("PLAYERS.DAT").substr(0, 94);
    t.LoadGame();
    t.g.LoadPlayer();  // twice, as a caller who comes back without a run
    EXPECT_EQ(t.h.dir.Read("PLAYERS.DAT").substr(0, 94), before);
    EXPECT_EQ(t.Stored(2).pulls_left, c.pullsLeft);
    for (const auto& n : t.h.console().notices)
      EXPECT_EQ(n.find("damaged"), std::string::npos) << n;
  }
}

// Values no play can produce are mended in every record, not only the caller's.
TEST_F(Load, ImpossibleValuesAreMended) {
  World t;
  t.RunningMonth();
  t.Pot(King("NOBODY"));
  PlayerRecord bad = Returning("A", 1, 22);
  bad.cash = std::nan("");
  bad.motor_grade = 99;
  bad.full_pulls = 7;
  bad.pulls = 2;
  bad.runs_today = -4;
  t.h.dir.Write("PLAYERS.DAT", league::EncodePlayer(bad));
  t.LoadGame();
  PlayerRecord a = t.Stored(1);
  EXPECT_EQ(a.cash, 0);
  EXPECT_EQ(a.motor_grade, 5);
  EXPECT_EQ(a.full_pulls, 2);
  EXPECT_EQ(a.runs_today, 0);
  EXPECT_EQ(a.pulls_left, 0);  // no runs left is a state the game reaches: kept
  EXPECT_EQ(league::Text(t.Stored(2).name), Padded<23>("JOHN DOE"));
}

// Names stored before names were cleaned keep no control bytes: they read as the cleaned name
// from the drop file does, so the same caller finds his record and his title again.
TEST_F(Load, StoredControlBytesAreShownAsQuestionMarks) {
  RunningMonth();
  PotRecord king = King("\x1b[6nKING");
  king.king_day = 22;
  Pot(king);
  PlayerRecord old = Returning("\x1b[6nKING", 50000, 21);
  league::SetText(old.last_played, "12-2\x07-2026");
  Players({Returning("A", 1, 22), old});
  h.door->info.UserName = "?[6nKING";
  LoadGame();
  EXPECT_EQ(g.League().RecordNumber(), 2);
  EXPECT_EQ(g.League().PlayerCount(), 2);
  EXPECT_EQ(league::Text(Stored(2).name), Padded<23>("?[6nKING"));
  EXPECT_EQ(league::Text(StoredPot().king_name), Padded<23>("?[6nKING"));
  EXPECT_EQ(g.state.caller_is_king, 1);
  EXPECT_EQ(Stored(2).cash, 50000);
}

TEST_F(Load, KingDetectionAndThePlaceholderKing) {
  struct Case {
    const char* king;
    double purse;
    int isKing;
    bool cleared;
    double purseAfter;
  };
  const Case kCases[] = {
      {"JOHN DOE", 5000, 1, false, 5000},
      {"JOHN", 5000, 0, false, 5000},
      {"The AUTHOR!  ;) ", 5000, 0, true, 5000},
      {"  The AUTHOR!  ;)x", 5000, 0, true, 5000},  // trimmed, then its beginning
      {"The AUTHOR! ;]", 5000, 0, false, 5000},
      {"ALICE", 0, 0, false, 10000},
      {"ALICE", -3, 0, false, 10000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.king);
    World t;
    t.RunningMonth();
    t.Players({Returning("JOHN DOE", 20000, 22)});
    t.Pot(King(c.king, c.purse));
    t.LoadGame();
    EXPECT_EQ(t.g.state.caller_is_king, c.isKing);
    PotRecord p = t.StoredPot();
    EXPECT_EQ(league::EncodePot(p), league::EncodePot(t.g.League().Pot()));
    EXPECT_EQ(p.purse, c.purseAfter);
    EXPECT_EQ(p.king_day, 20);
    EXPECT_EQ(p.king_month, 12);
    if (c.cleared) {
      EXPECT_EQ(league::Text(p.king_name), Padded<23>("The AUTHOR!  ;) "));
      EXPECT_EQ(p.king_pulls, 0);
      EXPECT_EQ(p.king_cash, 0);
      EXPECT_EQ(p.king_weight_tons, 0);
      EXPECT_EQ(p.king_motor_grade, 0);
    } else {
      EXPECT_EQ(league::Text(p.king_name), Padded<23>(c.king));
      EXPECT_EQ(p.king_pulls, 4);
      EXPECT_EQ(p.king_cash, 777);
    }
  }
}

TEST_F(Load, MissingPurseIsCreatedWithThePlaceholderKing) {
  RunningMonth();
  Players({Returning("JOHN DOE", 20000, 22)});
  LoadGame();
  PotRecord p = StoredPot();
  EXPECT_EQ(league::Text(p.king_name), Padded<23>("The AUTHOR!  ;) "));
  EXPECT_EQ(p.purse, 10000);
  EXPECT_EQ(p.king_day, 22);  // today's date, not the caller's
  EXPECT_EQ(p.king_month, 12);
  EXPECT_EQ(p.king_pulls, 0);
}

TEST_F(Load, SaveAndReloadTouchOnlyTheCallersRecord) {
  RunningMonth();
  Players({Returning("A", 1, 22), Returning("JOHN DOE", 20000, 22), Returning("C", 3, 22)});
  Pot(King("A"));
  LoadGame();
  std::string before = h.dir.Read("PLAYERS.DAT");
  g.League().Change([&](league::PlayerRecord& r) { r.cash = 123.5; });
  g.SavePlayer();
  g.League().Change([&](league::PlayerRecord& r) { r.cash = 0; });
  g.ReloadPlayer();
  EXPECT_EQ(g.League().Player().cash, 123.5);
  std::string after = h.dir.Read("PLAYERS.DAT");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 94), before.substr(0, 94));
  EXPECT_EQ(after.substr(188), before.substr(188));

  // The purse: this session's fee goes onto what another node stored since, and a save
  // never puts the session's stale copy back.
  PotRecord other = King("BOB", 6000);
  Pot(other);
  g.AddToPurse(100);
  EXPECT_EQ(StoredPot().purse, 6100);
  EXPECT_EQ(league::Text(StoredPot().king_name), league::Text(other.king_name));
  const auto stalePurse = [&](double purse) {
    PotRecord stale = g.League().Pot();
    stale.purse = purse;
    g.League().Take(g.League().Player(), g.League().RecordNumber(), stale);
  };
  stalePurse(4242);
  g.SavePot();
  g.SavePlayer();
  EXPECT_EQ(StoredPot().purse, 6100);
  stalePurse(0);
  g.ReloadPot();
  EXPECT_EQ(g.League().Pot().purse, 6100);
  EXPECT_EQ(h.dir.Read("PULLPOT.DAT").size(), 55u);
}

// A load the disk refuses is no session: nothing was stored, so nothing is played, and the
// caller is told why he is sent back.
TEST_F(Load, WriteFailuresKeepTheFilesAndSendTheCallerBack) {
  RunningMonth();
  Players({Returning("JOHN DOE", 500, 21)});
  Pot(King("ALICE"));
  std::string players = h.dir.Read("PLAYERS.DAT"), pot = h.dir.Read("PULLPOT.DAT");
  h.files.failAll = true;
  g.SetDateValues();
  EXPECT_EQ(h.Ends([&] { g.LoadPlayer(); }), door::kExitOk);
  EXPECT_EQ(h.dir.Read("PLAYERS.DAT"), players);
  EXPECT_EQ(h.dir.Read("PULLPOT.DAT"), pot);
  EXPECT_NE(h.line().sent.find("Sorry, the game cannot save your tractor right now."),
            std::string::npos);
  bool told = false;
  for (const auto& n : h.console().notices)
    told |= n.find("PLAYERS.DAT cannot be written") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(Load, SameCallerOnAnotherNodeLeavesWithNothingChanged) {
  RunningMonth();
  Players({Returning("JOHN DOE", 500, 21)});
  Pot(King("ALICE"));
  std::string players = h.dir.Read("PLAYERS.DAT"), pot = h.dir.Read("PULLPOT.DAT");
  league::LeagueLocks otherNode(h.files);
  league::Name23 john;
  league::SetText(john, "JOHN DOE");
  platform::LockResult held = otherNode.Claim(john);
  ASSERT_TRUE(held.lock);
  EXPECT_EQ(otherNode.Claimed(john), true);
  g.SetDateValues();
  EXPECT_EQ(h.Ends([&] { g.LoadPlayer(); }), door::kExitOk);
  EXPECT_NE(h.line().sent.find("You are already on the track on another node!"), std::string::npos);
  EXPECT_EQ(h.dir.Read("PLAYERS.DAT"), players);
  EXPECT_EQ(h.dir.Read("PULLPOT.DAT"), pot);
  EXPECT_FALSE(h.dir.Has("TALVO.LOG"));

  // Another caller plays on beside him; he himself gets in once the other node is done.
  Game jane(*h.door);
  h.door->info.UserName = "JANE ROE";
  jane.SetDateValues();
  jane.LoadPlayer();
  EXPECT_EQ(jane.League().RecordNumber(), 2);
  held.lock.reset();
  EXPECT_EQ(otherNode.Claimed(john), false);
  h.door->info.UserName = "JOHN DOE";
  Game next(*h.door);
  next.SetDateValues();
  next.LoadPlayer();
  EXPECT_EQ(next.League().RecordNumber(), 1);
  EXPECT_EQ(Stored(1).cash, 10500);
}

// The data lock is held for one change and no longer: a load meets another node's hold only
// while it lasts.
TEST_F(Load, LoadWaitsForAnotherNodesChangeOnly) {
  RunningMonth();
  Players({Returning("ALICE", 500, 22)});
  Pot(King("ALICE"));
  league::LeagueLocks otherNode(h.files);
  platform::LockResult held = otherNode.Data();
  ASSERT_TRUE(held.lock);
  // The other node lets go once the load has come to wait for its lock, and not before.
  std::atomic<bool> loaded = false, released = false;
  std::thread release([&] {
    while (h.files.waitsOnHeld == 0 && !loaded) std::this_thread::yield();
    if (loaded) return;
    released = true;
    held.lock.reset();
  });
  LoadGame();
  loaded = true;
  const bool loadedAfterTheChange = released;
  release.join();
  EXPECT_TRUE(loadedAfterTheChange) << "the load went on while another node held the data lock";
  EXPECT_EQ(g.League().RecordNumber(), 2);
  // Once loaded, nothing of this session holds the data lock.
  held.lock.reset();
  EXPECT_TRUE(otherNode.TryData().lock);
}

// A full pull takes the purse as another node left it, not the session's old copy.
TEST_F(Load, FullPullWinsThePurseAsStored) {
  RunningMonth();
  Players({Returning("JOHN DOE", 20000, 22)});
  Pot(King("ALICE", 5000));
  LoadGame();
  const double cash = g.League().Player().cash;
  PotRecord other = King("ZED", 99999);
  Pot(other);
  ASSERT_TRUE(g.TakePurse({2026, 12, 22}));
  EXPECT_EQ(g.League().Player().cash, cash + 99999 + 5000);
  EXPECT_EQ(Stored(1).cash, g.League().Player().cash);  // stored with the purse it came from
  PotRecord now = StoredPot();
  EXPECT_EQ(now.purse, 50000);
  EXPECT_EQ(league::Text(now.king_name), Padded<23>("JOHN DOE"));
  EXPECT_EQ(g.state.caller_is_king, 1);
}

// The month starts once, on the first node to load in it. A session still running from the
// old month keeps nothing it had not saved: at its next save it starts again in the new month,
// after the callers already there, and never in another caller's place.
TEST_F(Load, NewMonthStartsOnceAndOldMonthSessionsStartAgain) {
  h.clock.date = {2026, 12, 31};
  RunningMonth();
  Players({Returning("ALICE", 30000, 31), Returning("OLD TIMER", 90000, 30)});
  Pot(King("OLD TIMER", 70000));
  auto load = [&](Game& game, const char* name) {
    h.door->info.UserName = name;
    game.SetDateValues();
    game.LoadPlayer();
  };
  Game alice(*h.door);
  load(alice, "ALICE");
  alice.League().Change(
      [&](league::PlayerRecord& r) { r.cash = 55555; });  // played on, not saved yet

  h.clock.date = {2027, 1, 1};
  Game bob(*h.door), carol(*h.door);
  load(bob, "BOB");
  EXPECT_EQ(h.dir.Read("NUMONTH.DAT"), "01-01-2027\r\n");
  const std::string champion = h.dir.Read("MONTHIGH.TXT");
  load(carol, "CAROL");
  EXPECT_EQ(h.dir.Read("MONTHIGH.TXT"), champion);  // no second new month
  EXPECT_EQ(h.dir.Read("PLAYERS.DAT").size(), 2u * 94);

  alice.SavePlayer();
  EXPECT_EQ(alice.League().RecordNumber(), 3);
  EXPECT_EQ(league::Text(Stored(1).name), Padded<23>("BOB"));
  EXPECT_EQ(league::Text(Stored(2).name), Padded<23>("CAROL"));
  EXPECT_EQ(league::Text(Stored(3).name), Padded<23>("ALICE"));
  EXPECT_EQ(Stored(3).cash, 10000);
  alice.AddToPurse(100);
  EXPECT_EQ(StoredPot().purse, 10100);  // the new month's purse

  // A node whose clock still reads December loads into January's league without a restart.
  h.clock.date = {2026, 12, 31};
  Game dave(*h.door);
  load(dave, "DAVE");
  EXPECT_EQ(h.dir.Read("NUMONTH.DAT"), "01-01-2027\r\n");
  EXPECT_EQ(h.dir.Read("PLAYERS.DAT").size(), 4u * 94);
  EXPECT_EQ(dave.League().RecordNumber(), 4);
}

// Every file and link in the folder with its bytes or its target, and each folder; the lock
// file, which holds nothing, aside.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == league::kLockFile) continue;
    if (e.is_symlink())
      out[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[name] = "folder";
    else {
      std::ifstream f(e.path(), std::ios::binary);
      std::ostringstream b;
      b << f.rdbuf();
      out[name] = b.str();
    }
  }
  return out;
}

bool Notified(fakes::Harness& h, std::string_view text) {
  for (const auto& n : h.console().notices)
    if (n.find(text) != std::string::npos) return true;
  return false;
}

// A data file that is there but cannot be read is no league to start afresh: the session is
// refused before anything is written, the sysop is told which file, the caller that the game
// cannot be played now.
TEST(LoadFaults, AFileInTheWayLeavesEveryFileAsItIs) {
  namespace fs = std::filesystem;
  struct Fault {
    const char* name;
    std::function<void(World&, const std::string&)> make;
  };
  const Fault kFaults[] = {
      {"unreadable", [](World& w, const std::string& f) { w.h.files.failReads.insert(f); }},
      {"a dangling link",
       [](World& w, const std::string& f) {
         fs::remove(w.h.dir.File(f));
         fs::create_symlink(w.h.dir.File("ELSEWHERE/" + f), w.h.dir.File(f));
       }},
      {"a folder in its place",
       [](World& w, const std::string& f) {
         fs::remove(w.h.dir.File(f));
         fs::create_directory(w.h.dir.File(f));
       }},
      {"a link loop",
       [](World& w, const std::string& f) {
         fs::remove(w.h.dir.File(f));
         fs::create_symlink(f, w.h.dir.File(f));
       }},
  };
  for (const char* file :
       {"PLAYERS.DAT", "PULLPOT.DAT", "NUMONTH.DAT", "HIGHPLYR.TXT", "MONTHIGH.TXT"}) {
    for (const auto& fault : kFaults) {
      SCOPED_TRACE(std::string(file) + ", " + fault.name);
      World w;
      w.RunningMonth();
      w.Players({Returning("ALICE", 30000, 21), Returning("JOHN DOE", 500, 21),
                 Returning("BOB", 20000, 20)});
      w.Pot(King("ALICE"));
      w.h.dir.Write("MONTHIGH.TXT", " 1.) LAST MONTH        $90,000\r\n");
      fault.make(w, file);
      const auto before = Snapshot(w.h.dir.path());
      w.g.SetDateValues();
      EXPECT_EQ(w.h.EndReasonOf([&] { w.g.LoadPlayer(); }), door::EndReason::Normal);
      EXPECT_EQ(Snapshot(w.h.dir.path()), before);
      EXPECT_TRUE(Notified(w.h, std::string(file) + " cannot be read"));
      EXPECT_NE(w.h.line().sent.find("the game cannot be played right now"), std::string::npos);
    }
  }
}

// A folder that cannot be written is said to be one; it is no busy track on another node.
TEST(LoadFaults, AReadOnlyFolderIsToldAsSuch) {
  World w;
  w.RunningMonth();
  w.Players({Returning("JOHN DOE", 500, 21)});
  w.Pot(King("ALICE"));
  const auto before = Snapshot(w.h.dir.path());
  w.h.files.readOnlyFolder = true;
  w.g.SetDateValues();
  EXPECT_EQ(w.h.EndReasonOf([&] { w.g.LoadPlayer(); }), door::EndReason::Normal);
  EXPECT_EQ(Snapshot(w.h.dir.path()), before);
  EXPECT_TRUE(Notified(w.h, "read-only"));
  EXPECT_FALSE(Notified(w.h, "TALVO.LCK"));
  const std::string& sent = w.h.line().sent;
  EXPECT_NE(sent.find("the game cannot be played right now"), std::string::npos);
  EXPECT_EQ(sent.find("busy"), std::string::npos);
  EXPECT_EQ(sent.find("one moment"), std::string::npos);
}

// On a full disk a new caller would play a whole session that is never stored: he is told so
// and nothing is played. A returning caller's record is written in place and plays on.
// A caller, new or returning, whose load cannot be stored does not play: turned away by the
// start-up check where a league file cannot be written, or by the load's own commit.
TEST(LoadFaults, ACallerWhoseRecordCannotBeStoredDoesNotPlay) {
  struct Case {
    const char* caller;
    const char* failing;
    const char* told;
  };
  const Case kCases[] = {
      {"JOHN DOE", "PLAYERS.DAT", "PLAYERS.DAT cannot be written by this node"},
      {"JOHN DOE", "PULLPOT.DAT", "PULLPOT.DAT cannot be written by this node"},
      {"JOHN DOE", "TALVO.JNL", "new caller's record could not be stored: TALVO.JNL"},
      {"ALICE", "TALVO.JNL", "The caller's record could not be stored: TALVO.JNL"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.caller) + ", " + c.failing);
    World w;
    w.RunningMonth();
    w.Players({Returning("ALICE", 30000, 21)});
    w.Pot(King("ALICE"));
    const auto before = Snapshot(w.h.dir.path());
    w.h.files.failWrites = {c.failing};
    w.h.door->info.UserName = c.caller;
    w.g.SetDateValues();
    EXPECT_EQ(w.h.EndReasonOf([&] { w.g.LoadPlayer(); }), door::EndReason::Normal);
    EXPECT_EQ(Snapshot(w.h.dir.path()), before);
    EXPECT_TRUE(Notified(w.h, c.told));
    EXPECT_NE(w.h.line().sent.find("the game cannot save your tractor right now"),
              std::string::npos);
  }
}

// A change of play that cannot land ends the session at once, whichever of its writes the disk
// refuses: the caller is told, and the league is as before it, nothing of the run counted.
TEST(PlayFaults, ARunThatCannotLandEndsTheSessionWithNothingOfIt) {
  struct Played {
    std::unique_ptr<World> w = std::make_unique<World>();
    std::map<std::string, std::string> before;
    std::optional<door::EndReason> end;
    std::map<std::string, std::string> League() const {
      std::map<std::string, std::string> out;
      for (const char* name :
           {"PLAYERS.DAT", "PULLPOT.DAT", "NUMONTH.DAT", "TALVO.LDG", "TALVO.JNL"})
        out[name] = w->h.dir.Has(name) ? w->h.dir.Read(name) : "(none)";
      return out;
    }
  };
  // A run of JOHN DOE's, its k-th write refused (-1: none).
  const auto play = [](int k) {
    Played p;
    World& w = *p.w;
    w.RunningMonth();
    w.Players({Returning("ALICE", 30000, 21), Returning("JOHN DOE", 50000, 21)});
    w.Pot(King("ALICE", 20000));
    w.h.dir.Write("TALVO.LDG", "");
    w.LoadGame();
    p.before = p.League();
    w.h.files.writes = 0;
    w.h.files.failWrite = k;
    w.g.League().Change([](PlayerRecord& r) {
      r.cash -= 1000;
      r.runs_today = 1;
      r.pulls = static_cast<int16_t>(r.pulls + 1);
    });
    p.end = w.h.EndReasonOf([&] { w.g.StoreRun({500, 250}); });
    return p;
  };
  const Played whole = play(-1);
  ASSERT_FALSE(whole.end);
  const int writes = whole.w->h.files.writes;
  ASSERT_GE(writes, 3);
  int refused = 0;
  for (int k = 0; k < writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) + " fails");
    const Played p = play(k);
    if (!p.end) {
      // Only the ledger's line was refused: the run is stored whole, without it.
      EXPECT_EQ(p.w->Stored(2).runs_today, 1);
      EXPECT_EQ(p.w->StoredPot().purse, 20750);
      EXPECT_TRUE(Notified(p.w->h, "Could not write TALVO.LDG"));
      continue;
    }
    ++refused;
    EXPECT_EQ(*p.end, door::EndReason::Normal);
    EXPECT_EQ(p.League(), p.before);
    EXPECT_NE(p.w->h.line().sent.find("the game cannot save your tractor right now"),
              std::string::npos);
    EXPECT_TRUE(Notified(p.w->h, "could not be written"));
  }
  EXPECT_GE(refused, 2);
}

// The holes of a sparse or zeroed file, and blank names, are no players: they are dropped, and
// the others keep their order.
TEST_F(Load, RecordsWithoutANameAreDropped) {
  RunningMonth();
  Pot(King("NOBODY"));
  PlayerRecord blank = Returning("", 5000, 21);
  std::string holes(3 * 94, '\0');
  h.dir.Write("PLAYERS.DAT", league::EncodePlayer(Returning("A", 1, 22)) + holes +
                                 league::EncodePlayer(Returning("B", 2, 22)) +
                                 league::EncodePlayer(blank) + holes);
  LoadGame();
  ASSERT_EQ(h.dir.Read("PLAYERS.DAT").size(), 3u * 94);
  EXPECT_EQ(league::Text(Stored(1).name), Padded<23>("A"));
  EXPECT_EQ(league::Text(Stored(2).name), Padded<23>("B"));
  EXPECT_EQ(league::Text(Stored(3).name), Padded<23>("JOHN DOE"));
  EXPECT_EQ(g.League().RecordNumber(), 3);
  EXPECT_EQ(g.League().PlayerCount(), 3);
  EXPECT_TRUE(Notified(h, "7 records without a name dropped"));
}

// Until the file is replaced, its records stand where they stood: a caller found in a file
// that could not be rewritten keeps the record number it has on disk.
TEST_F(Load, NamelessRecordsStayWhenTheFileCannotBeReplaced) {
  RunningMonth();
  Pot(King("NOBODY"));
  const std::string file = league::EncodePlayer(Returning("A", 1, 22)) + std::string(2 * 94, '\0') +
                           league::EncodePlayer(Returning("JOHN DOE", 700, 22));
  h.dir.Write("PLAYERS.DAT", file);
  h.files.noTemporaries = true;  // written in place, never replaced
  LoadGame();
  EXPECT_EQ(g.League().RecordNumber(), 4);
  EXPECT_EQ(h.dir.Read("PLAYERS.DAT"), file);
  EXPECT_EQ(g.League().Player().cash, 700);
}

}  // namespace

// ---- two nodes on one data folder, with the real program ----

TEST(TwoNodes, PlayAtOnceAndKeepEveryRecord) {
  fakes::SessionRunner a;
  fakes::SessionRunner b;
  // The second node runs in the first one's folder, as a second caller.
  std::filesystem::remove_all(b.dir().path());
  std::filesystem::create_directory_symlink(a.dir().path(), b.dir().path());
  std::filesystem::create_directory(a.dir().File("NODE2"));
  fakes::DoorSysCaller jane;
  jane.node = 2;
  jane.name = "JANE ROE";
  a.WriteFile("NODE2/DOOR.SYS", fakes::MakeDoorSys(jane));
  a.WriteFile("TALVO2.CFG", "HZB Nationals BBS\r\nThe Sysop\r\nNODE2/\r\n2\r\n");

  a.Start();
  b.Start({"TALVO2.CFG", "STDIO"});
  // Enter through every screen and Q at the menu, until both have gone back to the BBS.
  for (int step = 0; step < 300 && (a.Running() || b.Running()); ++step) {
    for (auto* node : {&a, &b}) {
      if (!node->Running()) continue;
      node->Type(step % 2 ? "Q" : "\r");
      node->Pump(50);
    }
  }
  ASSERT_EQ(a.WaitExit(1000), 0);
  ASSERT_EQ(b.WaitExit(1000), 0);

  // Both played at once: nobody was turned away.
  std::vector<std::string> played = {"JOHN DOE", "JANE ROE"};
  for (auto* node : {&a, &b}) {
    EXPECT_EQ(node->output().find("busy"), std::string::npos);
    EXPECT_EQ(node->output().find("already on the track"), std::string::npos);
  }

  // Every caller who got in owns exactly one whole record; the purse is one whole record.
  std::string all = a.ReadFile("PLAYERS.DAT");
  ASSERT_EQ(all.size(), played.size() * 94);
  std::vector<std::string> names;
  for (std::size_t at = 0; at < all.size(); at += 94) {
    PlayerRecord r = league::DecodePlayer(std::string_view(all).substr(at, 94));
    names.emplace_back(game::TrimRight(league::Text(r.name)));
    EXPECT_EQ(r.weight_tons, 5);
    EXPECT_GE(r.cash, 0);
  }
  std::sort(names.begin(), names.end());
  std::sort(played.begin(), played.end());
  EXPECT_EQ(names, played);
  EXPECT_EQ(a.ReadFile("PULLPOT.DAT").size(), 55u);
  EXPECT_EQ(a.ReadFile("NUMONTH.DAT").size(), 12u);
}
