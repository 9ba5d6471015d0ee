// One run of the contest, with the random draws forced.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/cp437.h"
#include "game/game.h"
#include "support/fakes.h"
#include "support/session_runner.h"
#include "support/vterm_screen.h"

namespace {

using base::operator""_cp;

constexpr double kAlmostOne = 0.999999;

// A caller, a purse and the session values before a run. Built afresh for every case, so
// screens, lines and files never carry over.
struct Track {
  fakes::Harness h;
  std::unique_ptr<game::Game> g;

  explicit Track(bool remote = true) {
    h.StartSession(door::kAnsi, remote);
    g = std::make_unique<game::Game>(*h.door);
    league::PlayerRecord p;
    league::SetText(p.name, "JOHN DOE");
    p.pulls = 3;
    p.reserved_a = 5;
    p.weight_tons = 11;
    p.reserved_b = 5;
    p.cash = 10000;
    p.motor_grade = 5;
    p.last_day = 1;
    p.runs_today = 2;
    p.pulls_left = 8;
    p.next_motor_price = 1e9;  // no upgrade advice
    league::PotRecord pot;
    league::SetText(pot.king_name, "No-One");
    pot.purse = 19000;  // the run pays this entry's fee in
    g->League().Take(p, 1, pot);
    auto& s = g->state;
    s.entry_fee = 1000;
    s.cash_sixth = 1000;
    s.tire_grip = 10;
    s.tire_tread = 100;
    s.nitro_units = 0;
    s.nitro_potential = 100;
  }

  // The run starts from the stored record, so the set-up goes to disk and the buffer is wiped.
  void Store() {
    h.files.WriteAll("PLAYERS.DAT", league::EncodePlayer(g->League().Player()));
    h.files.WriteAll("PULLPOT.DAT", league::EncodePot(g->League().Pot()));
    g->League().Take({}, 1, g->League().Pot());
  }
  league::PlayerRecord StoredPlayer() const {
    return league::DecodePlayer(h.dir.Read("PLAYERS.DAT"));
  }
  league::PotRecord StoredPot() const { return league::DecodePot(h.dir.Read("PULLPOT.DAT")); }

