// The start of a new league.
#include "league/month.h"

#include "base/cp437.h"
#include "base/numbers.h"

namespace league {

using base::operator""_cp;

// Builds a new league's first player and purse records in memory and writes the data files in a
// fixed order, stopping at the first failure; because the player starts as a copy, a field not
// reset here carries over.
PlayerRecord NewMonthPlayer(const PlayerRecord& caller, int month, int day, int year) {
  PlayerRecord fresh = caller;
  fresh.pulls = 0;
  fresh.full_pulls = 0;
  fresh.reserved_a = 5;
  fresh.weight_tons = 5;
  fresh.reserved_b = 5;
  fresh.cash = 10000;
  fresh.motor_grade = 1;
  fresh.last_month = base::Sat16(month);
  fresh.last_day = base::Sat16(day);
  fresh.last_year = base::Sat16(year);
  fresh.runs_today = 0;
  fresh.next_motor_price = 13500;
  return fresh;
}

PotRecord NewMonthPot(int todayDay, int16_t keptKingMonth) {
  PotRecord pot;
  // EndExpiredReign compares the trimmed king name with this same text, so change both together.
  SetText(pot.king_name, "No-One! -■- New Game!"_cp);
  pot.purse = 10000;
  pot.king_weight_tons = 5;
  pot.king_motor_grade = 1;
  pot.king_day = base::Sat16(todayDay);
  // EndExpiredReign reads this: with 11 kept, a caller whose last_month is 12 ends the reign at
  // once.
  pot.king_month = keptKingMonth;
  return pot;
}

NewLeagueFailure StartNewLeague(platform::Files& files, std::string_view players,
                                const PotRecord& pot, std::string_view today) {
  // Failing here leaves the old league whole; after a later failure the new players file already
  // stands, so RolloverFiles carries on with the fresh record.
  if (!files.WriteAtomic(kPlayersFile, players)) return NewLeagueFailure::kPlayers;
  if (!files.WriteAtomic(kPotFile, EncodePot(pot))) return NewLeagueFailure::kPot;
  if (!files.WriteAtomic(kMonthFile, std::string(today) + "\r\n")) return NewLeagueFailure::kMonth;
  return NewLeagueFailure::kNone;
}

}  // namespace league
