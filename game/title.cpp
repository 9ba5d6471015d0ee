// The title, the status screen and the pull-king's screens.
#include <algorithm>
#include <optional>
#include <string>

#include "base/cp437.h"
#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

namespace {

using base::operator""_cp;

// An empty answer from GetKey counts as no key yet and is asked for again, so this returns only
// once a key has come.
void WaitAnyKey(door::Door& door) {
  while (door.GetKey().empty()) {
  }
}

}  // namespace

// Runs in a fixed order: title, reload, donation notice, end of an expired reign, background. The
// reloads come after the key wait because other nodes may change the shared files while the title
// stands.
void Game::ShowTitle() {
  door.Locate(1, 1);
  std::string title(kTitleFile);
  door.ShowAnsi(title);
  WaitAnyKey(door);
  // The result can be dropped: when the caller had to be rejoined, ReloadPlayer has already put
  // the session's values back to a fresh start.
  ReloadPlayer();
  ReloadPot();

  if (state.donation_pending) {
    door.DrawBox(15, 8, 18, 72, "", " Hit [ENTER] ", 1, 0, 8, 4, 12);
    const std::string amount = base::PlainNum(state.donation_amount);
    const std::string text = state.donation_text + "|g $|G" + amount + ".00 ";
    // Measures the text without its color codes |g and |G, which take no room on the screen. A
    // visible length of 41 starts at column 40 - 20 = 20; from 80 on the subtraction gives 0 or
    // less, and column 1 is used.
    const int visible = static_cast<int>((state.donation_text + "$ " + amount + ".00 ").size());
    door.PrintAt(16, std::max(1, 40 - visible / 2), text, 14, 4);  // a long sysop name
    door.PrintAt(17, 12, " ...along with some decent tires and some spare NITRAX! ", 11, 4);
    door.GetKeyNoWait();  // a key already waiting is not taken as the Enter
    door.WaitEnter("", 0, 0, 23, 78);
  }

  // Must come before the background is drawn, since the farewell clears the screen.
  CheckReign();
  door.Locate(1, 1);
  std::string background(kBackgroundFile);
  door.ShowAnsi(background);
}

// Lets the league end a reign that has run out and shows the farewell only if one did. A failed
// write ends the session inside Unsaved, so no farewell is shown for a change that was not stored.
void Game::CheckReign() {
  const league::ReignEnd reign = league_.EndExpiredReign();
  Unsaved(reign.fault);
  if (!reign.departed) return;
  state.caller_is_king = false;
  const std::string& king = *reign.departed;
  // The trimmed name is for the middle of a sentence, where trailing blanks would leave a gap; the
  // line naming the last king ends with the name and uses it as it came.
  const std::string kingTrimmed(TrimRight(king));

  door.ClearScreen();
  door.DrawBox(3, 5, 11, 75, " A FOND FAREWELL! ", " To A GREAT PULL-KING! ", 1, 6, 14, 0, 10);
  door.PrintAt(5, 7, "Let's Give |R" + kingTrimmed + "|W A BIG ROUND OF APPLAUSE!", 15, 0);
  door.PrintAt(6, 7, "He Had The Title of |CPULL KING |WFor The Last 3 Days! However...", 15, 0);
  door.PrintAt(7, 7, "I'm Sorry To Say That He Had To Step Down Briefly For Awhile In", 15, 0);
  door.PrintAt(8, 7, "Order To Serve Out His Term In Jail For Conspiracy Charges!", 15, 0);
  door.PrintAt(9, 50, "...|M" + door.info.SysopName, 5, 0);
  door.PrintAt(14, 16, "The Last KING PULLER was:|Y " + king, 7, 0);
  door.PrintAt(15, 21, "Current KING PULLER: |RNo-One!", 7, 0);
  // The amount is fixed text, not read from the pot, so it must be kept in step with the bonus the
  // league adds.
  door.PrintAt(17, 12, "A Bonus of |G$50,000|W has been added to the Pullin' Pur$e!", 15, 0);
  door.PrintAt(19, 33, "GO - FOR - IT!", 12, 0);
  door.PrintAt(22, 35, "Hit [ENTER]", 15, 0);
  door.WaitEnter("", 0, 0, 23, 78);
}

