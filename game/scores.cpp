// The closing score board: the standings the bulletins are written from, as the caller sees
// them.
#include "base/numbers.h"
#include "game/format.h"
#include "game/game.h"

namespace game {

namespace {

constexpr int kListed = 20;

}  // namespace

void Game::WriteScores() {
  door.PrintAt(9, 2, Blanks(78), 0, 0);

  // The board as it stands: other nodes may have changed it since this session loaded. The
  // bulletins are written from the same standings before they are drawn.
  IntroduceCaller();
  auto standings = league_.PublishStandings(door.info.BbsName);
  if (!standings) return;
  const std::vector<league::StandingsRow>& ranked = standings->players;
  const int count = static_cast<int>(ranked.size());

  door.ClearScreen();
  door.PrintAt(1, 11,
               "Yo... |R" + std::string(TrimRight(league::Text(league_.Player().name))) +
                   "|w  the RESULTS are in!",
               7, 0);
  int top = count >= 19 ? 2 : 3;
  int bottom = count >= 19 ? 23 : count + 4;
  door.DrawBox(top, 9, bottom, 71, "", " Hit [ENTER] ", 1, 7, 8, 0, 14);

  int listed = count < kListed ? count : kListed;
  for (int r = 1; r <= listed; ++r) {
    const league::StandingsRow& p = ranked[static_cast<std::size_t>(r - 1)];
    door.PrintAt(r + top, r <= 9 ? 12 : 11, base::PlainNum(r) + "|b).|W " + p.stored_name + " ", 7,
                 0);
    std::string money = Blanks(21) + "|R$|G" + PlainMoney(p.cash);
    door.PrintAt(r + top, 48, money.substr(money.size() - 21) + ".00", 10, 0);
    std::string heading = " * TOP" + base::PlainNum(r) + " TRACTOR PULLER(S) * ";
    door.PrintAt(top, 40 - static_cast<int>(heading.size()) / 2,
                 " * |YTOP|R" + base::PlainNum(r) + "|Y TRACTOR PULLER(S)|C * ", 11, 0);
  }
  door.SetColor(0, 0);
  door.Locate(24, 1);
}

}  // namespace game
