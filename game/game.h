// The tractor-pull league: one caller's session on top of the door.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "door/door.h"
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
  void MainMenu();
  void EntryFeePrompt();
  void ShowHelp();
  void EndSession();
  bool IsAuthor() const;  // the caller's name is one of settings.AuthorNames

  // ---- title and king screens (title.cpp) ----
  void ShowTitle();
  void CheckReign();
  void DrawMainScreen();
  void ShowKingNotice();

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

 private:
  std::unique_ptr<platform::FileLock> dataLock_;  // held from LoadPlayer to the end
};

}  // namespace game
