// One caller's session with the league: every read and change of the shared files his session
// makes. Each operation is one hold of the data lock that re-reads what is stored, changes it,
// writes it and tells the ledger, so other nodes and the sysop's tool may act between any two.
// Knows nothing of screens or keys: what a screen must show comes back as a value.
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

#include "league/locks.h"
#include "league/records.h"
#include "league/standings.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace league {

// The session's date values, as the game keeps them for its screens.
struct Dates {
  std::string month_text, day_text, year_text;  // "12", "22", "2026"; the day without a 0
  // The dates a new record takes: today's, or a returning caller's until the month's start.
  int month_number = 0, day_number = 0, year_number = 0;
};

// A session sent back before play: the console's line, the caller's line, and the log's word
// (a constant: it outlives the refusal).
struct Refusal {
  std::string why, callerLine;
  std::string_view reason;
};

// A lock the session could not have, thrown out of the operation that needed it: nothing is
// read or written without the locks, so the session ends there. Interrupted: a hang-up or stop
// signal ended the wait. Otherwise the lock file cannot be used, and refusal says so.
class LockLost : public std::runtime_error {
 public:
  LockLost(bool wasInterrupted, Refusal why)
      : std::runtime_error(why.why), interrupted(wasInterrupted), refusal(std::move(why)) {}
  bool interrupted;
  Refusal refusal;
};

// What the month's start shows the caller, decided under the data lock and shown after it.
struct RolloverShown {
  int updating = 0;  // "Updating NEW MONTH..." lines
  bool due = false;
  bool rewritten = false;  // the new player file was written
};

// What the load found, for the caller's screens.
struct Loaded {
  std::optional<Refusal> refusal;
  Dates dates;                // the date values after the load
  bool freshTractor = false;  // a new caller, or one who never ran: new tires, full nitro
  bool donated = false;       // the sysop's donation of 10000 was added to his cash
  bool callerIsKing = false;
  bool newMonth = false;  // the month started under this load: the caller starts afresh
  RolloverShown shown;
};

// The caller's own record stands no more where his session put it: a new month began (another
// node, or the sysop's reset). His buffer is the new month's record; the change was dropped.
enum class Stored { kStored, kRejoined };

class Session {
 public:
  // The data folder's files as the session's start-up settles them (the pointer is followed,
  // so a --data folder chosen after construction is the one used, locks included), and the
  // caller's buffers, kept in step with the files by every operation. Every operation that
  // cannot have its lock throws LockLost.
  Session(platform::Files* const& files, platform::Clock& clock, PlayerRecord& player,
          PotRecord& pot, int& recordNumber, int& playerCount);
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

  // ---- the start ----
  // The folder must take new files.
  std::optional<Refusal> CheckFolder();
  // The caller's record is his for the session. A refusal when the same caller plays on
  // another node (nothing read or written then); LockLost when the claim cannot be made.
  std::optional<Refusal> Claim();
  // Every data file that is there can be read.
  std::optional<Refusal> CheckFiles();
  // Finds or adds the caller, repairs damaged files, starts a month that is due. `redate`
  // gives today's date values again (the clock read before another node's month start).
  Loaded Load(const Dates& dates, const std::function<Dates()>& redate);
  // The month's start alone, when due (the load does it too).
  RolloverShown Rollover(Dates& dates);

  // ---- the session's changes ----
  // The caller's record as stored now (another node cannot change it, but a new month can).
  Stored Reload();
  // The purse record as stored now, with the fees the disk refused still in it.
  void ReloadPot();
  // The caller's record and the purse's outstanding share, stored.
  Stored Save();
  void SavePot();
  // Money for the purse, added to the purse as stored, at once (kept for the next save when
  // the disk refuses it).
  void AddToPurse(double amount);
  // A run decided: the caller's record as the run leaves it (fee taken, run counted, outcome
  // paid, wear) and the purse's gain, stored together.
  Stored StoreRun(const PlayerRecord& after, double purseGain);
  // A full pull: the run's fee goes to the purse, then the caller takes the purse as it
  // stands, the bonus and the title; his record and the purse are stored together. kRejoined
  // when his record had gone: nothing paid, nothing won.
  Stored TakePurse(const platform::Date& today, double fee = 0);
  // The title's end of an expired reign: the departing king's name, when it ended.
  std::optional<std::string> EndExpiredReign();
  // The pot keeps the king's statistics as they are now, while he is still the stored king.
  void StoreKingStats();

