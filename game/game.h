// The tractor-pull league: one caller's session on top of the door.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "game/format.h"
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
  // Runs the whole session; returns the exit status through door::ProgramEnd.
  void GameMain(std::string_view commandLine);
  void CheckLockout();
  void SetSessionPrices();
  void JudgesCheck();
  std::string MainMenu();  // the key of this pass, upper-cased (empty for Enter)
  bool EntryFeePrompt();    // true when the caller pays to run
  void ShowHelp();
  void EndSession();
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

  // ---- records and data files (records.cpp) ----
  void LoadPlayer();
  void SavePlayer();
  void SavePot();
  void ReloadPlayer();
  void ReloadPot();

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
  std::unique_ptr<platform::FileLock> dataLock_;  // held from LoadPlayer to the end

  // ---- records, rollover and bulletins: helpers (records.cpp, rollover.cpp, scores.cpp) ----
  void LockData();              // takes dataLock_ or ends the program
  // Cuts a stray tail off PLAYERS.DAT and mends impossible field values, so every later
  // step works on whole, sane records. Returns the file's bytes as repaired.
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
