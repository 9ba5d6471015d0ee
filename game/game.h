// The tractor-pull league: one caller's session on top of the door.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "game/format.h"
#include "game/league.h"
#include "game/records.h"

namespace game {

class Game {
 public:
  explicit Game(door::Door& door);
  ~Game();

  door::Door& door;
  PlayerRecord player;
  PotRecord pot;
  GameState state;

  // ---- session flow (flow.cpp) ----
  // Runs the whole session; returns the exit status through door::ProgramEnd. The program's
  // arguments as given, or in one text split at blanks.
  void GameMain(std::span<const std::string> args);
  void GameMain(std::string_view commandLine);
  // From the load to the end of the session (the main loop).
  void PlaySession();
  void CheckLockout();
  void SetSessionPrices();
  void JudgesCheck();
  void SetEntryFee();      // the fee of the next run, from the cash as it is
  std::string MainMenu();  // the key of this pass, upper-cased (empty for Enter)
  bool EntryFeePrompt();   // true when the caller pays to run
  void ShowHelp();
  void EndSession();
  // How the game closed the session, for TALVO.LOG: "quit", "judges" or "king".
  std::string_view end_how;
  bool IsAuthor() const;  // the caller's name is one of settings.AuthorNames

  // ---- title and king screens (title.cpp) ----
  void ShowTitle();
  void CheckReign();
  void DrawMainScreen();
  void ShowKingNotice();
  // The purse record takes the caller as king: name and statistics as they are now.
  void CopyKingStats();

  // ---- closing screens (closing.cpp) ----
  void ShowLastChampion();
  void ShowNational();  // national_screen.cpp: only on a board in a league

  // ---- records and data files (records.cpp) ----
  // Other nodes play on the same files at the same time: each of these holds the data lock
  // for its own read and write only.
  void LoadPlayer();
  // Writes the caller's record, and the purse's share of what he did since the last save.
  void SavePlayer();
  // Stores the purse's share of the session's changes, added to the purse as it stands now.
  void SavePot();
  // True when the record had gone (a new month began on another node) and the caller starts
  // again in the new month.
  bool ReloadPlayer();
  // The purse record as stored now, with the changes of this session not yet saved.
  void ReloadPot();
  // Money for the purse: added to the purse as stored, at once (kept for the next save when
  // the disk refuses it).
  void AddToPurse(double amount);
  // The longest this session waited for the data lock, in microseconds.
  int64_t LongestLockWaitUs() const { return longestLockWaitUs_; }
  // A full pull: the caller takes the purse as it stands and the title; his record and the
  // purse are saved together at once. False when his record had gone (a new month began on
  // another node), and nothing was won.
  bool TakePurse(const platform::Date& today);

  // ---- rollover, scores, bulletins (rollover.cpp, scores.cpp) ----
  void SetDateValues();
  void MonthRollover();
  void WriteScores();

  // ---- the pull, the pit stop, the deal (pull.cpp, pitstop.cpp, deal.cpp) ----
  void RunPull();
  void PitStop();
  void StrangersDeal();
  void BuyPlates();  // key 3 of the pit stop
  // Pit-stop stock of this session.
  int32_t plates_bought = 0;
  int plates_sold_out = 0;

 private:
  // ---- holding the data lock (records.cpp) ----
  // Holds the data lock while it lives; holds nest. Nothing is shown to the caller and no key
  // is waited for while any is held, and console notices wait for the end of the hold.
  class DataHold {
   public:
    explicit DataHold(Game& g);
    ~DataHold();
    DataHold(const DataHold&) = delete;
    DataHold& operator=(const DataHold&) = delete;

