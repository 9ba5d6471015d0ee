// The rules of a run without a door: the outcome table, the torque reserve, the clamp, the
// advice, the settlement, the run's end and the stranger's chance. Every expected number is
// worked out from the rules of the contest, not from the code.
#include "game/pull_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scripted_draws.h"

namespace {

using fakes::ScriptedDraws;
using game::RunAdvice;
using game::RunOutcome;

// A tractor at the start of a run, its fee of 1000 paid out of 10000.
struct Start {
  league::PlayerRecord paid;
  game::GameState state;
  Start() {
    paid.cash = 9000;
    paid.motor_grade = 5;
    paid.weight_tons = 11;
    paid.pulls = 4;
    paid.next_motor_price = 1e9;  // no upgrade advice
    state.entry_fee = 1000;
    state.cash_sixth = 1000;
    state.tire_grip = 10;
    state.nitro_units = 0;  // the potential adds nothing to the reserve
    state.nitro_potential = 100;
  }
};

// Grip 10 at 0.99 adds 39, 11 tons at 0.99 add 52, grade 5 has 60: the distance draw makes any
// g from 0 to 150.
game::Run RunTo(const Start& s, int g) {
  ScriptedDraws draws{0.99, 0.99, (g + 0.5) / 151.0};
  return game::DecideRun(s.paid, s.state, draws);
}

TEST(PullRules, TheEntryTakesTheFeeAndCountsThePull) {
  league::PlayerRecord p;
  p.cash = 10000;
  p.pulls = 3;
  league::PlayerRecord paid = game::PayEntry(p, 1000);
  EXPECT_DOUBLE_EQ(paid.cash, 9000);
  EXPECT_EQ(paid.pulls, 4);
  p.pulls = 32767;
  EXPECT_EQ(game::PayEntry(p, 1000).pulls, 32767) << "the count saturates at 16 bits";
}

TEST(PullRules, EachRowOfTheOutcomeTable) {
  using enum RunOutcome;
  struct Case {
    const char* name;
    int g;
    RunOutcome outcome;
    int distance, barEnd;
    double prize, repair;
    std::vector<double> purse;
    double cashAfter;  // of the 9000 left once the fee is paid
    int gradeAfter;
  };
  const Case kCases[] = {
      // A stall tips the crew the fee.
      {"0 stalls", 0, kStall, 0, 0, 0, 0, {1000, 1000}, 8000, 5},
      {"5 stalls", 5, kStall, 5, 5, 0, 0, {1000, 1000}, 8000, 5},
      {"6 pays 35", 6, kPaid, 6, 6, 35 * 6, 0, {1000, 1000}, 9000 + 35 * 6, 5},
      {"19 pays 35", 19, kPaid, 19, 19, 35 * 19, 0, {1000, 1000}, 9000 + 35 * 19, 5},
      {"20 pays 60", 20, kPaid, 20, 20, 60 * 20, 0, {1000, 1000}, 9000 + 60 * 20, 5},
      {"33 pays 60", 33, kPaid, 33, 33, 60 * 33, 0, {1000, 1000}, 9000 + 60 * 33, 5},
      {"34 pays 110", 34, kPaid, 34, 34, 110 * 34, 0, {1000, 1000}, 9000 + 110 * 34, 5},
      {"49 pays 110", 49, kPaid, 49, 49, 110 * 49, 0, {1000, 1000}, 9000 + 110 * 49, 5},
      // A repair of half the 9000 plus the session's sixth, 1000, then the tip; the purse takes
      // the fee once.
      {"50 blows the motor", 50, kBlownMotor, 50, 50, 0, 5500, {1000}, 9000 - 5500 - 1000, 4},
      {"51 pays 160", 51, kPaid, 51, 51, 160 * 51, 0, {1000, 1000}, 9000 + 160 * 51, 5},
      {"63 pays, bar to 64", 63, kPaid, 63, 64, 160 * 63, 0, {1000, 1000}, 9000 + 160 * 63, 5},
      // The purse and the bonus are the league's to pay, from the purse as stored, the fee in it.
      {"64 is a full pull", 64, kFullPull, 65, 65, 0, 0, {1000}, 9000, 5},
      {"150 is a full pull", 150, kFullPull, 65, 65, 0, 0, {1000}, 9000, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Start s;
    const game::Run run = RunTo(s, c.g);
    EXPECT_EQ(run.reserve, 39 + 52);
    EXPECT_EQ(run.motor_torque, 60);
    EXPECT_EQ(run.drawn, c.g);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.distance, c.distance);
    EXPECT_EQ(run.bar_end, c.barEnd);
    EXPECT_DOUBLE_EQ(run.prize, c.prize);
    EXPECT_DOUBLE_EQ(run.repair, c.repair);
    EXPECT_EQ(run.purse_gains, c.purse);
    EXPECT_EQ(run.tipped(), c.outcome == kStall || c.outcome == kBlownMotor);

    const game::Settled settled = game::SettleRun(s.paid, run, s.state.entry_fee);
    EXPECT_DOUBLE_EQ(settled.record.cash, c.cashAfter);
    EXPECT_EQ(settled.record.motor_grade, c.gradeAfter);
    EXPECT_FALSE(settled.emptied);
    EXPECT_EQ(settled.record.pulls, 4) << "settling counts nothing";
  }
}

TEST(PullRules, ANegativeDistanceIsAStall) {
  Start s;
  s.state.tire_grip = -3;  // 0.99 of -3, floored, is -3: the grip takes 2 away
  s.paid.weight_tons = 0;  // adds exactly 1
  s.paid.motor_grade = 0;  // not in the table: the last torque, 0
  ScriptedDraws draws{0.99, 0.5, 0.5};
  const game::Run run = game::DecideRun(s.paid, s.state, draws);
  EXPECT_EQ(run.reserve, -1);
  EXPECT_EQ(run.drawn, -1);
  EXPECT_EQ(run.outcome, RunOutcome::kStall);
  EXPECT_EQ(run.purse_gains, (std::vector<double>{1000, 1000}));
}

TEST(PullRules, TorqueReserve) {
  struct Case {
    const char* name;
    int nitro_units, nitro_potential, grip, weight;
    double gripDraw, weightDraw;
    int reserve;
  };
  constexpr Case kCases[] = {
      {"no units: the potential adds nothing", 0, 100, 10, 5, 0, 0, 1 + 1},
      {"potential 10 adds 10/3, rounded to 3", 1, 10, 10, 5, 0, 0, 3 + 1 + 1},
      {"potential 5 adds 5/3, rounded to 2", 1, 5, 10, 5, 0, 0, 2 + 1 + 1},
      {"potential 100 adds 33", 1, 100, 10, 5, 0, 0, 33 + 1 + 1},
      {"grip 0 adds exactly 1", 0, 0, 0, 5, 0.99, 0, 1 + 1},
      {"grip 1 adds exactly 1", 0, 0, 1, 5, 0.99, 0, 1 + 1},
      {"grip 4 adds up to 4", 0, 0, 4, 5, 0.99, 0, 4 + 1},
      {"grip 4 adds at least 1", 0, 0, 4, 5, 0, 0, 1 + 1},
      {"grip 5 draws up to 39", 0, 0, 5, 5, 0.99, 0, 39 + 1},
      {"grip -3 can take 2 away", 0, 0, -3, 5, 0.99, 0, -2 + 1},
      {"grip -3 adds at most 1", 0, 0, -3, 5, 0, 0, 1 + 1},
      {"0 tons add exactly 1", 0, 0, 10, 0, 0, 0.99, 1 + 1},
      {"5 tons add up to 5", 0, 0, 10, 5, 0, 0.99, 1 + 5},
      {"10 tons add up to 10", 0, 0, 10, 10, 0, 0.99, 1 + 10},
      {"11 tons draw up to 52", 0, 0, 10, 11, 0, 0.99, 1 + 52},
      {"11 tons add at least 1", 0, 0, 10, 11, 0, 0, 1 + 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    game::GameState s;
    s.nitro_units = c.nitro_units;
    s.nitro_potential = c.nitro_potential;
    s.tire_grip = c.grip;
    ScriptedDraws draws{c.gripDraw, c.weightDraw};
    EXPECT_EQ(game::TorqueReserve(s, c.weight, draws), c.reserve);
  }
}

TEST(PullRules, MotorTorqueByGrade) {
  struct Case {
    int grade, torque;
  };
  // A grade the table does not know keeps the last run's torque, here 47.
  constexpr Case kCases[] = {{1, 22}, {2, 33}, {3, 44}, {4, 55},
                             {5, 60}, {0, 47}, {6, 47}, {-1, 47}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.grade);
    EXPECT_EQ(game::MotorTorque(c.grade, 47), c.torque);
  }
}

TEST(PullRules, AdviceIsJudgedOnTheDistanceAsDrawn) {
  struct Case {
    int g, nitro_potential;
    RunAdvice advice;
  };
  constexpr Case kCases[] = {
      {63, 7, RunAdvice::kNitroKicksIn},
      {62, 7, RunAdvice::kNone},
      {63, 6, RunAdvice::kNone},
      {50, 3, RunAdvice::kBuyNitro},
      {80, 3, RunAdvice::kBuyNitro},
      {81, 3, RunAdvice::kNone},
      {49, 0, RunAdvice::kNone},
      {120, 9, RunAdvice::kNitroKicksIn},
      // A full pull without the nitro for the first word still gets the second.
      {70, 3, RunAdvice::kBuyNitro},
      // Drawn as 65, but judged on 100.
      {100, 3, RunAdvice::kNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.g << " feet at " << c.nitro_potential << " %");
    Start s;
    s.state.nitro_potential = c.nitro_potential;
    EXPECT_EQ(RunTo(s, c.g).advice, c.advice);
  }
}

TEST(PullRules, MotorUpgradeAdvice) {
  struct Case {
    const char* name;
    int grade, g;
    double nextPrice;
    bool shown;
  };
  // A reserve of 1 + 1: with grade 1 the run reaches 2 + 22, and the advice needs g > 14.
  constexpr Case kCases[] = {
      {"a near-best run with money for a motor", 1, 15, 5000, true},
      {"grade 4 near its best", 4, 48, 5000, true},
      {"not near the best", 1, 14, 5000, false},
      {"the cash only equal to the price", 1, 15, 9000, false},
      {"already at the top grade", 5, 55, 5000, false},
      {"a grade not in the table", 0, 40, 5000, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start s;
    s.paid.motor_grade = static_cast<int16_t>(c.grade);
    s.paid.weight_tons = 5;
    s.paid.next_motor_price = c.nextPrice;
    s.state.motor_torque = 47;
    const int reach = 2 + game::MotorTorque(c.grade, 47);
    ScriptedDraws draws{0, 0, (c.g + 0.5) / reach};
    const game::Run run = game::DecideRun(s.paid, s.state, draws);
    ASSERT_EQ(run.drawn, c.g);
    EXPECT_EQ(run.motor_advice, c.shown);
  }
}

TEST(PullRules, StartOfAnEntry) {
  struct Case {
    const char* name;
    double cash;
    int runs_today;
    bool counted, broke;
    double cashAfter;
    int runsAfter, pullsLeftAfter;
    bool brokeAfter, usedUp;
  };
  constexpr Case kCases[] = {
      {"a run counted", 10000, 2, true, false, 10000, 3, 7, false, false},
      {"the tenth run still goes", 10000, 9, true, false, 10000, 10, 0, false, false},
      {"the eleventh is refused", 10000, 10, true, false, 10000, 11, -1, false, true},
      {"the built-in names are never counted", 10000, 10, false, false, 10000, 10, 8, false, false},
      {"no money: broke, and not used up as well", 0, 10, true, false, 0, 11, -1, true, false},
      {"debt is raised to 0", -5, 2, true, false, 0, 3, 7, true, false},
      {"broke stays broke", 100, 2, true, true, 100, 3, 7, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    league::PlayerRecord p;
    p.cash = c.cash;
    p.runs_today = static_cast<int16_t>(c.runs_today);
    p.pulls_left = 8;
    p.last_day = 1;
    const game::RunStart start = game::StartRun(p, c.broke, 22, c.counted);
    EXPECT_DOUBLE_EQ(start.record.cash, c.cashAfter);
    EXPECT_EQ(start.record.runs_today, c.runsAfter);
    EXPECT_EQ(start.record.pulls_left, c.pullsLeftAfter);
    EXPECT_EQ(start.record.last_day, 22);
    EXPECT_EQ(start.broke, c.brokeAfter);
    EXPECT_EQ(start.used_up, c.usedUp);
    EXPECT_EQ(start.refused(), c.brokeAfter || c.usedUp);
  }
}

TEST(PullRules, SettlingNeverLeavesAGradeBelowOneOrShowsDebt) {
  struct Case {
    const char* name;
    double paidCash, fee;
    int grade, g;
    double cashAfter;
    bool emptied;
    int gradeAfter;
  };
  // Grade 1 with 11 tons and grip 10 at 0.99: a reserve of 91 and a reach of 113.
  constexpr Case kCases[] = {
      {"a blown grade 1 stays grade 1", 9000, 1000, 1, 50, 9000 - (4500 + 1000) - 1000, false, 1},
      {"a grade not in the table is mended to 1", 9000, 1000, 0, 10, 9000 + 35 * 10, false, 1},
      // The fee took everything: shown as 0, then the tip takes it below (stored as 0).
      {"a stall on nothing", 0, 50, 1, 3, -50, true, 1},
      {"a blown motor on nothing", 0, 50, 1, 50, -50, true, 1},
      {"a paying run on nothing", 0, 50, 1, 10, 35 * 10, false, 1},
      {"a stall on a little", 500, 1000, 1, 3, -500, false, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start s;
    s.paid.cash = c.paidCash;
    s.paid.motor_grade = static_cast<int16_t>(c.grade);
    s.state.entry_fee = c.fee;
    s.state.motor_torque = 22;
    const int reach = 91 + game::MotorTorque(c.grade, 22);
    ScriptedDraws draws{0.99, 0.99, (c.g + 0.5) / reach};
    const game::Run run = game::DecideRun(s.paid, s.state, draws);
    ASSERT_EQ(run.drawn, c.g);
    const game::Settled settled = game::SettleRun(s.paid, run, c.fee);
    EXPECT_DOUBLE_EQ(settled.record.cash, c.cashAfter);
    EXPECT_EQ(settled.emptied, c.emptied);
    EXPECT_EQ(settled.record.motor_grade, c.gradeAfter);
  }
}

TEST(PullRules, AFullPullSettlesOnTheLeaguesWinnings) {
  Start s;
  s.paid.motor_grade = 0;  // a grade the table does not know is still mended after the win
  s.state.motor_torque = 60;
  const game::Run run = RunTo(s, 90);
  ASSERT_EQ(run.outcome, RunOutcome::kFullPull);
  league::PlayerRecord won = s.paid;
  won.cash = 9000 + 20000 + 5000;
  const game::Settled settled = game::SettleRun(won, run, 1000);
  EXPECT_DOUBLE_EQ(settled.record.cash, 34000) << "no tip on a full pull";
  EXPECT_EQ(settled.record.motor_grade, 1);
}

TEST(PullRules, TheRunEndsWornAndWithoutDebt) {
  struct Case {
    int tread, potential, grip, units;
    int treadAfter, potentialAfter, gripAfter;
  };
  constexpr Case kWear[] = {
      {100, 100, 10, 10, 90, 90, 9},
      {5, 0, 0, 3, 0, 0, -1},  // tread and nitro stop at 0, the grip goes on
      {10, 10, 1, 1, 0, 0, 0},
      {50, 70, -4, 7, 40, 60, -5},
  };
  for (const auto& c : kWear) {
    SCOPED_TRACE(c.tread);
    league::PlayerRecord p;
    p.cash = 500;
    game::GameState s;
    s.tire_tread = c.tread;
    s.nitro_potential = c.potential;
    s.tire_grip = c.grip;
    s.nitro_units = c.units;
    const game::RunEnd end = game::EndRun(p, s);
    EXPECT_EQ(end.state.tire_tread, c.treadAfter);
    EXPECT_EQ(end.state.nitro_potential, c.potentialAfter);
    EXPECT_EQ(end.state.tire_grip, c.gripAfter);
    EXPECT_EQ(end.state.nitro_units, c.units);
    EXPECT_DOUBLE_EQ(end.record.cash, 500);
    EXPECT_FALSE(end.emptied);
    EXPECT_FALSE(end.state.is_broke);
  }

  struct Debt {
    double cash, cashAfter;
    bool broke;
  };
  // The tip may have taken the cash below 0; nothing is left at 0 either.
  constexpr Debt kDebts[] = {{-50, 0, true}, {0, 0, true}, {0.5, 0.5, false}};
  for (const auto& c : kDebts) {
    SCOPED_TRACE(c.cash);
    league::PlayerRecord p;
    p.cash = c.cash;
    const game::RunEnd end = game::EndRun(p, game::GameState{});
    EXPECT_DOUBLE_EQ(end.record.cash, c.cashAfter);
    EXPECT_EQ(end.emptied, c.broke);
    EXPECT_EQ(end.state.is_broke, c.broke);
  }
}

TEST(PullRules, WhenTheStrangerComes) {
  struct Case {
    const char* name;
    double draw, cash;
    int offered, pullsLeft;
    bool comes;
  };
  // k = INT(RND * 10) + 1.
  constexpr Case kCases[] = {
      {"k = 3 always", 0.2, 5e6, 0, 7, true},
      {"k = 3 again after an offer", 0.25, 5000, 1, 7, true},
      {"k = 9 while under a million", 0.8, 999999, 0, 7, true},
      {"k = 9 not for a millionaire", 0.8, 1e6, 0, 7, false},
      {"k = 1", 0.0, 5000, 0, 7, false},
      {"k = 10", 0.95, 5000, 0, 7, false},
      {"4 runs left, none offered yet", 0.0, 5000, 0, 4, true},
      {"4 runs left, one offered already", 0.0, 5000, 1, 4, false},
      {"5 runs left", 0.0, 5000, 0, 5, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedDraws draws{c.draw};  // one draw, whatever decides
    EXPECT_EQ(game::StrangerComes(draws, c.cash, c.offered, c.pullsLeft), c.comes);
  }
}

}  // namespace
