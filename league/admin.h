// The league's operations for the sysop's tool: reads as the next call will see the files,
// and the changes a sysop makes (remove a player, reset, mend), each told to the ledger and
// followed by the standings' outputs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/bulletins.h"
#include "league/month.h"
#include "league/records.h"
#include "league/standings.h"
#include "league/track.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace league {

// The data lock each node takes for every change of the shared files, waited for up to waitMs
// by asking again and again, so a stuck node cannot hold the tool past its wait. busy when
// the wait ran out; neither lock nor busy when the lock file could not be opened. toRead: the
// lock shared with other readers, for a read that changes nothing (no write access needed).
platform::LockResult LockLeague(platform::Files& files, platform::Clock& clock, int waitMs,
                                bool toRead = false);

// True when any of the league's data files is there.
bool HasLeague(platform::Files& files);

// The players file as the next call will see it: repaired in memory (nothing written).
struct StoredPlayers {
  bool exists = false;
  std::string bytes;     // whole, sane, named records, as the repair leaves them
  std::string placed;    // the file with only its tail mended: records at their places
  PlayersRepair repair;  // what the repair found
  std::vector<PlayerRecord> Records() const;
};
// nullopt when the file is there but cannot be read.
std::optional<StoredPlayers> ReadPlayers(platform::Files& files);

// The purse record as the next call will see it.
struct StoredPot {
  bool exists = false;
  PotRecord pot;            // mended
  std::size_t bytes = 0;    // of the record on disk
  bool impossible = false;  // held values no game makes
  bool Damaged() const { return exists && (impossible || bytes < kPotRecordSize); }
};
std::optional<StoredPot> ReadPot(platform::Files& files);

// The month marker's text: nullopt when there but unreadable; "" when missing (exists false).
struct StoredMarker {
  bool exists = false;
  std::string text;
};
std::optional<StoredMarker> ReadMarker(platform::Files& files);

// The standings as stored now, for the sysop's eyes (no lock of its own: call with the data
// lock held). nullopt when the players file cannot be read.
std::optional<Standings> CurrentStandings(platform::Files& files);

// ---- changes; each with the data lock held, each one ledger line ----

struct RemoveResult {
  enum Kind {
    kRemoved,
    kNoFile,      // no PLAYERS.DAT
    kUnreadable,  // PLAYERS.DAT cannot be read
    kAmbiguous,   // several names alike, none exactly
    kNotFound,
    kCannotTell,    // the lock file cannot tell whether `who` plays
    kPlaying,       // `who` plays now
    kMovesPlaying,  // `who` plays in a record after the removed one, which would move
    kWriteFailed,
  } kind = kNotFound;
  int record = 0;       // from 1
  std::string removed;  // the stored 23 bytes of the removed player
  std::string who;      // the caller on the track, trimmed
};
// `name` in the CP437 the game stores: the stored 23 bytes first, else the one name that
// differs in case or blanks only.
RemoveResult RemovePlayer(platform::Files& files, platform::Clock& clock, std::string_view name);

struct ResetResult {
  NewLeagueFailure failure = NewLeagueFailure::kNone;
  bool championFailed = false;  // MONTHIGH.TXT could not be written: nothing changed
  bool unreadable = false;      // PLAYERS.DAT could not be read: nothing changed
  std::size_t players = 0;      // taken off
  std::string champion;         // the leader line of the records, last month's champion
};
// A new league now, as a new month starts one, with nobody in it yet; today dates it.
ResetResult ResetLeague(platform::Files& files, platform::Clock& clock, platform::Date today);

// The mends of `check --repair`: the whole file written, one ledger line each.
bool MendPlayersFile(platform::Files& files, platform::Clock& clock, const StoredPlayers& p);
bool MendPotFile(platform::Files& files, platform::Clock& clock, const StoredPot& p);
bool MendMarker(platform::Files& files, platform::Clock& clock, platform::Date today);

// ---- the standings' outputs ----

// Takes the bulletins lock, then the data lock (waited for as LockLeague does) for the read,
// and writes every output of the standings from the records as they stand: what a session's
// end writes. nullopt when the lock stayed busy or the records could not be read; note gets
// a line per fault.
// board names the board on the outputs; where says which outputs and where the web pages go.
std::optional<Standings> RebuildOutputs(platform::Files& files, platform::Clock& clock, int waitMs,
                                        const std::function<void(const std::string&)>& note,
                                        const Publishing& where = {}, std::string_view board = "");

// "mm-dd-yyyy" of a date.
std::string DateText(platform::Date d);

}  // namespace league