  // Grip 10 and 11 tons at 0.99 give a reserve of 39 + 52; grade 5 adds 60: g from 0 to 150.
  void ForceDistance(int distance) {
    h.random.values = {0.99, 0.99, (distance + 0.5) / 151.0, 0.0 /* k = 1: no stranger */};
  }
  void Run() {
    h.line().Type("x");  // ends the pause after the run
    g->RunPull();
  }
  const std::string& Sent() { return h.line().sent; }
  bool Sent(std::string_view text) { return Sent().find(text) != std::string::npos; }
  int Count(std::string_view needle) {
    int n = 0;
    for (size_t at = Sent().find(needle); at != std::string::npos; at = Sent().find(needle, at + 1))
      ++n;
    return n;
  }
};

TEST(Pull, EachDistanceBandPaysAndCounts) {
  struct Case {
    const char* name;
    int g;
    double cash, purse;
    int full_pulls, grade, king;
  };
  // The fee of 1000 is paid first (cash 9000) and goes to the purse with the run's outcome.
  constexpr Case kCases[] = {
      {"stall at 0 tips the crew", 0, 8000, 21000, 0, 5, 0},
      {"stall at 5", 5, 8000, 21000, 0, 5, 0},
      {"6 pays 35 a foot", 6, 9000 + 35 * 6, 21000, 0, 5, 0},
      {"19 pays 35 a foot", 19, 9000 + 35 * 19, 21000, 0, 5, 0},
      {"20 pays 60 a foot", 20, 9000 + 60 * 20, 21000, 0, 5, 0},
      {"33 pays 60 a foot", 33, 9000 + 60 * 33, 21000, 0, 5, 0},
      {"34 pays 110 a foot", 34, 9000 + 110 * 34, 21000, 0, 5, 0},
      {"49 pays 110 a foot", 49, 9000 + 110 * 49, 21000, 0, 5, 0},
      // Repair 9000 / 2 + 1000, then the tip; the purse takes nothing.
      {"50 blows the motor", 50, 9000 - 5500 - 1000, 20000, 0, 4, 0},
      {"51 pays 160 a foot", 51, 9000 + 160 * 51, 21000, 0, 5, 0},
      {"63 is no full pull", 63, 9000 + 160 * 63, 21000, 0, 5, 0},
      {"64 wins the purse", 64, 9000 + 20000 + 5000, 50000, 1, 5, 1},
      {"150 wins the purse", 150, 9000 + 20000 + 5000, 50000, 1, 5, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Track t;
    t.Store();
    t.ForceDistance(c.g);
    t.Run();
    for (const league::PlayerRecord& p : {t.g->League().Player(), t.StoredPlayer()}) {
      EXPECT_DOUBLE_EQ(p.cash, c.cash);
      EXPECT_EQ(p.pulls, 4);
      EXPECT_EQ(p.full_pulls, c.full_pulls);
      EXPECT_EQ(p.motor_grade, c.grade);
      EXPECT_EQ(p.runs_today, 3);
      EXPECT_EQ(p.pulls_left, 7);
      EXPECT_EQ(p.last_day, 22);
    }
    EXPECT_DOUBLE_EQ(t.StoredPot().purse, c.purse);
    EXPECT_EQ(t.g->state.caller_is_king, c.king);
    EXPECT_EQ(t.g->state.motor_torque, 60);
    EXPECT_EQ(t.g->state.tire_tread, 90);
    EXPECT_EQ(t.g->state.nitro_potential, 90);
    EXPECT_EQ(t.g->state.tire_grip, 9);
    EXPECT_EQ(t.Sent("You STALLED!"), c.g <= 5 || c.g == 50);
    if (c.king) {
      const league::PotRecord pot = t.StoredPot();
      EXPECT_EQ(league::Text(pot.king_name), league::Text(t.g->League().Player().name));
      EXPECT_EQ(pot.king_pulls, 4);
      EXPECT_EQ(pot.king_full_pulls, 1);
      EXPECT_EQ(pot.king_reserved_a, 5);
      EXPECT_EQ(pot.king_weight_tons, 11);
      EXPECT_DOUBLE_EQ(pot.king_cash, c.cash);
      EXPECT_EQ(pot.king_motor_grade, 5);
      EXPECT_EQ(pot.king_day, 22);
      EXPECT_EQ(pot.king_month, 12);
      EXPECT_EQ(t.g->League().Player().last_month, 12);
      EXPECT_EQ(t.g->League().Player().last_year, 2026);
    }
  }
}

TEST(Pull, TheTenthRunOfTheDayStillGoes) {
  Track t;
  t.g->League().Change([&](league::PlayerRecord& r) { r.runs_today = 9; });
  t.Store();
  t.ForceDistance(10);
  t.Run();
  EXPECT_EQ(t.g->state.runs_used_up, 0);
  EXPECT_EQ(t.StoredPlayer().pulls, 4);
  EXPECT_EQ(t.StoredPlayer().runs_today, 10);
  EXPECT_EQ(t.StoredPlayer().pulls_left, 0);
}

TEST(Pull, AdviceBeforeTheOutcome) {
  static constexpr const char* kNitro = "NITRAX/NITRO Kickin' in";
  static constexpr const char* kGreat = "GREAT RUN!  ";
  struct Case {
    int g, nitro_potential;
    const char* advice;
  };
  // Judged on the distance before the clamp.
  constexpr Case kCases[] = {{63, 7, kNitro}, {62, 7, nullptr}, {63, 6, nullptr}, {50, 3, kGreat},
                             {80, 3, kGreat}, {81, 3, nullptr}, {49, 0, nullptr}, {120, 9, kNitro}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.g);
    Track t;
    t.Store();
    t.g->state.nitro_potential = c.nitro_potential;
    t.ForceDistance(c.g);
    t.Run();
    EXPECT_EQ(t.Sent(kNitro), c.advice == kNitro);
    EXPECT_EQ(t.Sent(kGreat), c.advice == kGreat);
    EXPECT_EQ(t.h.Row(9), std::string(80, ' ')) << "the advice is cleared after the run";
  }
}

TEST(Pull, MotorUpgradeAdvice) {
  struct Case {
    const char* name;
    int grade, g;
    double nextPrice;
    bool shown;
  };
  // 1 + 1 of reserve: with grade 1 the run reaches 23 at most and the advice needs g > 14.
  constexpr Case kCases[] = {
      {"a near-best run with money for a motor", 1, 15, 5000, true},
      {"not near the best", 1, 14, 5000, false},
      {"not enough money", 1, 15, 9000, false},
      {"already at the top grade", 5, 55, 5000, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Track t;
    t.g->League().Change(
        [&](league::PlayerRecord& r) { r.motor_grade = static_cast<int16_t>(c.grade); });
    t.g->League().Change([&](league::PlayerRecord& r) { r.weight_tons = 5; });
    t.g->League().Change([&](league::PlayerRecord& r) { r.next_motor_price = c.nextPrice; });
    t.Store();
    const int total = 2 + (c.grade == 1 ? 22 : 60);
    t.h.random.values = {0, 0, (c.g + 0.5) / total, 0.0};
    t.Run();
    EXPECT_EQ(t.Sent("Shouldn't ya think about a MOTOR UPGRADE?"), c.shown);
  }
}

TEST(Pull, BlownMotorTexts) {
  Track t;
  t.Store();
  t.ForceDistance(50);
  t.Run();
  EXPECT_TRUE(t.Sent("You have just BLOWN yer RIGS Motor!  It COST you"));
  EXPECT_TRUE(t.Sent(" $5500"));
  EXPECT_TRUE(t.Sent("You tip the TOWING Crew"));
  EXPECT_TRUE(t.Sent(" $1000"));
  EXPECT_EQ(t.h.Row(7).substr(15, 8), " 2500.00");
  EXPECT_EQ(t.h.Row(4).substr(15, 2), " 4");
}

TEST(Pull, BlownMotorNeverGoesBelowGradeOne) {
  Track t;
  t.g->League().Change([&](league::PlayerRecord& r) { r.motor_grade = 1; });
  t.Store();
  // Grade 1: torque 22 and a reserve of 91 make 113 feet at most.
  t.h.random.values = {0.99, 0.99, 50.5 / 113, 0.0};
  t.Run();
  EXPECT_EQ(t.StoredPlayer().motor_grade, 1);
  EXPECT_DOUBLE_EQ(t.StoredPlayer().cash, 9000 - (4500 + 1000) - 1000);
}

TEST(Pull, CashNeverStaysBelowZero) {
  Track t;
  t.g->League().Change([&](league::PlayerRecord& r) {
    r.cash = 1500;
  });  // 500 after the fee, then a stall tips 1000
  t.Store();
  t.ForceDistance(2);
  t.Run();
  EXPECT_DOUBLE_EQ(t.g->League().Player().cash, 0);
  EXPECT_DOUBLE_EQ(t.StoredPlayer().cash, 0);
  EXPECT_EQ(t.g->state.is_broke, 1);
}

TEST(Pull, GaugeEndsAtTheClampedDistance) {
  struct Case {
    int g, barEnd;
  };
  constexpr Case kCases[] = {{0, 0}, {13, 13}, {14, 14}, {40, 40}, {63, 64}, {64, 65}, {120, 65}};
  const char bar = "▀"_cp[0];
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.g);
    Track t;
    t.Store();
    t.ForceDistance(c.g);
    t.Run();
    const std::string row = t.h.Row(21);
    const bool drawn = c.barEnd >= 14;
    EXPECT_EQ(row.substr(4, 6) == "TORQUE", drawn);
    EXPECT_EQ(t.Count("TORQUE"), drawn ? c.barEnd - 13 : 0);
    for (int col = 14; col <= c.barEnd; ++col) EXPECT_EQ(row[col - 1], bar) << col;
    EXPECT_NE(row[std::max(c.barEnd, 13)], bar);
  }
}

