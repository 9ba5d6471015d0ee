// The league's shared files and the locks every program that touches them takes: the nodes
// playing at once, and the sysop's tools while they play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/records.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace game {

// Byte ranges of this file are the locks. The operating system lets go of them when a program
// ends, however it ends, so the file itself may stay: its existence means nothing.
inline constexpr std::string_view kLockFile = "TALVO.LCK";
// One line per session end, for the sysop.
inline constexpr std::string_view kLogFile = "TALVO.LOG";
// When present, every change of the shared data is appended to it (an audit trail).
inline constexpr std::string_view kLedgerFile = "TALVO.LDG";

class LeagueLocks {
 public:
  explicit LeagueLocks(platform::Files& files) : files_(files) {}

  // PLAYERS.DAT, PULLPOT.DAT and NUMONTH.DAT: held for one read-modify-write and never while
  // anyone waits for a caller. Waits for the holder.
  platform::LockResult Data();
  // The same lock without waiting: busy while another holds it. For a program that waits
  // only so long (the sysop's tool).
  platform::LockResult TryData();
  // Rebuilding SCORES.TXT and HIGHPLYR.TXT, so that the last writer writes the newest board.
  // Taken before Data, never while holding it.
  platform::LockResult Bulletins();
  // A caller's claim on his own record for his whole session: never waits, and is busy while
  // the same name (the stored 23 bytes) plays on another node. Other callers never meet it.
  platform::LockResult Claim(const Name23& name);
  // True while a session holds the claim on name; nullopt when that cannot be told.
  std::optional<bool> Claimed(const Name23& name);

 private:
  platform::Files& files_;
};

// Where a name's claim lies in the lock file (a hash of its 23 bytes, past the fixed locks).
int64_t ClaimOffset(const Name23& name);

// ---- the start of a new league ----

// The caller's record as a new month starts it: name, spare text, last_played and pulls_left
// kept; the dates given (the load's date values); everything else as for a new tractor.
PlayerRecord NewMonthPlayer(const PlayerRecord& caller, int month, int day, int year);
// The purse of a new month: nobody is king, 10000 to win, king_month kept from the old purse.
PotRecord NewMonthPot(int todayDay, int16_t keptKingMonth);

// Which file a new league could not write (none when all were written).
enum class NewLeagueFailure { kNone, kPlayers, kPot, kMonth };
// Replaces PLAYERS.DAT by `players` (whole records; empty for a league without players),
// then PULLPOT.DAT, then marks the month as started on `today` ("mm-dd-yyyy") in NUMONTH.DAT.
// The mark comes last, so a failure leaves a month that is restarted again at the next load.
// Each file is replaced whole. Call with the data lock held.
NewLeagueFailure StartNewLeague(platform::Files& files, std::string_view players,
                                const PotRecord& pot, std::string_view today);

// ---- TALVO.LOG ----

struct SessionLogLine {
  platform::Date date;
  int hours = 0, minutes = 0, seconds = 0;
  int node = 0;
  std::string_view name;  // as the BBS gave it
  std::string_view end;   // how the session ended: quit, judges, king, hang-up, time, ...
  int runsAtStart = 0, runsAtEnd = 0;
  double cashAtStart = 0, cashAtEnd = 0;
  double purseWon = 0;
};
// The whole line, CR LF included. Control bytes of the name are shown as '?', so no name can
// break a line or the sysop's terminal.
std::string FormatLogLine(const SessionLogLine& l);
// A double as the ledger writes it: read back, it is the same double.
std::string ExactNumber(double v);
// A name as the log and the ledger write it.
std::string LogName(std::string_view name);

}  // namespace game