  // ---- reads and the end ----
  // The standings as stored now, and every output made from them (the bulletins), written
  // one node at a time so the last written is never older than one before it. nullopt when
  // the players file cannot be read (the old bulletins are kept).
  std::optional<Standings> PublishStandings(std::string_view board);
  // The standings as stored now, with nothing written (one hold of the data lock); nullopt
  // when the players file cannot be read.
  std::optional<Standings> ReadStandings(std::string_view board);
  // The end of the session, once, however it ends: the standings' outputs follow what it
  // stored (unless the results screen just wrote them), the caller leaves the track, and
  // TALVO.LOG gets its line. `end` is how it ended or why it was sent back, `why` the words
  // the line gives a refusal the log's word alone does not explain. After a lost lock only
  // the log's line is written. Never throws.
  void Ended(std::string_view end, std::string_view why = {});
  // Last month's champion as the month's start wrote him (MONTHIGH.TXT, made empty in the
  // first month); nullopt when it cannot be read.
  std::optional<std::string> LastChampion();
  // The longest this session waited for the data lock, in microseconds.
  int64_t LongestLockWaitUs() const { return longestLockWaitUs_; }
  bool loaded() const { return loaded_; }

 private:
  class Hold;
  platform::Files* const& files_;
  platform::Files& Files() { return *files_; }
  platform::Clock& clock_;
  PlayerRecord& player_;
  PotRecord& pot_;
  int& recordNumber_;
  int& playerCount_;
  std::string name_, sysop_, board_;
  bool published_ = false;
  int node_ = 0;

  std::unique_ptr<platform::FileLock> claim_;
  std::unique_ptr<platform::FileLock> dataLock_;
  int holdDepth_ = 0;
  int64_t lockWaitUs_ = 0;
  int64_t longestLockWaitUs_ = 0;
  bool lockLost_ = false;  // a lock was not had: no more reads or writes of the league
  std::vector<std::string> heldNotices_;
  std::optional<Refusal> refusal_;
  double pendingPurse_ = 0;
  bool recordPlaced_ = false;
  std::optional<Name23> owner_;
  bool ledger_ = false, ledgerKnown_ = false;
  bool onTrack_ = false;
  std::string since_;
  std::optional<std::string> monthLeader_;  // the records' leader line as the load found them

  bool loaded_ = false;
  int runsAtStart_ = 0, savedRuns_ = 0;
  double cashAtStart_ = 0, savedCash_ = 0, purseWon_ = 0;

  void Note(std::string line);
  [[noreturn]] void LockFailed(const platform::LockResult& r);
  void Refuse(std::string why, std::string callerLine, std::string_view reason);
  void Ledger(std::string_view line);
  void LedgerPot(std::string_view kind, double amount, std::optional<double> before,
                 const PotRecord& after);
  void LoadRecords(Dates& dates, const std::function<Dates()>& redate, Loaded& out);
  RolloverShown RolloverFiles(Dates& dates);
  std::optional<PotRecord> StoredPot();
  bool RecordIsMine();
  bool PlaceRecord();
  void CommitPurse();
  std::string RepairPlayersFile();
  bool WritePlayerAt(int recordNumber, const PlayerRecord& r);
  bool WritePotRecord(const PotRecord& r);
  bool ReplaceFile(std::string_view name, std::string_view data);
  std::optional<std::vector<PlayerRecord>> ReadBoard();
  void JoinTrack();
  void LeaveTrack();
};

// "mm-dd-yyyy" of the date values, and today's month and day as numbers.
std::string TodayText(const Dates& d);
int TodayMonth(const Dates& d);
int TodayDay(const Dates& d);
// The purse record takes the caller as king: name and statistics as they are now.
void CrownKing(PotRecord& pot, const PlayerRecord& player);

}  // namespace league
