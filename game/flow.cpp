// The session from start-up to the end: refusals, lockout, prices, the main loop and its menu.
#include <algorithm>
#include <string>
#include <vector>

#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"
#include "game/store_rules.h"

namespace game {

namespace {

constexpr std::string_view kLockoutFile = "LOCKOUT.USR";

}  // namespace

// The caller's name is prepared once and compared with whole lines: " bob " in the list stops BOB
// but not BOBBY. A blank name could equal a blank line, so GameMain turns blank names away before
// this is asked.
bool LockedOut(std::string_view lockoutList, std::string_view userName) {
  const std::string who = UpperAscii(Trim(userName));
  for (const auto& line : TextLines(lockoutList))
    if (UpperAscii(Trim(line)) == who) return true;
  return false;
}

namespace {

// Only a normal end uses the word the game left in how. A caller who hangs up at the judges'
// notice is logged as "hang-up", whatever end_how held by then.
std::string_view EndWord(door::EndReason reason, std::string_view how) {
  switch (reason) {
    case door::EndReason::Normal:
      return how.empty() ? "quit" : how;
    case door::EndReason::Refused:
      return "refused";
    case door::EndReason::CarrierLost:
      return "hang-up";
    case door::EndReason::TimeUp:
      return "time";
    case door::EndReason::Inactivity:
      return "inactivity";
    case door::EndReason::SysopExit:
      return "sysop-exit";
    case door::EndReason::SysopHangup:
      return "sysop-hangup";
  }
  // Reached only by a value outside the cases above, so the log line still gets a word.
  return "quit";
}

}  // namespace

// Empty entries in the settings are passed over, otherwise one would match a caller whose name is
// empty. Case does not matter, but blanks around a name do.
bool Game::IsAuthor() const {
  const std::string who = UpperAscii(door.info.UserName);
  const auto& names = door.settings.AuthorNames;
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return !n.empty() && UpperAscii(n) == who; });
}

void Game::AuthorsKey() {
  // Doubled again and again it would reach infinity, then no number, and the purse after it.
  league_.Change([](league::PlayerRecord& p) { p.cash = base::CappedMoney(p.cash * 2); });
}

void Game::GameMain(std::string_view commandLine) {
  std::vector<std::string> words;
  base::SplitWords(commandLine, words);
  GameMain(std::span<const std::string>(words).subspan(1));
}

// Runs the checks in order: ANSI, a usable name, the lockout list, then play. Each refusal sets
// end_how before EndProgram, whose ProgramEnd passes through the outer handler to be logged.
void Game::GameMain(std::span<const std::string> args) {
  door.DoorStart(args);
  // From here every session leaves its line in TALVO.LOG, sent back or played.
  try {
    door.ClearScreen();

    if (door.info.GraphicsMode != door::kAnsi) {
      end_how = "no-ansi";
      door.NewLines(9);
      door.PrintRawAt(10, 1, door.info.UserName, 7, 0);
      door.NewLines(2);
      door.PrintRawAt(12, 1, "Sorry... but you need to have your ANSI installed to play this door!",
                      7, 0);
      door.NewLines(2);
      door.PrintRawAt(15, 1, "...aborting ", 7, 0);
      door.HoldLastWords();
      door.DoorEnd();
      door::EndProgram(door::EndReason::Normal);
    }

    // A name of blanks is nobody's: no record is made for it, which the next load would drop.
    if (Trim(door.info.UserName).empty()) {
      end_how = "blank-name";
      door.Notice("The drop file gives no caller's name: the game was not started");
      door.PrintAt(10, 14, "Sorry, the BBS did not tell the game who you are.", 12, 0);
      door.PrintAt(12, 22, "Please come back and try again later!", 15, 0);
      door.HoldLastWords();
      door.DoorEnd();
      door::EndProgram(door::EndReason::Normal);
    }

    // The lockout box prints the month name and the date, so these values must be set before the
    // check.
    SetDateValues();
    CheckLockout();
    // A try of its own inside the outer one: LockFailed ends the session by throwing, and a
    // handler's exception is not caught by another handler of the same try. Nested, that end still
    // reaches the log below.
    try {
      PlaySession();
    } catch (const league::LockLost& lost) {
      LockFailed(lost);
    }
  } catch (const door::ProgramEnd& end) {
    // The line is logged first, then the same exception goes on to carry the exit status to the
    // program.
    LogEnd(EndWord(end.reason, end_how));
    throw;
  }
}

