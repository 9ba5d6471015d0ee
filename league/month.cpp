// The start of a new league.
#include "league/month.h"

#include <cstdlib>

#include "base/cp437.h"
#include "base/numbers.h"
#include "base/text.h"
#include "league/log.h"

namespace league {

using base::operator""_cp;

bool MarkerAhead(std::string_view line, int month, int year) {
  if (line.size() < 10) return false;
  for (int i : {0, 1, 6, 7, 8, 9})
    if (line[i] < '0' || line[i] > '9') return false;
  const int m = (line[0] - '0') * 10 + (line[1] - '0');
  const int y = std::stoi(std::string(line.substr(6, 4)));
  return y > year || (y == year && m > month);
}

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DayNumber(int year, int month, int day) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int64_t{era} * 146097 + doe - 719468;
}

}  // namespace

bool MarkerTooFarAhead(std::string_view line, int month, int day, int year) {
  if (!HoldsDate(line) || !MarkerAhead(line, month, year)) return false;
  const auto number = [&](std::size_t at, std::size_t n) {
    return std::stoi(std::string(line.substr(at, n)));
  };
  return DayNumber(number(6, 4), number(0, 2), number(3, 2)) - DayNumber(year, month, day) > 1;
}

std::string TodayText(const Dates& d) {
  std::string day = d.day_text.size() < 2 ? "0" + d.day_text : d.day_text;
  return d.month_text + "-" + day + "-" + d.year_text;
}

int TodayMonth(const Dates& d) { return base::Number16(d.month_text); }

int TodayDay(const Dates& d) { return base::Number16(d.day_text); }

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

void StageNewLeague(Transaction& tx, std::string_view players, const PotRecord& pot,
                    std::string_view today) {
  tx.Replace(kPlayersFile, players);
  tx.Replace(kPotFile, EncodePot(pot));
  tx.Replace(kMonthFile, std::string(today) + "\r\n");
}

MonthStart::Staged MonthStart::Stage(Transaction& tx, Ledger& ledger, const Dates& dates,
                                     std::string_view sysop, const PlayerRecord& caller,
                                     const PotRecord& purse,
                                     const std::function<void(std::string)>& note) {
  Staged out;
  RolloverShown& shown = out.shown;
  const std::string today = TodayText(dates);
  const int year = std::atoi(dates.year_text.c_str());
  const std::string placeholder = std::string(sysop) + " - $ 1.00 <Grin!>\r\n";

  // Missing markers are made; a missing leader file restarts the month.
  bool highWasNew = false;
  if (!tx.Exists(kHighFile)) {
    tx.Replace(kHighFile, placeholder);
    highWasNew = true;
  }
  if (!tx.Exists(kMonthFile)) {
    tx.Replace(kMonthFile, today + "\r\n");
    tx.Replace(kHighFile, std::string(sysop) + "$ 1.00 <Grin!>\r\n");
  }

  // A month is over when its start date lies in an earlier month or another year. A start in
  // a later month is a league another node began at the turn of the month: ours is the older
  // clock, and the new month must not be wiped again.
  auto started = tx.ReadAll(kMonthFile);
  if (!started) {
    // Unread, it tells nothing about the month: the league stays as it is.
    note("Could not read " + std::string(kMonthFile) + ": the month was not checked");
    return out;
  }
  const std::string start = StartLine(*started);
  // A damaged marker must not wipe the league: it restarts the month's date, not the game.
  if (!highWasNew && !HoldsDate(start)) {
    note(std::string(kMonthFile) + " was damaged: the month's start was set to today");
    tx.Replace(kMonthFile, today + "\r\n");
    return out;
  }
  // Nor may a marker from a clock that was later set back stop every month's start until its
  // day: the month goes on, started today.
  if (!highWasNew && MarkerTooFarAhead(start, TodayMonth(dates), TodayDay(dates), year)) {
    note(std::string(kMonthFile) + " said the month started on " + LogName(start) +
         ", after today: the month's start was set to today");
    tx.Replace(kMonthFile, today + "\r\n");
    return out;
  }
  const std::string_view l = start;
  const bool otherMonth = l.substr(0, 2) != dates.month_text;
  const bool otherYear = l.size() >= 10 && l.substr(6, 4) != dates.year_text;
  const bool over = !MarkerAhead(l, TodayMonth(dates), year) && (otherMonth || otherYear);
  // An empty marker starts nothing: there is no date in it to be over.
  if (started->empty() || !(highWasNew || over)) return out;

  // The champion is the records' leader; a league without records has the sysop's
  // placeholder, as its first leader file says.
  tx.Replace(kMonthHighFile, leader_ ? *leader_ : placeholder);
  ++shown.updating;
  shown.due = true;

  // Everybody starts again; the caller becomes the only player.
  // Dated today: a returning caller's old dates would make every load of his a new day (the
  // day's runs given back) and end any reign crowned in the new month.
  const PlayerRecord fresh = NewMonthPlayer(caller, TodayMonth(dates), TodayDay(dates), year);
  const PotRecord newPot = NewMonthPot(TodayDay(dates), purse.king_month);
  const std::string name = base::Trimmed(Text(caller.name));
  ledger.Line(tx, "rollover name=" + name);
  ledger.Line(tx, "save rec=1 cash=" + ExactNumber(fresh.cash) + " name=" + name);
  ledger.Pot(tx, "newmonth", 0, purse.purse, newPot);
  StageNewLeague(tx, EncodePlayer(fresh), newPot, today);
  out.player = fresh;
  out.pot = newPot;
  return out;
}

}  // namespace league
