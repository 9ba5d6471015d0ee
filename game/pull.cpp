// One run of the contest as the caller sees it: torque gauge, the tractor down the track, the
// outcome. What the run comes to is decided in pull_rules.cpp.
#include <string>

#include "base/cp437.h"
#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"
#include "game/pull_rules.h"

namespace game {

namespace {

using base::operator""_cp;

std::string CashText(double cash) { return PlainMoney(cash) + ".00"; }

void ShowAdvice(door::Door& door, RunAdvice advice) {
  if (advice == RunAdvice::kNitroKicksIn)
    door.PrintAt(9, 19, " NITRAX/NITRO Kickin' in.....|Y......|R........|r.......", 10, 0);
  else if (advice == RunAdvice::kBuyNitro)
    door.PrintAt(9, 8, "GREAT RUN!  |wBut ya would've |MSCORED HIGHER|w if ya buy more |RNITRO!",
                 10, 0);
}

void DrawGauge(door::Door& door, int barEnd) {
  for (int c = 14; c <= barEnd; ++c) {
    door.PrintAt(21, 5, "TORQUE", 4, 7);
    door.PrintAt(21, c, "▀"_cp, 4, 7);
  }
}

// As fast as the line takes it: the line's speed is the animation's pace.
void DriveTractor(door::Door& door, int distance) {
  for (int x = 1; x <= distance; x += 3) {
    door.Locate(1, 1);
    door.PrintAt(12, 5, Blanks(7), 6, 6);
    door.PrintAt(13, 5, Blanks(7), 6, 6);
    door.PrintAt(13, x, "       ▄▄▄  ┬"_cp, 8, 6);
    door.PrintAt(14, x, "   ░▒▓█--██████|W>"_cp, 3, 6);
    door.PrintAt(15, x, "       ▀▀▀  ┴"_cp, 8, 6);
  }
}

// Row 9 cleared of the last words, then the crew's words on the outcome.
void ShowOutcome(door::Door& door, const Run& run) {
  door.PrintAt(9, 2, Blanks(78), 0, 0);
  if (run.motor_advice)
    door.PrintAt(9, 8, "            Shouldn't ya think about a MOTOR UPGRADE?                     ",
                 10, 0);
  if (run.outcome == RunOutcome::kStall) door.PrintAt(16, 1, "STALL!", 12, 6);
  if (run.outcome == RunOutcome::kBlownMotor)
    door.PrintAt(18, 5,
                 "You have just BLOWN yer RIGS Motor!  It COST you|G $" + TrimMoney(run.repair) +
                     "|R to FIX!   ",
                 12, 0);
}

// The caller's panel as the outcome leaves it: the cash in red when it went to nothing or a
// tip was paid.
void ShowSettled(door::Door& door, const league::PlayerRecord& player, bool emptied, bool tipped,
                 double fee) {
  if (emptied) door.PrintAt(7, 16, CashText(0), 12, 0);
  door.PrintAt(4, 16, base::PlainNum(player.pulls) + Blanks(11), 15, 0);
  if (tipped) {
    door.PrintAt(7, 16, Blanks(21), 0, 0);
    door.PrintAt(7, 16, CashText(player.cash), 12, 0);
    door.PrintAt(9, 1,
                 "You STALLED!  |YYou tip the TOWING Crew|R $" + TrimMoney(fee) +
                     "|Y Bucks!                  ",
                 12, 0);
  } else {
    door.PrintAt(5, 16, base::PlainNum(player.full_pulls) + Blanks(11), 15, 0);
    door.PrintAt(7, 16, Blanks(21), 0, 0);
    door.PrintAt(7, 16, CashText(player.cash), 15, 0);
  }
}

// The tractor taken off the track, row 9 cleared from the purse line's column, and the track
// drawn at rest.
void ClearTrack(door::Door& door, int purseColumn) {
  for (int row = 13; row <= 15; ++row) door.PrintAt(row, 1, Blanks(77), 6, 6);
  door.Locate(1, 1);
  door.PrintAt(9, purseColumn, Blanks(59), 15, 0);
  door.PrintAt(9, 1, Blanks(99), 0, 0);
  door.PrintAt(14, 13, " _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ ", 8, 6);
  door.PrintAt(15, 13, Blanks(54), 6, 6);
  door.PrintAt(14, 78, "║"_cp, 12, 0);
  door.PrintAt(16, 1, Blanks(6), 6, 6);
  door.PrintAt(23, 35, Blanks(11), 0, 0);
  door.PrintAt(13, 5, "▄▄▄   ┬"_cp, 8, 6);
  door.PrintAt(14, 5, " ██████|W>"_cp, 3, 6);
  door.PrintAt(15, 5, "▀▀▀   ┴"_cp, 8, 6);
  door.PrintAt(14, 1, "|c░▒▓█|W--|w"_cp, 6, 6);
  door.PrintAt(18, 5, Blanks(71), 0, 0);
}

}  // namespace

void Game::RunPull() {
  platform::Random& rnd = *door.Platform().random;

  ReloadPlayer();
  // A fresh seed for every run, from the system's entropy: a seed from the time of day would
  // give two nodes pressing in the same second the same runs, and a caller who reads the board's
  // clock the seconds that make a full pull.
  rnd.Reseed();
  const platform::Date today = door.Platform().clock->Today();
  // The caller's record as the league session holds it; the run changes it through the session.
  const league::PlayerRecord& player = league_.Player();
  const RunStart start = StartRun(player, state.is_broke, today.day, !IsAuthor());
  league_.Change([&](league::PlayerRecord& p) { p = start.record; });
  if (state.tire_tread < 50)
    door.PrintAt(9, 19, " Ought to think 'bout some NEW TREADS...(Tires)", 14, 4);
  state.is_broke = start.broke;
  if (start.used_up) state.runs_used_up = true;

  // A refused run takes no fee and gives the purse nothing; it still counts.
  if (start.refused())
    StoreRun({});
  else
    Race(today);

  // The stranger turns up after refused runs too.
  if (StrangerComes(rnd, player.cash, state.deals_offered, player.pulls_left)) {
    ++state.deals_offered;
    StrangersDeal();
  }

  SavePlayer();
  SavePot();
}

void Game::Race(const platform::Date& today) {
  const league::PlayerRecord& player = league_.Player();
  const double fee = state.entry_fee;
  league_.Change([&](league::PlayerRecord& p) { p = PayEntry(p, fee); });
  door.PrintAt(7, 16, Blanks(21), 0, 0);
  door.PrintAt(7, 16, CashText(player.cash), 15, 0);
  door.DrawBox(19, 2, 22, 78, "    10   20   30   40   50   60   70   80   90  100   ",
               " Engine Torque ", 1, 11, 8, 7, 4);
  door.PrintAt(20, 5, "GAUGE    ----+----+----+----|B+----+----|C+----+---|W-+---|Y-+--|R---|r--",
               1, 7);

  const Run run = DecideRun(player, state, *door.Platform().random);
  state.motor_torque = run.motor_torque;
  ShowAdvice(door, run.advice);
  DrawGauge(door, run.bar_end);
  DriveTractor(door, run.distance);
  ShowOutcome(door, run);
  // The purse as it stands on disk now, the entry fee in it, taken under the lock with the
  // title and stored with the caller's record.
  if (run.outcome == RunOutcome::kFullPull) TakePurse(today, fee);

  const Settled settled = SettleRun(player, run, fee);
  league_.Change([&](league::PlayerRecord& p) { p = settled.record; });
  ShowSettled(door, player, settled.emptied, run.tipped(), fee);

  // The run is decided: stored now, fee, outcome and wear together with the purse's gain,
  // so a line dropped at any pause after this keeps it.
  if (run.outcome != RunOutcome::kFullPull) StoreRun(run.purse_gains);

  door.PrintAt(23, 35, "<Paused>   ", 12, 0);
  door.Locate(23, 44);
  door.InputField(1, 12, 0, "", "", "Y");

  const std::string purseLine =
      " Current Pullin' Pur$e : |G$ " + TrimMoney(league_.Pot().purse) + ".00";
  state.purse_column =
      static_cast<int>(base::RoundHalfEven(43 - static_cast<double>(purseLine.size()) / 2));
  ClearTrack(door, state.purse_column);

  const RunEnd end = EndRun(player, state);
  league_.Change([&](league::PlayerRecord& p) { p = end.record; });
  if (end.emptied) door.PrintAt(7, 16, CashText(0), 12, 0);
  state = end.state;
  door.PrintAt(9, 2, Blanks(78), 0, 0);
}

}  // namespace game