// The loop has no exit of its own: a session leaves it by an exception, such as the ProgramEnd
// that EndSession raises. Code placed after the loop would not run.
void Game::PlaySession() {
  LoadPlayer();
  // The prices come from the caller's cash, so the record must be loaded first.
  SetSessionPrices();
  ShowTitle();

  for (;;) {
    DrawMainScreen();
    // Tested on each pass, so after the tenth run the caller gets back here and JudgesCheck closes
    // the session before another menu.
    if (league_.Player().runs_today >= 10) state.runs_used_up = true;
    if (state.caller_is_king) ShowKingNotice();
    // Comes before the menu for two reasons: it works out the fee EntryFeePrompt quotes, and it
    // does not return for a caller who may not run.
    JudgesCheck();
    const std::string key = MainMenu();
    if (key == "1" && EntryFeePrompt()) {
      // A new month begun on another node since the menu: the run is the new record's first.
      if (ReloadPlayer()) SetEntryFee();
      RunPull();
    }
    if (key == "2") PitStop();
    if (key == "H") ShowHelp();
    if (key == "+" && IsAuthor()) AuthorsKey();
    // Done after every key, even an unknown one or a declined fee, so what this pass changed is
    // saved before the screen is drawn again.
    SavePlayer();
    if (key == "Q") {
      // Must be set before the call, which does not come back.
      end_how = "quit";
      EndSession();
    }
  }
}

// Returns quietly when the list is absent, cannot be read or does not name the caller. Otherwise
// it shows the notice and ends the program from here.
void Game::CheckLockout() {
  if (door.FileExists(kLockoutFile) == 0) return;
  auto list = door.Platform().files->ReadAll(kLockoutFile);
  if (!list || !LockedOut(*list, door.info.UserName)) return;

  door.ClearScreen();
  const league::Dates& dates = league_.DateValues();
  door.DrawBox(10, 8, 14, 72, " " + door.info.BbsName + " ",
               " " + state.month_name + " " + dates.day_text + ", " + dates.year_text + " ", 1, 13,
               5, 0, 9);
  door.PrintAt(12, 12, "Sorry... This door is unavailable at the present moment...", 10, 0);
  end_how = "locked-out";
  door.Pause(4000);
  door.ClearScreen();
  door.SetColor(7, 0);
  door.DoorEnd();
  door::EndProgram(door::EndReason::Normal);
}

void Game::SetSessionPrices() {
  const StorePrices prices = SessionPrices(league_.Player().cash);
  state.cash_sixth = prices.cash_sixth;
  state.plate_price = prices.plate;
  state.tire_price = prices.tire;
  state.nitro_price = prices.nitro;
}

// A ninth of the cash, or all of it when the ninth is 10 or less: 900 gives a fee of 100, while 90
// gives 10 and so costs the whole 90.
void Game::SetEntryFee() {
  const league::PlayerRecord& player = league_.Player();
  state.entry_fee = player.cash / 9;
  if (state.entry_fee <= 10) state.entry_fee = player.cash;
}

// Refreshes the entry fee, then lets the caller through or sends him home. With runs left and cash
// in hand it returns; otherwise it shows the notice and closes through EndSession, so
// PlaySession's menu is reached only by those who may play.
void Game::JudgesCheck() {
  SetEntryFee();
  const league::PlayerRecord& player = league_.Player();
  if (player.cash <= 0) {
    league_.Change([](league::PlayerRecord& p) { p.cash = 0; });
    state.is_broke = true;
  }
  // Used-up runs take precedence: a caller who is also broke gets the runs notice, and this flag
  // picks the text, the background and what happens to the cash below.
  const bool runs = state.runs_used_up;
  if (!runs && !state.is_broke) return;

  // The stored name is cut of its trailing blanks so that the dots follow it directly.
  const std::string name(TrimRight(league::Text(player.name)));
  const int bg = runs ? 1 : 4;
  door.DrawBox(15, 8, 22, 72, " From the Desk of the ", " HZB Nationals Judges ", 1, 11, 8, bg, 3);
  if (runs) {
    door.PrintAt(17, 12, name + "|w...", 10, 1);
    door.PrintAt(18, 12, "Sorry to say.... but, your allotted amount of RUNS today", 15, 1);
    door.PrintAt(19, 33, "has been reached!", 15, 1);
  } else {
    door.PrintAt(17, 12, "To:|G " + name + "|w...", 14, 4);
    door.PrintAt(18, 12, "Sorry to say.... but, the other Competitors DO-NOT allow", 14, 4);
    door.PrintAt(19, 20, "New Competition UNLESS THEY HAVE CASH!!!", 14, 4);
  }
  const platform::Date today = door.Platform().clock->Today();
  std::string next = "Next available 'Try Out' time for you is ";
  if (league_.DateValues().day_number <= 29)
    next += state.month_name + " " + base::TrimNum(today.day + 1);
  else
    next += "TOMORROW!";
  door.PrintAt(20, 15, next, 12, bg);

  // The record is stamped with today's date in both cases. A caller out of runs keeps his cash;
  // one sent away as broke is set to 0.
  league_.Change([&](league::PlayerRecord& p) {
    p.last_month = base::Sat16(today.month);
    p.last_day = base::Sat16(today.day);
    p.last_year = base::Sat16(today.year);
    if (!runs) p.cash = 0;
  });
  end_how = "judges";
  door.WaitEnter("", 0, 0, 23, 78);
  EndSession();
}