TEST(Pull, OneFrameEveryThreeFeet) {
  // Each frame draws the tractor's body once; the tractor at rest has colour codes inside it.
  const std::string body(std::string_view("░▒▓█--██████"_cp));
  struct Case {
    int g, frames;
  };
  constexpr Case kCases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {7, 3}, {63, 21}, {64, 22}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.g);
    Track t;
    t.Store();
    t.ForceDistance(c.g);
    t.Run();
    EXPECT_EQ(t.Count(body), c.frames);
  }
}

TEST(Pull, CallerSeesTheLastFrameBeforeThePause) {
  Track t;
  t.Store();
  t.ForceDistance(7);  // frames at 1, 4 and 7
  t.Run();
  const std::string& sent = t.Sent();
  const size_t paused = sent.find("<Paused>");
  ASSERT_NE(paused, std::string::npos);
  fakes::VtermScreen screen;
  screen.Feed(std::string_view(sent).substr(0, paused));
  EXPECT_EQ(screen.Text(13, 1, 19), "             ▄▄▄  ┬");
  EXPECT_EQ(screen.Text(14, 1, 22), "         ░▒▓█--██████>");
  EXPECT_EQ(screen.Text(15, 1, 19), "             ▀▀▀  ┴");
  EXPECT_EQ(screen.Cell(14, 10).fg, 3);
  EXPECT_EQ(screen.Cell(14, 10).bg, 6);
  EXPECT_EQ(screen.Cell(14, 22).fg, 15);

  // Then the track is put back at rest.
  screen.Feed(std::string_view(sent).substr(paused));
  EXPECT_EQ(screen.Text(14, 1, 16), "░▒▓█--█████> _ _");
  EXPECT_EQ(screen.Text(14, 78, 1), "║");
  EXPECT_EQ(screen.Text(23, 35, 8), "        ");
}