// Prints only the changing values, at fixed places: the player's on the left, the king's on the
// right in the same rows. The king's numbers come from the pot record, so they are as fresh as its
// last store, not as his own record.
void Game::DrawMainScreen() {
  // The purse and the king as stored now: other nodes play for the same purse.
  ReloadPot();
  const league::PlayerRecord& player = league_.Player();
  const league::PotRecord& pot = league_.Pot();
  // Another node may have crowned someone else since the last look. This only takes the title
  // away; it never grants it.
  if (state.caller_is_king && pot.king_name != player.name) state.caller_is_king = false;
  const std::string purse = " Current Pullin' Pur$e : |G$ " + TrimMoney(pot.purse) + ".00";
  // The length counts the two characters of "|G", as the purse line always has.
  state.purse_column =
      static_cast<int>(base::RoundHalfEven(43.0 - static_cast<double>(purse.size()) / 2.0));
  door.Locate(1, 1);
  door.PrintAt(9, state.purse_column, purse, 15, 0);
  door.Locate(1, 1);

  // Printed after a number to wipe what a longer one left behind, as when 1000 is followed by 5.
  const std::string eleven = Blanks(11);
  door.PrintAt(3, 14, std::string(league::Text(player.name)), 0, 3);
  door.PrintAt(4, 16, base::PlainNum(player.pulls) + eleven, 15, 0);
  door.PrintAt(5, 16, base::PlainNum(player.full_pulls) + eleven, 15, 0);
  door.PrintAt(6, 16, base::PlainNum(player.weight_tons) + "|w Tons.   ", 15, 0);
  // The cash field is blanked first, so no digits of a longer amount remain beside the new one.
  door.PrintAt(7, 16, Blanks(21), 0, 0);
  door.PrintAt(7, 16, PlainMoney(player.cash) + ".00", 15, 0);

  door.PrintAt(3, 54, std::string(league::Text(pot.king_name)), 14, 4);
  door.PrintAt(4, 58, base::PlainNum(pot.king_pulls) + eleven, 10, 0);
  door.PrintAt(5, 58, base::PlainNum(pot.king_full_pulls) + eleven, 10, 0);
  door.PrintAt(6, 58, base::PlainNum(pot.king_weight_tons) + " Tons.   ", 10, 0);
  door.PrintAt(7, 58, Blanks(21), 0, 0);
  door.PrintAt(7, 58, PlainMoney(pot.king_cash) + ".00", 10, 0);
}

// Tells the reigning king he cannot pull now, then stores and ends the session.
void Game::ShowKingNotice() {
  // Set before anything is stored, so that a failed store can replace it with its own reason,
  // "not-stored".
  end_how = "king";
  const league::PlayerRecord& player = league_.Player();
  const league::PotRecord& pot = league_.Pot();
  door.DrawBox(12, 6, 21, 74, " CONGRATULATIONS ", " HZB Nationals PULL-KING! ", 1, 11, 8, 0, 14);
  // Clears columns 13 to 45 of the prompt row; it has to come before the new prompt, which starts
  // at column 35 of that row.
  door.PrintAt(23, 13, Blanks(33), 0, 0);
  door.PrintAt(14, 9,
               std::string(TrimRight(league::Text(pot.king_name))) +
                   "|c...|W but now you can't pull another sled",
               10, 0);
  door.PrintAt(15, 9, "until your are |RDe-Throned|W -or- a period of|R 3 days pass |Wwithout", 15,
               0);
  door.PrintAt(16, 9, "anyone beating your Pull -or- A |RNEW MONTH |Warrives!", 15, 0);
  door.PrintAt(17, 9,
               "You have|R" + base::PlainNum(player.pulls_left) +
                   "|W PULLS left for today should someone else pull the",
               15, 0);
  door.PrintAt(18, 9, "sled to a FULL PULL and you want to play|C HZB's Tractor Pull", 15, 0);
  door.PrintAt(19, 9, "Nationals again|w...", 11, 0);
  door.PrintAt(23, 35, "Hit [ENTER]", 12, 0);

  // The pot keeps the king's statistics as they are now, while he is still the stored king.
  Unsaved(league_.StoreKingStats());
  // The king's statistics are stored before this wait, so a caller who drops off at the prompt
  // does not lose them.
  door.WaitEnter("", 0, 0, 23, 78);
  SavePlayer();
  EndSession();
}

}  // namespace game
