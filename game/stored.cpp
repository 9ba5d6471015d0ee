// The session's calls on the league: every read and change of the shared files goes through
// the league's operations; what they decide is shown here.
#include <algorithm>

#include "game/game.h"

namespace game {

void Game::FreshStart() {
  state.tire_tread = 100;
  state.nitro_units = 10;
  state.nitro_potential = 100;
  state.caller_is_king = false;
}

void Game::Rejoined(const league::Stored& how) {
  if (how.kind == league::Stored::kRejoined) FreshStart();
}

void Game::RefuseSession(const league::Refusal& r) {
  door.Notice(r.why);
  end_how = r.reason;
  // A league file this node cannot use is the sysop's to mend: TALVO.LOG names it too.
  if (r.reason == "data-files") end_why_ = r.why;
  door.ClearScreen();
  if (r.reason == "same-caller") {
    door.PrintAt(10, 18, "You are already on the track on another node!", 12, 0);
    door.PrintAt(12, 12, "Finish that session first, then come back and try again.", 15, 0);
  } else {
    door.PrintAt(10, 41 - static_cast<int>(r.callerLine.size()) / 2, r.callerLine, 12, 0);
    door.PrintAt(12, 22, "Please come back and try again later!", 15, 0);
  }
  door.HoldLastWords();
  door.DoorEnd();
  door::EndProgram(door::EndReason::Normal);
}

void Game::LockFailed(const league::LockLost& lost) {
  if (lost.interrupted) {
    door.DoorEnd();
    door::EndProgram(door::EndReason::CarrierLost);
  }
  end_why_ = lost.refusal.why;
  // The wait for the lock was a wait like any other.
  if (lost.timedOut) door.ChargeWaited();
  RefuseSession(lost.refusal);
}

void Game::Unsaved(const std::optional<league::NotStored>& fault) {
  if (!fault) return;
  // No play past a change that cannot land: the session ends here, and what it kept of the
  // change goes with it (the league stays as its last stored change left it, nothing of this
  // one counted).
  end_why_ = fault->file + " could not be written (" + fault->reason +
             "): the session was ended, the change was not stored";
  RefuseSession(league::Refusal{end_why_, std::string(league::kCannotSave), "not-stored"});
}

void Game::IntroduceCaller() {
  league_.SetCaller(door.info.UserName, door.info.NodeNumber, door.info.SysopName,
                    door.info.BbsName);
  league_.webFolder = door.settings.WebFolder;
  league_.nameField = door.Drop().NameFrom;
  // A lock held by a stuck program is waited for no longer than the caller may wait for
  // anything: until his time or his silence runs out.
  league_.waitUntil = [this] {
    const door::SessionClock& clock = door.Clock();
    return std::min(clock.TimeUpAt(door.info.MinutesLeft),
                    clock.SilenceEndsAt(door.InactivityLimitMs()));
  };
}

void Game::LoadPlayer() {
  IntroduceCaller();
  if (auto r = league_.CheckFolder()) RefuseSession(*r);
  if (auto r = league_.Claim()) RefuseSession(*r);
  if (auto r = league_.CheckFiles()) RefuseSession(*r);
  const league::Loaded loaded = league_.Load([this] { SetDateValues(); });
  // Refused only now: nothing is shown to the caller while the data lock is held.
  if (loaded.refusal) RefuseSession(*loaded.refusal);
  if (loaded.freshTractor) FreshStart();
  state.caller_is_king = loaded.callerIsKing;
  if (loaded.donated) {
    state.donation_amount = 10000;
    state.donation_pending = true;
    state.donation_text = " " + door.info.SysopName + " felt sorry and DONATED to you";
    state.tire_tread = 70;
    state.nitro_units = 7;
    state.nitro_potential = 70;
  }
  if (loaded.newMonth) FreshStart();
  ShowRollover(loaded.shown);
}

void Game::SavePlayer() {
  const league::Stored how = league_.Save();
  Unsaved(how.fault);
  Rejoined(how);
}

void Game::SavePot() { Unsaved(league_.SavePot()); }

bool Game::ReloadPlayer() {
  const league::Stored how = league_.Reload();
  Unsaved(how.fault);
  Rejoined(how);
  return how.kind == league::Stored::kRejoined;
}

void Game::ReloadPot() { league_.ReloadPot(); }

void Game::AddToPurse(double amount) { Unsaved(league_.AddToPurse(amount)); }

bool Game::TakePurse(const platform::Date& today, double fee) {
  const league::Stored how = league_.TakePurse(today, fee);
  Unsaved(how.fault);
  Rejoined(how);
  if (how.kind != league::Stored::kStored) return false;
  state.caller_is_king = true;
  return true;
}

bool Game::StoreRun(const std::vector<double>& purseGains) {
  // Stored as the run leaves the tractor once the line is drawn: the cash the towing crew's
  // tip took below 0 is stored as 0, as the end of the run makes it.
  league::PlayerRecord after = league_.Player();
  if (after.cash <= 0) after.cash = 0;
  const league::Stored how = league_.StoreRun(after, purseGains);
  Unsaved(how.fault);
  if (how.kind == league::Stored::kRejoined) {
    FreshStart();
    return false;
  }
  return true;
}

void Game::LogEnd(std::string_view end) {
  IntroduceCaller();
  league_.Ended(end, end_why_);
}

}  // namespace game