TEST(Pull, TorqueReserve) {
  // Grade 1 (torque 22) and a distance draw just under 1 make g = t + 21, which the
  // 60-a-foot band turns into cash: 9000 + 60 * g.
  struct Case {
    const char* name;
    int nitro_units, nitro_potential, grip, weight;
    double gripDraw, weightDraw;
    int g;
  };
  constexpr Case kCases[] = {
      {"no nitro units: the potential adds nothing", 0, 100, 10, 5, 0, 0, 23},
      {"nitro 10 % adds 10/3 rounded down", 1, 10, 10, 5, 0, 0, 26},
      {"nitro 5 % adds 5/3 rounded up", 1, 5, 10, 5, 0, 0, 25},
      {"grip 0 adds exactly 1", 0, 0, 0, 5, 0.99, 0, 23},
      {"grip 1 adds exactly 1", 0, 0, 1, 5, 0.99, 0, 23},
      {"grip 4 adds up to 4", 0, 0, 4, 5, 0.99, 0, 26},
      {"grip 5 draws from 39", 0, 0, 5, 5, 0.2, 0, 30},
      {"grip -3 can take 2 away", 0, 0, -3, 5, 0.99, 0, 20},
      {"grip -3 adds at most 1", 0, 0, -3, 5, 0, 0, 23},
      {"5 tons add up to 5", 0, 0, 10, 5, 0, 0.99, 27},
      {"10 tons draw from 10", 0, 0, 10, 10, 0, 0.2, 25},
      {"11 tons draw from 52", 0, 0, 10, 11, 0, 0.2, 33},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Track t;
    t.g->League().Change([&](league::PlayerRecord& r) { r.motor_grade = 1; });
    t.g->League().Change(
        [&](league::PlayerRecord& r) { r.weight_tons = static_cast<int16_t>(c.weight); });
    t.Store();
    t.g->state.nitro_units = c.nitro_units;
    t.g->state.nitro_potential = c.nitro_potential;
    t.g->state.tire_grip = c.grip;
    t.h.random.values = {c.gripDraw, c.weightDraw, kAlmostOne, 0.0};
    t.Run();
    EXPECT_EQ(t.g->state.motor_torque, 22);
    EXPECT_DOUBLE_EQ(t.g->League().Player().cash, 9000 + 60.0 * c.g);
  }
}