   private:
    Game& g_;
  };
  LeagueLocks locks_;
  std::unique_ptr<platform::FileLock> claim_;  // the caller's record is his for the session
  std::unique_ptr<platform::FileLock> dataLock_;
  int holdDepth_ = 0;
  int64_t lockWaitUs_ = 0;  // the last wait for the data lock
  int64_t longestLockWaitUs_ = 0;
  bool lockWarned_ = false;
  std::vector<std::string> heldNotices_;
  void Note(std::string line);  // a console notice, after the hold when one is held
  // Fees for the purse not yet stored (the disk refused them); added at the next save.
  double pendingPurse_ = 0;
  // True once the caller's record stood at record_number: when another name stands there
  // later, the league was started anew under this session.
  bool recordPlaced_ = false;
  std::optional<Name23> owner_;  // the name the load found or made the caller's record under
  bool ledger_ = false;          // TALVO.LDG is kept
  void Ledger(std::string_view line);
  void LedgerPot(std::string_view kind, double amount, std::optional<double> before,
                 const PotRecord& after);

  // ---- the session log ----
  bool loaded_ = false;
  int runsAtStart_ = 0, savedRuns_ = 0;
  double cashAtStart_ = 0, savedCash_ = 0, purseWon_ = 0;
  void WriteSessionLog(door::EndReason reason);

  // ---- records, rollover and bulletins: helpers (records.cpp, rollover.cpp, scores.cpp) ----
  // Ends the session plainly, changing nothing, when the same caller plays on another node.
  void ClaimRecord();
  // Ends the session before anything is played or stored: the console is told why, the caller
  // in plain words what cannot be done right now.
  [[noreturn]] void RefuseSession(const std::string& why, std::string_view callerLine);
  // A folder that cannot be written, or a data file that is there but cannot be read, is no
  // league to start afresh: the session is refused and every file left as it is.
  void CheckDataFolder();
  void CheckDataFiles();
  // A refusal found while the data lock is held, carried out once it is let go.
  struct Refusal {
    std::string why, callerLine;
  };
  std::optional<Refusal> refusal_;
  void Refuse(std::string why, std::string callerLine);
  // The load up to the month rollover, with the data lock held.
  void LoadRecords();
  // Under the data lock: the purse record as stored, or nullopt when it cannot be read.
  std::optional<PotRecord> StoredPot();
  // Under the data lock: true when record_number holds the caller's name.
  bool RecordIsMine();
  // Under the data lock: puts the caller's record back in the file when it is not at
  // record_number. True when it had gone (a new month began on another node): he starts
  // again as the new month starts its first caller.
  bool PlaceRecord();
  void CommitPurse();  // under the data lock
  // Under the data lock: the title's end of an expired reign; the departing king's name.
  std::optional<std::string> EndExpiredReign();
  // What the rollover shows, decided under the data lock and shown after it.
  struct RolloverShown {
    int updating = 0;  // "Updating NEW MONTH..." lines
    bool due = false;
    bool rewritten = false;  // the new player file was written
  };
  RolloverShown RolloverFiles();
  // A session whose date lies before the month the league is in (its clock read a moment
  // before another node's rollover) takes the date again.
  void RefreshDatesForLeague();
  // Under the data lock: every record of PLAYERS.DAT (none when it does not exist).
  std::optional<std::vector<PlayerRecord>> ReadBoard();
  // With WebFolder set: the web pages from these records (in file order), the stored purse and
  // the month marker. Call with the bulletins lock held, so the newest pages are written last.
  void WriteWebPages(std::vector<PlayerRecord> players);
  void ShowRollover(const RolloverShown& shown);
  // Cuts a short stray tail off PLAYERS.DAT, pads a torn last record and mends impossible
  // field values, so every later step works on whole, sane records. Returns the file's bytes
  // as repaired.
  std::string RepairPlayersFile();
  std::string TodayText() const;  // "mm-dd-yyyy" of the date values
  int TodayMonth() const;
  int TodayDay() const;
  bool WritePlayerAt(int recordNumber, const PlayerRecord& r);
  bool WritePotRecord(const PotRecord& r);
  // A whole-file replacement that keeps the old file and tells the console when it fails.
  bool ReplaceFile(std::string_view name, std::string_view data);
};

// ---- session flow helpers (flow.cpp) ----
inline constexpr std::string_view kTitleFile = "VELMPULL.ANS";
inline constexpr std::string_view kBackgroundFile = "VELM3.ANS";
// True when a line of the lockout list names the caller (both trimmed, upper-cased, equal).
bool LockedOut(std::string_view lockoutList, std::string_view userName);

}  // namespace game
