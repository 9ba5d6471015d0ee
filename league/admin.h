// The league's operations for the sysop's tool: reads as the next call will see the files,
// and the changes a sysop makes (remove a player, reset, mend), each told to the ledger and
// followed by the standings' outputs. Every one takes the data lock itself, for as long as it
// reads and writes and no longer, and puts right a change a killed node left cut short before
// it reads: the tool never holds the lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/bulletins.h"
#include "league/journal.h"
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

// Why an operation of the tool did nothing.
enum class LockFault {
  kNone,
  kBusy,      // the data lock stayed held for the whole wait
  kUnusable,  // TALVO.LCK cannot be opened or locked
  kStuck,     // a change cut short could not be put back: the files are left alone
};

// True when any of the league's data files is there.
bool HasLeague(platform::Files& files);

// The players file as the next call will see it: repaired in memory (nothing written).
struct StoredPlayers {
  bool exists = false;
  std::string bytes;     // whole, sane, named records, as the repair leaves them
  std::string placed;    // the file with only its tail mended: records at their places
  PlayersRepair repair;  // what the repair found
  std::vector<PlayerRecord> Records() const { return WholeRecords(bytes); }
};

// The purse record as the next call will see it.
struct StoredPot {
  bool exists = false;
  PotRecord pot;            // mended
  std::size_t bytes = 0;    // of the record on disk
  bool impossible = false;  // held values no game makes
  bool Damaged() const { return exists && (impossible || bytes < kPotRecordSize); }
};

// The month marker's text: "" when missing (exists false).
struct StoredMarker {
  bool exists = false;
  std::string text;
};

// The three data files, read in one hold of the data lock.
struct LeagueView {
  LockFault lock = LockFault::kNone;
  std::string notice;  // a change cut short that was put right first; empty for none
  std::optional<StoredPlayers> players;  // nullopt: PLAYERS.DAT is there but cannot be read
  std::optional<StoredPot> pot;
  std::optional<StoredMarker> marker;
  // The standings of the records as they stand, mended (nullopt when the players cannot be
  // read); board names the board on them.
  std::optional<Standings> standings(std::string_view board = "") const;
};
LeagueView ReadLeague(platform::Files& files, platform::Clock& clock, int waitMs);
// The standings as stored now, the records and the purse as the next load mends them (control
// bytes as '?', values no game makes put right, nameless records left out): what every reader
// of the board draws, a session's end, the results screen and the tool alike. Without a lock
// of its own (for a caller that holds the data lock); nullopt when the players file is there
// but cannot be read. board names the board on them.
std::optional<Standings> CurrentStandings(platform::Files& files, std::string_view board = "");

// ---- changes; each one hold of the data lock, one change with its ledger lines ----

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
    kWriteFailed,   // fault says which file; nothing was changed
    kLocked,        // lock says why nothing was done
  } kind = kNotFound;
  int record = 0;       // from 1
  std::string removed;  // the stored 23 bytes of the removed player
  std::string who;      // the caller on the track, trimmed
  LockFault lock = LockFault::kNone;
  std::optional<NotStored> fault;
  std::string notice;
};
// `name` in the CP437 the game stores: the stored 23 bytes first, else the one name that
// differs in case or blanks only.
RemoveResult RemovePlayer(platform::Files& files, platform::Clock& clock, std::string_view name,
                          int waitMs);

struct ResetResult {
  LockFault lock = LockFault::kNone;
  bool unreadable = false;         // PLAYERS.DAT could not be read: nothing changed
  std::optional<NotStored> fault;  // a write failed: nothing changed
  std::size_t players = 0;         // taken off
  std::string champion;            // the leader line of the records, last month's champion
  bool championKept = false;       // no records: MONTHIGH.TXT's champion (champion) was kept
  std::string notice;
};
// A new league now, as a new month starts one, with nobody in it yet; today dates it. The
// champion, the new league's files and the mark of the month land together or not at all.
ResetResult ResetLeague(platform::Files& files, platform::Clock& clock, platform::Date today,
                        int waitMs);

// A mend of `check --repair`, made on the file as it stands when the lock is had.
struct MendResult {
  LockFault lock = LockFault::kNone;
  bool mended = false;             // the file was damaged and is mended now
  std::optional<NotStored> fault;  // it could not be written: the old file was kept
  std::string notice;
};
MendResult MendPlayersFile(platform::Files& files, platform::Clock& clock, int waitMs);
MendResult MendPotFile(platform::Files& files, platform::Clock& clock, int waitMs);
MendResult MendMarker(platform::Files& files, platform::Clock& clock, platform::Date today,
                      int waitMs);

// ---- the standings' outputs ----

// Takes the bulletins lock, then the data lock (each waited for as LockLeague does, up to
// waitMs) for the read, and writes every output of the standings from the records as they
// stand (CurrentStandings): what a session's end writes. nullopt when a lock stayed busy or the
// records could not be read; note gets a line per fault, and told (note when unset) the
// lines that are none: a change a killed node cut short, put back first.
// board names the board on the outputs; where says which outputs and where the web pages go.
std::optional<Standings> RebuildOutputs(
    platform::Files& files, platform::Clock& clock, int waitMs,
    const std::function<void(const std::string&)>& note, const Publishing& where = {},
    std::string_view board = "", const std::function<void(const std::string&)>& told = {});

// "mm-dd-yyyy" of a date.
std::string DateText(platform::Date d);
// True when the month marker's text holds no start date, or one a month and more than a day
// after today (MarkerTooFarAhead): what the next load dates today, and check --repair too.
bool MarkerDamaged(std::string_view marker, platform::Date today);

}  // namespace league