TEST(Pull, MotorTorqueByGrade) {
  struct Case {
    int grade, torque;
  };
  // Grade 0 is not in the table: the last run's torque stays.
  constexpr Case kCases[] = {{1, 22}, {2, 33}, {3, 44}, {4, 55}, {5, 60}, {0, 47}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.grade);
    Track t;
    t.g->League().Change(
        [&](league::PlayerRecord& r) { r.motor_grade = static_cast<int16_t>(c.grade); });
    t.Store();
    t.g->state.motor_torque = 47;
    t.ForceDistance(10);
    t.Run();
    EXPECT_EQ(t.g->state.motor_torque, c.torque);
  }
}

TEST(Pull, WearStopsAtZeroExceptForGrip) {
  Track t;
  t.Store();
  t.g->state.tire_tread = 5;
  t.g->state.nitro_potential = 0;
  t.g->state.nitro_units = 3;
  t.g->state.tire_grip = 0;
  t.h.random.values = {0, 0, 0.5, 0.0};
  t.Run();
  EXPECT_EQ(t.g->state.tire_tread, 0);
  EXPECT_EQ(t.g->state.nitro_potential, 0);
  EXPECT_EQ(t.g->state.tire_grip, -1);
  EXPECT_EQ(t.g->state.nitro_units, 3);
  // Under 50 % tread the crew says so before the run.
  EXPECT_TRUE(t.Sent("Ought to think 'bout some NEW TREADS"));
}

