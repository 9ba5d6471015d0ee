/*
 * Works out one run of the contest as plain values: the functions take the record and state and
 * return what became of them, without storing anything. A run starts in StartRun and, unless
 * refused, goes on through PayEntry, DecideRun, SettleRun and EndRun, each needing the record as
 * the steps before left it. Cash may dip below zero between steps; SettleRun and EndRun bring it
 * back to 0.
 */
#include "game/pull_rules.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace game {

namespace {

constexpr double kMillion = 1000000;

// Rounds down below zero too, where a plain cast would round towards it: a grip of -3 and a draw
// of 0.5 give -1.5, floored to -2.
int Floor(double x) { return static_cast<int>(std::floor(x)); }

int16_t Add16(int16_t a, int b) { return base::Sat16(static_cast<int64_t>(a) + b); }

// The outcome table, by the clamped distance.
void PayOut(Run& run, double cash, double fee, double cash_sixth) {
  const int g = run.distance;
  run.purse_gains = {fee};
  const auto paid = [&](double perFoot) {
    run.outcome = RunOutcome::kPaid;
    // The rate applies to the whole distance, not just the feet inside the band: 33 feet pay 60 *
    // 33 = 1980, 34 feet 110 * 34 = 3740.
    run.prize = perFoot * g;
    run.purse_gains.push_back(fee);
  };
  if (g <= 5) {
    // A negative distance (grip worn far below zero) can only be a stall.
    run.outcome = RunOutcome::kStall;
    run.purse_gains.push_back(fee);
  } else if (g <= 19) {
    paid(35);
  } else if (g <= 33) {
    paid(60);
  } else if (g <= 49) {
    paid(110);
  } else if (g == 50) {
    run.outcome = RunOutcome::kBlownMotor;
    // Can exceed the cash left: 200 with a cash_sixth of 150 gives 100 + 150 = 250, and SettleRun
    // then raises the cash to 0.
    run.repair = cash / 2 + cash_sixth;
  } else if (g <= 63) {
    paid(160);
  } else {
    run.outcome = RunOutcome::kFullPull;
  }
}

}  // namespace

RunStart StartRun(league::PlayerRecord p, bool broke, int today, bool counted) {
  p.last_day = static_cast<int16_t>(today);
  if (counted) {
    p.runs_today = Add16(p.runs_today, 1);
    p.pulls_left = base::Sat16(kRunsPerDay - static_cast<int64_t>(p.runs_today));
  }
  if (p.cash <= 0) {
    p.cash = 0;
    broke = true;
  }
  // The tenth run brings the count to 10 and goes ahead; the eleventh is refused.
  return RunStart{p, broke, !broke && p.runs_today > kRunsPerDay};
}

league::PlayerRecord PayEntry(league::PlayerRecord p, double fee) {
  p.cash -= fee;
  p.pulls = Add16(p.pulls, 1);
  return p;
}

int TorqueReserve(const GameState& s, int weight_tons, platform::Random& rnd) {
  int t = 0;
  if (s.nitro_units >= 1) t = static_cast<int>(base::RoundHalfEven(t + s.nitro_potential / 3.0));
  if (s.tire_grip >= 5)
    t += Floor(rnd.Rnd() * 39) + 1;
  else
    t += Floor(rnd.Rnd() * s.tire_grip) + 1;
  if (weight_tons >= 11)
    t += Floor(rnd.Rnd() * 52) + 1;
  else
    t += Floor(rnd.Rnd() * weight_tons) + 1;
  return t;
}

int MotorTorque(int grade, int last) {
  switch (grade) {
    case 1:
      return 22;
    case 2:
      return 33;
    case 3:
      return 44;
    case 4:
      return 55;
    case 5:
      return 60;
    default:
      return last;
  }
}

Run DecideRun(const league::PlayerRecord& paid, const GameState& s, platform::Random& rnd) {
  Run run;
  run.reserve = TorqueReserve(s, paid.weight_tons, rnd);
  run.motor_torque = MotorTorque(paid.motor_grade, s.motor_torque);
  const int reach = run.reserve + run.motor_torque;
  // With a reserve of 40 and a grade 3 motor, reach is 84 and the draw 0 to 83, a full pull from
  // 64 up.
  run.drawn = Floor(rnd.Rnd() * reach);

  if (run.drawn >= 63 && s.nitro_potential >= 7)
    run.advice = RunAdvice::kNitroKicksIn;
  else if (run.drawn >= 50 && run.drawn <= 80 && s.nitro_potential <= 3)
    run.advice = RunAdvice::kBuyNitro;

  // 63 draws the bar one column further without being a full pull.
  run.distance = run.drawn >= 64 ? kFullPullDistance : run.drawn;
  run.bar_end = run.drawn == 63 ? 64 : run.distance;

  run.motor_advice = paid.cash > paid.next_motor_price && run.distance <= 63 &&
                     run.distance > reach - 10 && paid.motor_grade >= 1 && paid.motor_grade <= 4;

  PayOut(run, paid.cash, s.entry_fee, s.cash_sixth);
  return run;
}

Settled SettleRun(league::PlayerRecord p, const Run& run, double fee) {
  Settled out;
  if (run.outcome == RunOutcome::kPaid) p.cash += run.prize;
  if (run.outcome == RunOutcome::kBlownMotor) {
    p.cash -= run.repair;
    p.motor_grade = Add16(p.motor_grade, -1);
  }
  if (p.motor_grade <= 0) p.motor_grade = 1;
  if (p.cash <= 0) {
    p.cash = 0;
    out.emptied = true;
  }
  // Comes after the cash is raised to 0, so an emptied caller with a fee of 250 stands at -250
  // until EndRun.
  if (run.tipped()) p.cash -= fee;
  out.record = p;
  return out;
}

RunEnd EndRun(league::PlayerRecord p, GameState s) {
  RunEnd out;
  if (p.cash <= 0) {
    p.cash = 0;
    s.is_broke = true;
    out.emptied = true;
  }
  s.tire_tread = std::max(s.tire_tread - 10, 0);
  s.nitro_potential = std::max(s.nitro_potential - 10, 0);
  s.tire_grip -= 1;
  out.record = p;
  out.state = s;
  return out;
}

bool StrangerComes(platform::Random& rnd, double cash, int deals_offered, int pulls_left) {
  const int k = Floor(rnd.Rnd() * 10) + 1;
  if (k == 3 || (k == 9 && cash < kMillion)) return true;
  // For a counted caller, 4 pulls are left after the sixth run of the day.
  return deals_offered == 0 && pulls_left == 4;
}

}  // namespace game
