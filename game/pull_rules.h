// The rules of one run of the contest: what the caller's record, the session's values and the
// run's random draws make of it. Nothing here draws or stores: the run's screen (pull.cpp) shows
// what these decide and asks the league to store it.
#pragma once

#include <vector>

#include "game/game_state.h"
#include "league/records.h"
#include "platform/random.h"

namespace game {

inline constexpr int kRunsPerDay = 10;
inline constexpr int kFullPullDistance = 65;  // every distance from 64 on is drawn as this

// The start of an entry: the day's run counted (never the built-in names'), and whether the
// run is refused.
struct RunStart {
  league::PlayerRecord record;  // the day and the count; an empty wallet set to 0
  bool broke = false;           // already, or no money now: no run
  bool used_up = false;         // past the day's runs (and not broke): no run
  bool refused() const { return broke || used_up; }
};
RunStart StartRun(league::PlayerRecord p, bool broke, int today, bool counted);

// The entry paid, once the run is not refused: the fee taken and the pull counted.
league::PlayerRecord PayEntry(league::PlayerRecord p, double fee);

// The torque reserve: the nitro's potential, then a draw for the tires' grip and one for the
// weight, each rounded into the integer sum as it is added.
int TorqueReserve(const GameState& s, int weight_tons, platform::Random& rnd);

// The torque of a motor grade; a grade the table does not know keeps the last run's.
int MotorTorque(int grade, int last);

// The crew's word on row 9 before the outcome, judged on the distance as drawn.
enum class RunAdvice { kNone, kNitroKicksIn, kBuyNitro };

enum class RunOutcome { kStall, kPaid, kBlownMotor, kFullPull };

// Everything the draws decide of one run.
struct Run {
  int reserve = 0;
  int motor_torque = 0;
  int drawn = 0;     // the distance as drawn
  int distance = 0;  // clamped: kFullPullDistance for a full pull; the animation's length
  int bar_end = 0;   // the gauge's last column (none is drawn below 14)
  RunAdvice advice = RunAdvice::kNone;
  bool motor_advice = false;  // a near-best run that a better motor would have taken further
  RunOutcome outcome = RunOutcome::kStall;
  double prize = 0;   // a paid run's pay
  double repair = 0;  // a blown motor's bill
  // The purse's gains, each added after the one before it: the entry fee whatever the run
  // brings, and the fee again for every outcome but a blown motor and a full pull. A full
  // pull's fee goes in before the caller takes the purse (the league's TakePurse).
  std::vector<double> purse_gains;
  // A stall and a blown motor end with the towing crew's tip.
  bool tipped() const {
    return outcome == RunOutcome::kStall || outcome == RunOutcome::kBlownMotor;
  }
};

// One run from the record with the entry fee paid (and the run counted), the session's values
// and three draws taken in this order: the grip's, the weight's, the distance's.
Run DecideRun(const league::PlayerRecord& paid, const GameState& s, platform::Random& rnd);

// The record once the outcome is paid or charged: a blown motor's repair and lost grade, a motor
// never below grade 1, the cash raised to 0 when it went to 0 or below (`emptied`), then a
// stall's tip to the towing crew, which may take it below 0 until the run ends. A full pull's
// winnings are the league's: pass the record with them in.
struct Settled {
  league::PlayerRecord record;
  bool emptied = false;
};
Settled SettleRun(league::PlayerRecord p, const Run& run, double fee);

// The end of a run: a debt the tip left is raised to 0 (`emptied`), which leaves the caller
// broke; the tires' tread and the nitro's potential are 10 lower, never below 0, the grip one
// lower, below 0 too (a worn-out grip takes torque away); the nitro units stay.
struct RunEnd {
  league::PlayerRecord record;
  GameState state;
  bool emptied = false;
};
RunEnd EndRun(league::PlayerRecord p, GameState s);

// The stranger's chance after every entry, run or refused: one draw, always taken. He comes at
// 1 in 10, at another 1 in 10 while the caller has under a million, and once a session when 4
// runs are left and he has not come yet.
bool StrangerComes(platform::Random& rnd, double cash, int deals_offered, int pulls_left);

}  // namespace game
