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
#include "game/game_state.h"
#include "league/locks.h"
#include "league/log.h"
#include "league/month.h"
#include "league/records.h"
#include "league/session.h"

namespace game {

class Game {
 public:
  explicit Game(door::Door& door);
  ~Game();

  door::Door& door;
  GameState state;
  // The caller's session with the league: his record, the purse and the dates are held there,
  // read through it and changed by its operations.
  league::Session& League() { return league_; }
  const league::Session& League() const { return league_; }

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
  // How the game closed the session, for TALVO.LOG: "quit", "judges" or "king"; or why it
  // sent the caller back before play.
  std::string_view end_how;
  bool IsAuthor() const;  // the caller's name is one of settings.AuthorNames
  void AuthorsKey();      // the authors' hidden key: cash doubled, up to the largest shown

  // ---- title and king screens (title.cpp) ----
  void ShowTitle();
  void CheckReign();
  void DrawMainScreen();
  void ShowKingNotice();

  // ---- closing screens (closing.cpp) ----
  // On a screen of its own when alone is set (after the national screen), so no box is drawn
  // over another's.
  void ShowLastChampion(bool alone = false);
  // national_screen.cpp: only on a board in a league; true when it was shown.
  bool ShowNational();

  // ---- the league (stored.cpp) ----
  // Each of these is one operation of the league, under the data lock for its own read and
  // write only: other nodes play on the same files at the same time.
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
  int64_t LongestLockWaitUs() const { return league_.LongestLockWaitUs(); }
  // A full pull: the run's fee, when given, goes to the purse, then the caller takes the
  // purse as it stands and the title; his record and the purse are stored in one change.
  // False when nothing was won: his record had gone (a new month began on another node), or
  // the disk refused the change.
  bool TakePurse(const platform::Date& today, double fee = 0);
  // A run decided: stored at once with the purse's gains (each fee added after the one before
  // it), so a hang-up after it keeps it. False when the record had gone (a new month): the run
  // is not stored.
  bool StoreRun(const std::vector<double>& purseGains);

  // ---- dates, the month's start, the results (rollover.cpp, scores.cpp) ----
  void SetDateValues();
  void MonthRollover();
  // The results screen, drawn from the standings the bulletins are written from.
  void WriteScores();

  // ---- the pull, the pit stop, the deal (pull.cpp, pitstop.cpp, deal.cpp) ----
  void RunPull();
  void PitStop();
  void StrangersDeal();

 private:
  league::Session league_;

  // The run down the track once the entry is paid (pull.cpp).
  void Race(const platform::Date& today);
  // The pit stop's keys 1 to 4 (pitstop.cpp).
  void BuyMotor();
  void BuyTires();
  void BuyPlates();
  void BuyNitro();
  // Tells the league who plays on which node of which board, and where the web pages go.
  void IntroduceCaller();
  // The caller starts afresh (a new month, or a tractor that never ran): new tires, full
  // nitro, no title.
  void FreshStart();
  void Rejoined(const league::Stored& how);
  // Ends the session before anything is played or stored: the console is told why, the caller
  // in plain words what cannot be done right now.
  [[noreturn]] void RefuseSession(const league::Refusal& r);
  // A lock the league could not have: nothing is read or written without it, so the session
  // ends. A hang-up during the wait ends it as a hang-up; otherwise it is refused, the reason
  // on the console and in TALVO.LOG.
  [[noreturn]] void LockFailed(const league::LockLost& lost);
  void Unsaved(const std::optional<league::NotStored>& fault);  // a change not stored ends it
  std::string end_why_;  // the reason TALVO.LOG gives beside end_how, when it needs one
  void ShowRollover(const league::RolloverShown& shown);
  // How the session ended, for TALVO.LOG (the league writes the line once).
  void LogEnd(std::string_view end);
};

// ---- session flow helpers (flow.cpp) ----
inline constexpr std::string_view kTitleFile = "VELMPULL.ANS";
inline constexpr std::string_view kBackgroundFile = "VELM3.ANS";
// True when a line of the lockout list names the caller (both trimmed, upper-cased, equal).
bool LockedOut(std::string_view lockoutList, std::string_view userName);

}  // namespace game
