// The end of every session the game itself closes: scores, last month's champion, the way back.
#include <algorithm>
#include <string>

#include "base/cp437.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

namespace {

using base::operator""_cp;

// The credits on the return screen, rows 16-18 from columns 24, 23 and 20: their lengths
// centre them in the box.
constexpr std::string_view kCredits[3] = {
    "HZB NATIONALS TRACTOR PULL - talvo",
    "Ten runs a day. Come back tomorrow!!",
    "Mind the treads, and beware the strangers!",
};

}  // namespace

void Game::EndSession() {
  SavePlayer();
  SavePot();
  WriteScores();
  while (door.GetKey().empty()) {
  }
  // On a league board the national top ten fills the screen the champion's box is drawn on
  // elsewhere: the box then gets a screen of its own, in its usual place.
  ShowLastChampion(ShowNational());

  door.ClearScreen();
  door.Locate(1, 1);
  door.DrawBox(3, 10, 13, 70, "", "", 1, 15, 8, 7, 14);
  door.PrintAt(9, 23, "Thanks for playing HZB NATIONALS!!!", 0, 7);
  const int visible = static_cast<int>(("Now returning you to : " + door.info.BbsName).size());
  door.PrintAt(11, std::max(1, 40 - visible / 2), "Now returning you to :|r " + door.info.BbsName,
               0, 7);
  door.DrawBox(15, 18, 19, 63, "", "", 1, 8, 15, 0, 14);
  door.PrintAt(16, 24, kCredits[0], 7, 0);
  door.PrintAt(17, 23, kCredits[1], 7, 0);
  door.PrintAt(18, 20, kCredits[2], 7, 0);
  door.Locate(24, 1);
  door.Pause(4000, false);  // a hang-up still ends it at once

  door.ClearScreen();
  door.SetColor(7, 0);
  door.DoorEnd();
  door::EndProgram(door::EndReason::Normal);
}

void Game::ShowLastChampion(bool alone) {
  if (alone) door.ClearScreen();
  door.DrawBox(11, 10, 15, 70, " ■ LAST MONTHS ASS KICKIN' DIRT MERCHANT! ■ "_cp,
               " Hit [ENTER] One Mo' Time! ", 1, 8, 0, 1, 12);
  if (auto text = league_.LastChampion()) {
    for (const auto& line : TextLines(*text)) {
      const std::string_view t = Trim(line);
      // A line wider than the screen starts at its left edge rather than off it.
      const int col = std::max(1, 40 - static_cast<int>(t.size()) / 2);
      door.PrintAt(13, col, t, 15, 1);
    }
  }
  door.WaitEnter("", 0, 0, 23, 78);
}

}  // namespace game