TEST(Pull, RefusedRunStillMeetsTheStrangerAndSaves) {
  struct Case {
    const char* name;
    double cash;
    int runs_today, broke, usedUp;
  };
  constexpr Case kCases[] = {
      {"no money", 0, 2, 1, 0},
      {"runs used up", 5000, 10, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Track t;
    t.g->League().Change([&](league::PlayerRecord& r) { r.cash = c.cash; });
    t.g->League().Change(
        [&](league::PlayerRecord& r) { r.runs_today = static_cast<int16_t>(c.runs_today); });
    t.Store();
    t.h.random.values = {0.25 /* k = 3: the stranger */};
    t.h.line().Type("n");  // decline him
    t.g->RunPull();
    EXPECT_EQ(t.g->state.is_broke, c.broke);
    EXPECT_EQ(t.g->state.runs_used_up, c.usedUp);
    EXPECT_EQ(t.g->state.deals_offered, 1);
    const league::PlayerRecord p = t.StoredPlayer();
    EXPECT_DOUBLE_EQ(p.cash, c.cash);
    EXPECT_EQ(p.pulls, 3);
    EXPECT_EQ(p.runs_today, c.runs_today + 1);
    EXPECT_EQ(p.last_day, 22);
    EXPECT_DOUBLE_EQ(t.StoredPot().purse, 19000) << "a refused run pays the purse nothing";
    EXPECT_TRUE(t.Sent("..a man walks up to you in the pit area"));
    EXPECT_FALSE(t.Sent("<Paused>"));
    EXPECT_EQ(t.g->state.tire_tread, 100) << "no wear without a run";
  }
}

TEST(Pull, WhenTheStrangerComes) {
  struct Case {
    const char* name;
    double draw, cash;
    int pulls_left_after, offered_before, offered_after;
  };
  constexpr Case kCases[] = {
      {"k = 3 always", 0.2, 5e6, 7, 0, 1},
      {"k = 9 while under a million", 0.8, 999999, 7, 0, 1},
      {"k = 9 not for a millionaire", 0.8, 1e6, 7, 0, 0},
      {"k = 1 no stranger", 0.0, 5000, 7, 0, 0},
      {"4 runs left, first of the session", 0.0, 5000, 4, 0, 1},
      {"4 runs left, already met", 0.0, 5000, 4, 1, 1},
      {"k = 3 and 4 runs left: only once", 0.2, 5000, 4, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Track t;
    t.g->League().Change([&](league::PlayerRecord& r) { r.cash = c.cash; });
    t.g->League().Change([&](league::PlayerRecord& r) {
      r.runs_today = static_cast<int16_t>(9 - c.pulls_left_after);
    });
    t.Store();
    t.g->state.is_broke = 1;  // a refused run goes straight to the stranger's chance
    t.g->state.deals_offered = c.offered_before;
    t.h.random.values = {c.draw};
    t.h.line().Type("nnn");
    t.g->RunPull();
    EXPECT_EQ(t.g->state.deals_offered, c.offered_after);
    EXPECT_EQ(t.Count("..a man walks up to you"), c.offered_after - c.offered_before);
  }
}

TEST(Pull, AuthorsRunsAreNotCounted) {
  Track t;
  t.h.door->info.UserName = "silver marmot";
  t.g->League().Change([&](league::PlayerRecord& r) { league::SetText(r.name, "silver marmot"); });
  t.Store();
  t.ForceDistance(10);
  t.Run();
  const league::PlayerRecord p = t.StoredPlayer();
  EXPECT_EQ(p.runs_today, 2);
  EXPECT_EQ(p.pulls_left, 8);
  EXPECT_EQ(p.pulls, 4);
}

TEST(Pull, LocalSessionPlaysOnTheConsole) {
  Track t(/*remote=*/false);
  t.Store();
  t.ForceDistance(64);
  t.h.console().Press("x");  // the pause
  t.g->RunPull();
  EXPECT_EQ(t.StoredPlayer().full_pulls, 1);
  EXPECT_DOUBLE_EQ(t.StoredPlayer().cash, 34000);
  EXPECT_EQ(t.h.Row(7).substr(15, 9), " 34000.00");
  EXPECT_EQ(t.h.Row(5).substr(15, 2), " 1");
  EXPECT_TRUE(t.h.console().keys.empty());
}

TEST(Pull, EveryRunIsReseeded) {
  Track t;
  t.Store();
  t.ForceDistance(10);
  t.Run();
  EXPECT_EQ(t.h.random.reseeds, 1);
  t.ForceDistance(10);
  t.Run();
  EXPECT_EQ(t.h.random.reseeds, 2);
}

}  // namespace

// ---- a whole session of the real door, the caller on standard input and output ----

namespace {

constexpr int kWaitMs = 8000;  // generous for the sanitizer build

struct Caller : fakes::SessionRunner {
  Caller() {
    for (const char* name : fakes::kShippedArt) WriteFile(name, fakes::ShippedArt(name));
  }
  // Types key every so often until the screen shows text.
  bool PressUntil(std::string_view key, std::string_view text) {
    for (int waited = 0; waited < kWaitMs; waited += 200) {
      if (screen().Contains(text)) return true;
      Type(key);
      Pump(200);
    }
    return screen().Contains(text);
  }
};

TEST(PullSession, EnterThePullShopAndQuit) {
  Caller c;
  c.Start();
  ASSERT_TRUE(c.PressUntil("\r", "Enter the")) << c.screen().Dump();
  c.Type("1");
  ASSERT_TRUE(c.WaitFor("Do ya wanna still go for it?", kWaitMs)) << c.screen().Dump();
  c.Type("\r");
  ASSERT_TRUE(c.WaitFor("<Paused>", kWaitMs)) << c.screen().Dump();
  c.Type("x");
  // The stranger may come by; he is turned away.
  for (int waited = 0; waited < kWaitMs && !c.screen().Contains("Enter the"); waited += 100) {
    if (c.screen().Contains("Do you go for it?")) c.Type("n");
    c.Pump(100);
  }
  ASSERT_TRUE(c.screen().Contains("Enter the")) << c.screen().Dump();

  c.Type("2");
  ASSERT_TRUE(c.WaitFor("Quit back to Competition!", kWaitMs)) << c.screen().Dump();
  // A new caller starts with all 10 nitro services.
  EXPECT_TRUE(c.screen().Contains("NITRAX-NITRO Fluid        $ Out of Stock!"))
      << c.screen().Dump();
  c.Type("q");
  ASSERT_TRUE(c.WaitFor("Enter the", kWaitMs)) << c.screen().Dump();
  c.Type("q");
  for (int waited = 0; waited < kWaitMs && c.Running(); waited += 200) {
    c.Type("\r");
    c.Pump(200);
  }
  EXPECT_EQ(c.WaitExit(kWaitMs), 0);

  const league::PlayerRecord p = league::DecodePlayer(c.ReadFile("PLAYERS.DAT"));
  EXPECT_EQ(league::Text(p.name).substr(0, 8), "JOHN DOE");
  EXPECT_EQ(p.pulls, 1);
  EXPECT_EQ(p.runs_today, 1);
  EXPECT_EQ(p.pulls_left, 9);
}

// A line dropped at any pause after a run never undoes it: the run is stored when it is
// decided, with the purse's share, so the books balance however the session ends. The purse
// gains the entry fee, and the fee again for every outcome but a blown motor; the caller's
// record paid exactly that.
TEST(Pull, AHangUpAtAnyPauseAfterTheRunKeepsIt) {
  struct Band {
    const char* name;
    int g;
    double cash, purse;  // as stored once the run is decided
  };
  constexpr Band kBands[] = {
      {"a stall", 3, 8000, 21000},
      {"a paying run", 40, 9000 + 110 * 40, 21000},
      {"a blown motor", 50, 9000 - 5500 - 1000, 20000},
      {"a full pull", 70, 9000 + 20000 + 5000, 50000},
  };
  enum class At { kGauge, kPaused, kDealQuestion, kDealSummary };
  struct Pause {
    const char* name;
    At at;
  };
  constexpr Pause kPauses[] = {{"while the gauge draws", At::kGauge},
                               {"at <Paused>", At::kPaused},
                               {"at the stranger's question", At::kDealQuestion},
                               {"at the stranger's summary", At::kDealSummary}};
  for (const Band& b : kBands) {
    for (const Pause& p : kPauses) {
      SCOPED_TRACE(std::string(b.name) + ", " + p.name);
      Track t;
      t.Store();
      t.ForceDistance(b.g);
      const bool deal = p.at == At::kDealQuestion || p.at == At::kDealSummary;
      // k = 3 brings the stranger; then his story (pick 2, a gain of 0.5 of the start).
      if (deal) t.h.random.values.back() = 0.25;
      if (p.at == At::kDealSummary) {
        t.h.random.values.push_back(0.3);
        t.h.random.values.push_back(0.5);
      }
      if (p.at == At::kGauge) t.h.line().carrierLost = true;
      if (p.at == At::kDealQuestion) t.h.line().Type("x");   // past <Paused>
      if (p.at == At::kDealSummary) t.h.line().Type("xyy");  // and pays him
      // The caller is gone at the first wait for his key.
      t.h.clock.After(1, [&] { t.h.line().carrierLost = true; });
      EXPECT_EQ(t.h.EndReasonOf([&] { t.g->RunPull(); }), door::EndReason::CarrierLost);
      const league::PlayerRecord stored = t.StoredPlayer();
      EXPECT_EQ(stored.runs_today, 3) << "the run is counted";
      EXPECT_EQ(stored.pulls, 4);
      EXPECT_DOUBLE_EQ(t.StoredPot().purse, b.purse);
      if (p.at == At::kDealSummary) {
        // The deal is stored as it is paid: what the caller has on screen is on disk.
        EXPECT_DOUBLE_EQ(stored.cash, t.g->League().Player().cash);
        EXPECT_NE(stored.cash, b.cash);
      } else {
        EXPECT_DOUBLE_EQ(stored.cash, b.cash);
      }
    }
  }
}

// A purchase at the pit stop is stored when it is paid: a hang-up in the message after it
// keeps both the part and the bill.
TEST(Pull, APurchaseIsStoredWhenPaid) {
  Track t;
  t.Store();
  ASSERT_FALSE(t.g->ReloadPlayer());
  t.g->state.tire_price = 2500;
  t.g->state.tire_tread = 10;
  t.h.line().Type("2");  // the tires
  t.h.clock.After(1, [&] { t.h.line().carrierLost = true; });
  EXPECT_EQ(t.h.EndReasonOf([&] { t.g->PitStop(); }), door::EndReason::CarrierLost);
  EXPECT_TRUE(t.Sent("Good Tread on these bad boys!"));
  EXPECT_DOUBLE_EQ(t.StoredPlayer().cash, 10000 - 2500);
}

}  // namespace
