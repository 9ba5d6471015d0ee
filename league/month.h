// The start of a new league: the month's end, and the sysop's reset. The date values a session
// keeps, and the month's start as one change of every file it touches.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "league/journal.h"
#include "league/ledger.h"
#include "league/records.h"
#include "platform/files.h"

namespace league {

// The session's date values, as the game shows them.
struct Dates {
  std::string month_text, day_text, year_text;  // "12", "22", "2026"; the day without a 0
  // The dates a new record takes: today's, or a returning caller's until the month's start.
  int month_number = 0, day_number = 0, year_number = 0;
};

// "mm-dd-yyyy" of the date values, and today's month and day as numbers.
std::string TodayText(const Dates& d);
int TodayMonth(const Dates& d);
int TodayDay(const Dates& d);
// True when a "mm-dd-yyyy" line names a month later than month/year: a league begun by a node
// whose clock has passed the month's end before ours.
bool MarkerAhead(std::string_view line, int month, int year);
// True when a "mm-dd-yyyy" line names a later month than today's and a day more than one day
// after today: no node's month start explains it (a clock that runs a little ahead starts the
// next month at most a day early), a clock set back after it was written does. Such a marker
// would keep every month from starting until its day comes.
bool MarkerTooFarAhead(std::string_view line, int month, int day, int year);

// The caller's record as a new month starts it: name, spare text, last_played and pulls_left
// kept; the dates given (today's: the record belongs to the new month); everything else as for
// a new tractor.
PlayerRecord NewMonthPlayer(const PlayerRecord& caller, int month, int day, int year);
// The purse of a new month: nobody is king, 10000 to win, king_month kept from the old purse.
PotRecord NewMonthPot(int todayDay, int16_t keptKingMonth);

// Stages a new league in tx: PLAYERS.DAT replaced by `players` (whole records; empty for a
// league without players), PULLPOT.DAT, and NUMONTH.DAT marked as started on `today`
// ("mm-dd-yyyy"). Each file is replaced whole; the transaction lands all three or none.
void StageNewLeague(Transaction& tx, std::string_view players, const PotRecord& pot,
                    std::string_view today);

// What the month's start shows the caller, decided under the data lock and shown after it.
struct RolloverShown {
  int updating = 0;  // "Updating NEW MONTH..." lines
  bool due = false;
  bool rewritten = false;          // the new player file was written
  std::optional<NotStored> fault;  // due, and not stored: the old month stands
};

// The month's start, decided once: last month's champion is the leader of the records as the
// load found them, and the champion, the new league's files and the mark of the month go into
// one change, so whatever fails or is killed on the way the next load finds last month whole
// (and starts it again) or the new month started (and never starts it twice).
class MonthStart {
 public:
  // The records' leader line as the load found them, before the session changed any.
  void Found(std::optional<std::string> leader) { leader_ = std::move(leader); }
  bool Known() const { return leader_.has_value(); }

  struct Staged {
    RolloverShown shown;
    std::optional<PlayerRecord> player;  // the caller's record in the new league
    std::optional<PotRecord> pot;        // its purse
  };
  // Looks at the month marker and the leader file through tx and stages what is due: missing
  // markers made, a damaged marker dated today, or the new league. caller is his record as
  // stored now, purse the purse as the session has it; sysop names the placeholder leader.
  Staged Stage(Transaction& tx, Ledger& ledger, const Dates& dates, std::string_view sysop,
               const PlayerRecord& caller, const PotRecord& purse,
               const std::function<void(std::string)>& note);
  // The new league landed: the leader found is last month's.
  void Started() { leader_.reset(); }

 private:
  std::optional<std::string> leader_;
};

}  // namespace league