std::string Game::MainMenu() {
  door.DrawBox(19, 2, 22, 78, "", " Choose :   ", 1, 11, 8, 3, 9);
  door.PrintAt(20, 10, "|W{|Y1|W}|W Enter the |RTRACTOR PULL. ", 15, 3);
  door.PrintAt(20, 42, "|W{|Y2|W} |YPARTS|W store. (|ROPEN|W)  ", 15, 3);
  door.PrintAt(21, 10, "|W{|YH|W}|W Help!", 15, 3);
  door.PrintAt(21, 42, "|W{|YQ|W}|W Quit!", 15, 3);
  door.Locate(22, 44);
  // The authors' keys stay hidden: cyan on cyan.
  const int fg = IsAuthor() ? 3 : 12;
  // Upper-cased because PlaySession compares with capitals. Enter or an unlisted key matches none
  // of its tests, and the menu comes round again.
  return UpperAscii(door.InputField(1, fg, 3, "", "", "Y"));
}

// Only asks, taking no cash: the fee quoted is the one JudgesCheck set on this pass.
bool Game::EntryFeePrompt() {
  ReloadPot();  // the chance is at the purse as it stands, other nodes' fees in it
  door.DrawBox(19, 2, 22, 78, "", "", 1, 11, 8, 2, 15);
  door.PrintAt(20, 10,
               "It will cost you|B $|b" + TrimMoney(state.entry_fee) +
                   "|W Bucks for a chance at |R$|r" + TrimMoney(league_.Pot().purse) + "|W!",
               15, 2);
  door.PrintAt(21, 10, "Do ya wanna still go for it? (Y/n)", 15, 2);
  door.Locate(21, 44);
  const std::string answer = UpperAscii(door.InputField(1, 12, 2, "", "", "Y"));
  // Enter counts as yes; another key sends the caller back to the main loop without a run.
  return answer.empty() || answer == "Y";
}

void Game::ShowHelp() {
  door.ClearScreen();
  door.DrawBox(2, 5, 21, 75, " H - E - L - P ", "M - E - N - U ", 2, 12, 4, 0, 10);
  struct Line {
    int row;
    std::string_view text;
  };
  // Rows are screen rows inside the box drawn from 2 to 21, and the skipped ones (7, 11, 13, 16)
  // separate the paragraphs. Text starts at column 8 and must end before the border at 75; colour
  // codes such as |C take no column.
  static constexpr Line kHelp[] = {
      {4, "By PRESSING the |C(|Y1|C)|w key you will enter the Actual Competition."},
      {5, "Here you will Compete against the LAST PLAYER that had a FULL PULL"},
      {6, "that will be shown on the lower part of the screen."},
      {8, "This does NOT mean that he is BEATING you!  It simply means that"},
      {9, "he was the LAST one to get locked out of Competition because of"},
      {10, "him MAKING A FULL PULL!  Your actual score is on the last screen!"},
      {12, "BEWARE:|C A|R BLOWN MOTOR|C reduces your current motor level by one (1)."},
      {14, "In the middle of the screen, you can see the CURRENT PURSE that"},
      {15, "you can win 'IF' you make the FULL PULL within your plays!"},
      {17, "By PRESSING the |C(|Y2|C)|w key you will enter the PIT area where you "},
      {18, "can buy or REPLACE some major features of you Pulling Machine!"},
      {19, "This area can be used to ENHANCE your PULLING MACHINE to play with"},
      {20, "and can be |RCLOSED|w for business at some periods throughout the day!"},
  };
  // The first 12 is the row of the BEWARE line, the second its colour.
  for (const auto& l : kHelp) door.PrintAt(l.row, 8, l.text, l.row == 12 ? 12 : 7, 0);
  door.WaitEnter("", 0, 0, 23, 78);
  door.ClearScreen();
  door.Locate(1, 1);
  // The help wiped the screen, so the background picture is put back before the main loop goes on.
  std::string background(kBackgroundFile);
  door.ShowAnsi(background);
}

}  // namespace game
