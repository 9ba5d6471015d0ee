// The standings from the records.
#include "league/standings.h"

#include "base/text.h"

namespace league {

// The players come by value because the sort below reorders them in place.
Standings ComputeStandings(std::vector<PlayerRecord> players, const std::optional<PotRecord>& pot,
                           std::string_view board, std::string_view monthMarker) {
  Standings s;
  s.board = std::string(board);
  const std::string start = StartLine(monthMarker);
  // std::stoi throws on text without a number, so the line is read only once HoldsDate accepts it.
  // With the month at 0-1 and the year at 6-9, 12-01-2026 gives 12 and 2026; otherwise both stay
  // 0.
  if (HoldsDate(start)) {
    s.month = (start[0] - '0') * 10 + (start[1] - '0');
    s.year = std::stoi(start.substr(6, 4));
  }
  if (pot) {
    s.purse = pot->purse;
    if (!NobodyIsKing(*pot)) s.king = std::string(base::Trim(Text(pot->king_name)));
  }
  const int count = static_cast<int>(players.size());
  if (count > 1) SortPlayers(players, 0, count);
  s.players.reserve(players.size());
  // The sort leaves the richest last: the ranking reads it from the end.
  for (int r = 1; r <= count; ++r) {
    // With three players, ranks 1, 2 and 3 read indexes 2, 1 and 0.
    const PlayerRecord& p = players[static_cast<std::size_t>(count - r)];
    StandingsRow row;
    // Only the right side is trimmed, so leading blanks stay part of the name.
    row.name = std::string(base::TrimRight(Text(p.name)));
    row.cash = p.cash;
    row.pulls = p.pulls;
    row.full_pulls = p.full_pulls;
    row.tons = p.weight_tons;
    row.motor_grade = p.motor_grade;
    row.runs_today = p.runs_today;
    row.last_played = std::string(base::TrimRight(Text(p.last_played)));
    row.stored_name = std::string(Text(p.name));
    row.stored_last_played = std::string(Text(p.last_played));
    s.players.push_back(std::move(row));
  }
  return s;
}

}  // namespace league
