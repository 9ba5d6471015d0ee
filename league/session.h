// One caller's session with the league: the caller's record, the purse and the dates his
// session plays with, and every read and change of the shared files it makes. Each operation is
// one hold of the data lock that re-reads what is stored, changes it and writes it as one
// transaction (league/journal.h) with its ledger lines, so other nodes and the sysop's tool may
// act between any two, and a change lands whole or not at all. Knows nothing of screens or keys:
// what a screen must show comes back as a value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "league/journal.h"
#include "league/ledger.h"
#include "league/locks.h"
#include "league/month.h"
#include "league/records.h"
#include "league/standings.h"
#include "league/track.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace league {

// The caller's words when his change cannot be stored, at the load or in play.
inline constexpr std::string_view kCannotSave =
    "Sorry, the game cannot save your tractor right now.";

// A session sent back before play: the console's line, the caller's line, and the log's word
// (a constant: it outlives the refusal).
struct Refusal {
  std::string why, callerLine;
  std::string_view reason;
};

// A lock the session could not have, thrown out of the operation that needed it: nothing is
// read or written without the locks, so the session ends there. Interrupted: a hang-up or stop
// signal ended the wait. Timed out: the wait reached the session's waitUntil (the caller's time
// or silence ran out while another program held the lock). Otherwise the lock file cannot be
// used (or a change cut short there cannot be put back). refusal says why.
class LockLost : public std::runtime_error {
 public:
  LockLost(bool wasInterrupted, Refusal why, bool waitTimedOut = false)
      : std::runtime_error(why.why),
        interrupted(wasInterrupted),
        timedOut(waitTimedOut),
        refusal(std::move(why)) {}
  bool interrupted;
  bool timedOut;
  Refusal refusal;
};

// What the load found, for the caller's screens.
struct Loaded {
  std::optional<Refusal> refusal;
  bool freshTractor = false;  // a new caller, or one who never ran: new tires, full nitro
  bool donated = false;       // the sysop's donation of 10000 was added to his cash
  bool callerIsKing = false;
  bool newMonth = false;  // the month started under this load: the caller starts afresh
  RolloverShown shown;
  // The caller's record and the purse as the load left them were not stored (the session
  // plays on from memory, and the next save tries again).
  std::optional<NotStored> fault;
};

// What an operation on the caller's record came to.
struct Stored {
  enum Kind {
    kStored,
    // His record stood no more where his session put it: a new month began (another node, or
    // the sysop's reset). The session holds the new month's record; the change was dropped.
    kRejoined,
    // The disk refused a write: nothing of the change was stored, every file is as it was.
    // The session keeps the change, and its next save tries again.
    kNotStored,
  } kind = kStored;
  std::optional<NotStored> fault;  // kNotStored: the file and the reason
};

// The end of an expired reign.
struct ReignEnd {
  std::optional<std::string> departed;  // the king whose title ended, when it ended
  std::optional<NotStored> fault;       // it was due but not stored: nothing changed
};

class Session {
 public:
  // The data folder's files as the session's start-up settles them (the pointer is followed,
  // so a --data folder chosen after construction is the one used, locks included). Every
  // operation that cannot have its lock throws LockLost.
  Session(platform::Files* const& files, platform::Clock& clock);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The caller as the BBS gave him, his node, the sysop's name (the first leader line) and the
  // board's (the standings').
  void SetCaller(std::string_view name, int node, std::string_view sysop,
                 std::string_view board = "");
  // A console line; given only once no lock is held.
  std::function<void(const std::string&)> notice;
  // The web pages' folder (WebFolder=), written with the bulletins; empty for none.
  std::string webFolder;
  // Which field of the drop file gave the caller's name, for TALVO.LOG; empty for none.
  std::string nameField;
  // Where a wait for a lock gives up, on the clock's MonotonicMs, asked as each wait begins:
  // the moment the caller's time or silence runs out, which ends every other wait of his
  // session too. Unset: a wait ends only when the lock is had, or at a hang-up.
  std::function<int64_t()> waitUntil;

  // ---- what the session holds ----
  // The caller's record as his session plays it: stored by the operations below.
  const PlayerRecord& Player() const { return player_; }
  // The purse as last read or stored, with the money the disk refused still in it.
  const PotRecord& Pot() const { return pot_; }
  // The date values of the session: today's, from the game's clock (SetDates), and after the
  // load a returning caller's stored dates as the numbers until the month's start.
  const Dates& DateValues() const { return dates_; }
  void SetDates(const Dates& d) { dates_ = d; }
  int RecordNumber() const { return recordNumber_; }
  int PlayerCount() const { return playerCount_; }
  // A change the game makes to the caller's record in play (a run, a purchase, the deal): held
  // here until the next operation that stores the record.
  void Change(const std::function<void(PlayerRecord&)>& edit) { edit(player_); }
  // A session that did not load (a test's, the benchmark's): the caller's record is this one,
  // at recordNumber, and the purse this one until an operation reads the stored one.
  void Take(const PlayerRecord& player, int recordNumber, const PotRecord& pot = {});

  // ---- the start ----
  // The folder must take new files.
  std::optional<Refusal> CheckFolder();
  // The caller's record is his for the session. A refusal when the same caller plays on
  // another node (nothing read or written then); LockLost when the claim cannot be made.
  std::optional<Refusal> Claim();
  // Every data file that is there can be read, and every one a change writes in place or adds
  // to can be written: a session that could not store what it plays is not begun.
  std::optional<Refusal> CheckFiles();
  // Finds or adds the caller, repairs damaged files, starts a month that is due. `redate`
  // sets today's date values again (the clock read before another node's month start). A load
  // or a month's start the disk refuses sends the caller back (refusal): nothing was stored.
  Loaded Load(const std::function<void()>& redate = {});
  // The month's start alone, when due (the load does it too).
  RolloverShown Rollover();

