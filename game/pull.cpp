// One run of the contest: torque gauge, the tractor down the track, the outcome.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

namespace {

using base::operator""_cp;

constexpr int kCompleted = 6;  // outcomes below this are stalls (a blown motor counts as one)

std::string CashText(double cash) { return PlainMoney(cash) + ".00"; }

int Floor(double x) { return static_cast<int>(std::floor(x)); }

int16_t Add16(int16_t a, int b) { return base::Sat16(static_cast<int64_t>(a) + b); }

}  // namespace

void Game::RunPull() {
  platform::Random& rnd = *door.Platform().random;
  platform::Clock& clock = *door.Platform().clock;

  ReloadPlayer();
  // A fresh seed for every run, from the system's entropy: a seed from the time of day would
  // give two nodes pressing in the same second the same runs, and a caller who reads the board's
  // clock the seconds that make a full pull.
  rnd.Reseed();
  const platform::Date today = clock.Today();
  // The caller's record as the league session holds it; the run changes it through the session.
  const league::PlayerRecord& player = league_.Player();
  const auto change = [this](const std::function<void(league::PlayerRecord&)>& edit) {
    league_.Change(edit);
  };
  const bool counted = !IsAuthor();
  change([&](league::PlayerRecord& p) {
    p.last_day = static_cast<int16_t>(today.day);
    if (counted) {
      p.runs_today = Add16(p.runs_today, 1);
      p.pulls_left = base::Sat16(10 - static_cast<int64_t>(p.runs_today));
    }
  });
  if (state.tire_tread < 50)
    door.PrintAt(9, 19, " Ought to think 'bout some NEW TREADS...(Tires)", 14, 4);
  if (player.cash <= 0) {
    change([](league::PlayerRecord& p) { p.cash = 0; });
    state.is_broke = 1;
  }

  bool refused = state.is_broke == 1;
  if (!refused && player.runs_today > 10) {
    state.runs_used_up = 1;
    refused = true;
  }
  // A refused run takes no fee and gives the purse nothing; it still counts.
  if (refused) StoreRun({});

  if (!refused) {
    const double fee = state.entry_fee;
    change([&](league::PlayerRecord& p) { p.cash -= fee; });
    door.PrintAt(7, 16, Blanks(21), 0, 0);
    door.PrintAt(7, 16, CashText(player.cash), 15, 0);
    door.DrawBox(19, 2, 22, 78, "    10   20   30   40   50   60   70   80   90  100   ",
                 " Engine Torque ", 1, 11, 8, 7, 4);
    door.PrintAt(20, 5, "GAUGE    ----+----+----+----|B+----+----|C+----+---|W-+---|Y-+--|R---|r--",
                 1, 7);
    change([](league::PlayerRecord& p) { p.pulls = Add16(p.pulls, 1); });

    // Torque reserve; every term is rounded into the integer sum as it is added.
    int t = 0;
    if (state.nitro_units >= 1)
      t = static_cast<int>(base::RoundHalfEven(t + state.nitro_potential / 3.0));
    if (state.tire_grip >= 5)
      t += Floor(rnd.Rnd() * 39) + 1;
    else
      t += Floor(rnd.Rnd() * state.tire_grip) + 1;  // a worn-out grip can take torque away
    if (player.weight_tons >= 11)
      t += Floor(rnd.Rnd() * 52) + 1;
    else
      t += Floor(rnd.Rnd() * player.weight_tons) + 1;

    switch (player.motor_grade) {
      case 1:
        state.motor_torque = 22;
        break;
      case 2:
        state.motor_torque = 33;
        break;
      case 3:
        state.motor_torque = 44;
        break;
      case 4:
        state.motor_torque = 55;
        break;
      case 5:
        state.motor_torque = 60;
        break;
      default:
        break;  // an unknown grade keeps the last run's torque
    }

    int g = Floor(rnd.Rnd() * (t + state.motor_torque));

    if (g >= 63 && state.nitro_potential >= 7)
      door.PrintAt(9, 19, " NITRAX/NITRO Kickin' in.....|Y......|R........|r.......", 10, 0);
    else if (g >= 50 && g <= 80 && state.nitro_potential <= 3)
      door.PrintAt(9, 8, "GREAT RUN!  |wBut ya would've |MSCORED HIGHER|w if ya buy more |RNITRO!",
                   10, 0);

    int barEnd = g;
    if (g >= 64) {
      g = 65;
      barEnd = 65;
    } else if (g == 63) {
      barEnd = 64;
    }

    for (int c = 14; c <= barEnd; ++c) {
      door.PrintAt(21, 5, "TORQUE", 4, 7);
      door.PrintAt(21, c, "▀"_cp, 4, 7);
    }

    // As fast as the line takes it: the line's speed is the animation's pace.
    for (int x = 1; x <= g; x += 3) {
      door.Locate(1, 1);
      door.PrintAt(12, 5, Blanks(7), 6, 6);
      door.PrintAt(13, 5, Blanks(7), 6, 6);
      door.PrintAt(13, x, "       ▄▄▄  ┬"_cp, 8, 6);
      door.PrintAt(14, x, "   ░▒▓█--██████|W>"_cp, 3, 6);
      door.PrintAt(15, x, "       ▀▀▀  ┴"_cp, 8, 6);
    }

    door.PrintAt(9, 2, Blanks(78), 0, 0);

    if (player.cash > player.next_motor_price && g <= 63 && g > t + state.motor_torque - 10 &&
        player.motor_grade >= 1 && player.motor_grade <= 4)
      door.PrintAt(9, 8,
                   "            Shouldn't ya think about a MOTOR UPGRADE?                     ", 10,
                   0);

    int outcome = kCompleted;
    // The purse takes the entry fee whatever the run brings, and the fee again for every
    // outcome but a blown motor: two amounts, added one after the other.
    std::vector<double> purseGains = {fee};
    const auto paid = [&](double prize) {
      change([&](league::PlayerRecord& p) { p.cash += prize; });
    };
    bool fullPull = false;
    if (g <= 5) {
      // A negative distance (grip worn far below zero) can only be a stall.
      outcome = 0;
      purseGains.push_back(fee);
      door.PrintAt(16, 1, "STALL!", 12, 6);
    } else if (g <= 19) {
      paid(35.0 * g);
      purseGains.push_back(fee);
    } else if (g <= 33) {
      paid(60.0 * g);
      purseGains.push_back(fee);
    } else if (g <= 49) {
      paid(110.0 * g);
      purseGains.push_back(fee);
    } else if (g == 50) {
      outcome = 1;
      const double repair = player.cash / 2 + state.cash_sixth;
      door.PrintAt(18, 5,
                   "You have just BLOWN yer RIGS Motor!  It COST you|G $" + TrimMoney(repair) +
                       "|R to FIX!   ",
                   12, 0);
      change([&](league::PlayerRecord& p) {
        p.cash -= repair;
        p.motor_grade = Add16(p.motor_grade, -1);
      });
    } else if (g <= 63) {
      paid(160.0 * g);
      purseGains.push_back(fee);
    } else {
      // The purse as it stands on disk now, the entry fee in it, taken under the lock with the
      // title and stored with the caller's record.
      fullPull = true;
      TakePurse(today, fee);
    }

    if (player.motor_grade <= 0) change([](league::PlayerRecord& p) { p.motor_grade = 1; });
    if (player.cash <= 0) {
      change([](league::PlayerRecord& p) { p.cash = 0; });
      door.PrintAt(7, 16, CashText(player.cash), 12, 0);
    }

    if (outcome < kCompleted) {
      // The towing crew's tip may take the cash below 0 for now.
      change([&](league::PlayerRecord& p) { p.cash -= fee; });
      door.PrintAt(4, 16, base::PlainNum(player.pulls) + Blanks(11), 15, 0);
      door.PrintAt(7, 16, Blanks(21), 0, 0);
      door.PrintAt(7, 16, CashText(player.cash), 12, 0);
      door.PrintAt(9, 1,
                   "You STALLED!  |YYou tip the TOWING Crew|R $" + TrimMoney(fee) +
                       "|Y Bucks!                  ",
                   12, 0);
    } else {
      door.PrintAt(4, 16, base::PlainNum(player.pulls) + Blanks(11), 15, 0);
      door.PrintAt(5, 16, base::PlainNum(player.full_pulls) + Blanks(11), 15, 0);
      door.PrintAt(7, 16, Blanks(21), 0, 0);
      door.PrintAt(7, 16, CashText(player.cash), 15, 0);
    }

    // The run is decided: stored now, fee, outcome and wear together with the purse's gain,
    // so a line dropped at any pause after this keeps it.
    if (!fullPull) StoreRun(purseGains);

    door.PrintAt(23, 35, "<Paused>   ", 12, 0);
    door.Locate(23, 44);
    door.InputField(1, 12, 0, "", "", "Y");

    for (int row = 13; row <= 15; ++row) door.PrintAt(row, 1, Blanks(77), 6, 6);

    const std::string purseLine =
        " Current Pullin' Pur$e : |G$ " + TrimMoney(league_.Pot().purse) + ".00";
    state.purse_column =
        static_cast<int>(base::RoundHalfEven(43 - static_cast<double>(purseLine.size()) / 2));
    door.Locate(1, 1);
    door.PrintAt(9, state.purse_column, Blanks(59), 15, 0);
    door.PrintAt(9, 1, Blanks(99), 0, 0);

    // The track at rest.
    door.PrintAt(14, 13, " _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ ", 8,
                 6);
    door.PrintAt(15, 13, Blanks(54), 6, 6);
    door.PrintAt(14, 78, "║"_cp, 12, 0);
    door.PrintAt(16, 1, Blanks(6), 6, 6);
    door.PrintAt(23, 35, Blanks(11), 0, 0);
    door.PrintAt(13, 5, "▄▄▄   ┬"_cp, 8, 6);
    door.PrintAt(14, 5, " ██████|W>"_cp, 3, 6);
    door.PrintAt(15, 5, "▀▀▀   ┴"_cp, 8, 6);
    door.PrintAt(14, 1, "|c░▒▓█|W--|w"_cp, 6, 6);
    door.PrintAt(18, 5, Blanks(71), 0, 0);

    // Wear.
    if (player.cash <= 0) {
      change([](league::PlayerRecord& p) { p.cash = 0; });
      door.PrintAt(7, 16, CashText(player.cash), 12, 0);
      state.is_broke = 1;
    }
    state.tire_tread = std::max(state.tire_tread - 10, 0);
    state.nitro_potential = std::max(state.nitro_potential - 10, 0);
    state.tire_grip -= 1;
    door.PrintAt(9, 2, Blanks(78), 0, 0);
  }

  // The stranger turns up after refused runs too.
  const int k = Floor(rnd.Rnd() * 10) + 1;
  if (k == 3 || (k == 9 && player.cash < 1000000)) {
    ++state.deals_offered;
    StrangersDeal();
  }
  if (state.deals_offered == 0 && player.pulls_left == 4) {
    ++state.deals_offered;
    StrangersDeal();
  }

  SavePlayer();
  SavePot();
}

}  // namespace game
