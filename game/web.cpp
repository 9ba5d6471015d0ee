// The league's web pages at the session's end.
#include "game/web.h"

#include <cstdlib>

#include "base/cp437.h"
#include "game/game.h"
#include "league/web.h"

namespace game {

using base::operator""_cp;

// Turns the game's records into the standings value the page writer takes, then has the pages
// written. Game::WriteWebPages leaves at once when no folder is set; otherwise it reads the purse
// record and month marker under the data hold, mends its own copy of the purse and passes both,
// with the players, to StandingsFromRecords. A failed write only leaves a note.
league::Standings StandingsFromRecords(std::string_view board, std::vector<PlayerRecord> players,
                                       const PotRecord& pot, std::string_view monthMarker,
                                       int fallbackMonth, int fallbackYear) {
  league::Standings s;
  s.board = std::string(TrimRight(board));
  s.month = fallbackMonth;
  s.year = fallbackYear;
  if (HoldsMonthStart(monthMarker)) {
    std::string_view line = monthMarker;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The digits are read by position, so HoldsMonthStart must have accepted the marker first:
    // "03-01-1998" gives month 3 from places 0 and 1, and 1998 from place 6 on.
    s.month = (line[0] - '0') * 10 + (line[1] - '0');
    s.year = std::atoi(std::string(line.substr(6, 4)).c_str());
  }
  // The texts the game puts in the king's place while nobody holds the title: a new month's,
  // a reign's end, and the first purse's (which the load takes by its start, as here).
  const std::string_view king = TrimRight(Text(pot.king_name));
  const bool nobody = king == "No-One! -■- New Game!"_cp || king == "Gave Up His Title!" ||
                      Trim(king).starts_with("The AUTHOR!  ;)");
  if (!nobody) s.king = std::string(king);
  s.purse = pot.purse;

  const int count = static_cast<int>(players.size());
  SortPlayers(players, 0, count);
  s.players.reserve(players.size());
  for (int r = 1; r <= count; ++r) {
    // The sort leaves the richest last, so with three players rank 1 reads index 2 and rank 3
    // reads index 0.
    const PlayerRecord& p = players[static_cast<std::size_t>(count - r)];
    s.players.push_back({std::string(TrimRight(Text(p.name))), p.cash, p.pulls, p.full_pulls,
                         p.weight_tons, p.motor_grade,
                         std::string(TrimRight(Text(p.last_played)))});
  }
  return s;
}

void Game::WriteWebPages(std::vector<PlayerRecord> players) {
  const std::string& folder = door.settings.WebFolder;
  if (folder.empty()) return;
  auto& files = *door.Platform().files;
  PotRecord stored = pot;
  std::string marker;
  {
    // The hold covers the two reads only and ends with this block, before the pages are written.
    DataHold hold(*this);
    if (auto p = StoredPot()) stored = *p;
    marker = files.ReadAll(kMonthFile).value_or("");
  }
  MendPot(stored);
  const league::Standings s = StandingsFromRecords(door.info.BbsName, std::move(players), stored,
                                                   marker, state.month_number, state.year_number);
  const league::WebWrite done =
      league::WriteWebPages(files, folder, s, door.Platform().clock->UtcSeconds());
  if (!done.ok) Note("The web pages were not written: " + done.failure);
}

}  // namespace game