  // ---- the session's changes ----
  // The caller's record as stored now (another node cannot change it, but a new month can).
  Stored Reload();
  // The purse record as stored now, with the fees the disk refused still in it.
  void ReloadPot();
  // The caller's record and the purse's outstanding money, stored.
  Stored Save();
  std::optional<NotStored> SavePot();
  // Money for the purse, added to the purse as stored, at once (kept for the next save when
  // the disk refuses it).
  std::optional<NotStored> AddToPurse(double amount);
  // A run decided: the caller's record as the run leaves it (fee taken, run counted, outcome
  // paid, wear) and the purse's gains, each added to the purse after the one before it as the
  // game always added them, stored in one change.
  Stored StoreRun(const PlayerRecord& after, const std::vector<double>& purseGains);
  // A full pull: the run's fee goes to the purse, then the caller takes the purse as it
  // stands, the bonus and the title; his record and the purse are stored in one change.
  // kRejoined when his record had gone: nothing paid, nothing won. kNotStored: nothing won.
  Stored TakePurse(const platform::Date& today, double fee = 0);
  // The title's end of an expired reign.
  ReignEnd EndExpiredReign();
  // The pot keeps the king's statistics as they are now, while he is still the stored king.
  std::optional<NotStored> StoreKingStats();

  // ---- reads and the end ----
  // The standings as stored now, and every output made from them (the bulletins), written
  // one node at a time so the last written is never older than one before it. nullopt when
  // the players file cannot be read (the old bulletins are kept).
  std::optional<Standings> PublishStandings(std::string_view board);
  // The standings as stored now, with nothing written (one hold of the data lock); nullopt
  // when the players file cannot be read.
  std::optional<Standings> ReadStandings(std::string_view board);
  // The end of the session, once, however often it is called: the standings' outputs follow
  // what it stored (unless the results screen just wrote them), the caller leaves the track,
  // and TALVO.LOG gets its line. `end` is how it ended or why it was sent back, `why` the words
  // the line gives a refusal the log's word alone does not explain. After a lost lock only the
  // log's line is written. Never throws.
  void Ended(std::string_view end, std::string_view why = {});
  // Last month's champion as the month's start wrote him (MONTHIGH.TXT, made empty in the
  // first month); nullopt when it cannot be read.
  std::optional<std::string> LastChampion();
  // The longest this session waited for the data lock, in microseconds.
  int64_t LongestLockWaitUs() const { return longestLockWaitUs_; }
  bool loaded() const { return log_.loaded(); }

 private:
  class Hold;
  platform::Files* const& files_;
  platform::Files& Files() { return *files_; }
  platform::Clock& clock_;

  // The caller's record, the purse and the dates.
  PlayerRecord player_;
  PotRecord pot_;
  Dates dates_;
  int recordNumber_ = 0, playerCount_ = 0;
  std::string name_, sysop_, board_;
  int node_ = 0;

  // The data lock's holds.
  std::unique_ptr<platform::FileLock> dataLock_;
  int holdDepth_ = 0;
  int64_t longestLockWaitUs_ = 0;
  bool lockLost_ = false;  // a lock was not had: no more reads or writes of the league
  std::vector<std::string> heldNotices_;

  // Where the record stands: owner_ is the stored name a load placed (none: the record number
  // is all there is), recordPlaced_ true once it is on disk.
  std::optional<Name23> owner_;
  bool recordPlaced_ = false;
  // Money for the purse the disk refused, in the order it came: added one after the other.
  std::vector<double> pendingPurse_;

  CallerOnTrack track_;
  Ledger ledger_;
  SessionLog log_;
  MonthStart month_;
  std::optional<Refusal> refusal_;
  bool published_ = false;

  void Note(std::string line);
  // The give-up of a wait beginning now, from waitUntil.
  platform::GiveUp WaitLimit();
  // which: the lock not had, as LockFailure names it.
  [[noreturn]] void LockFailed(const platform::LockResult& r,
                               std::string_view which = "the data lock");
  void Refuse(std::string why, std::string callerLine, std::string_view reason);
  // Commits tx, the ledger's lines with it; a ledger line the disk refuses ends the ledger and
  // the change is made without it. A change not stored is told to the console.
  std::optional<NotStored> Commit(Transaction& tx);
  // ---- the records (session.cpp) ----
  void StageRecord(Transaction& tx, int recordNumber, const PlayerRecord& r);
  void MarkSaved(int recordNumber, const PlayerRecord& r);
  std::optional<PotRecord> StoredPot(Transaction& tx);
  PotRecord WithPending(PotRecord pot) const;
  void StagePending(Transaction& tx, PotRecord& fresh, std::vector<double> amounts);
  bool RecordIsMine(Transaction& tx);
  bool PlaceRecord(Transaction& tx);
  // Commits what PlaceRecord staged: the record placed again is the one saved.
  Stored StoreRejoin(Transaction& tx);
  // ---- the load and its repairs (load.cpp) ----
  std::string RepairPlayersFile();
  void LoadRecords(const std::function<void()>& redate, Loaded& out);
  RolloverShown StartMonth();
};

// Holds the data lock while it lives (session.cpp); holds nest.
class Session::Hold {
 public:
  explicit Hold(Session& s);
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Session& s_;
};

// The purse record takes the caller as king: name and statistics as they are now.
void CrownKing(PotRecord& pot, const PlayerRecord& player);

}  // namespace league
