// The league's standings value from the game's records, for the web pages. Stands in until
// the league part computes its standings from the records itself.
#pragma once

#include <string_view>
#include <vector>

#include "game/records.h"
#include "league/standings.h"

namespace game {

// The standings as the bulletin ranks them: players sorted by SortPlayers, read from the
// richest down (all of them, not the bulletin's twenty). The month and year come from the
// month marker's start date, or the fallbacks when it holds none. Nobody is king while the
// purse record holds one of the game's placeholder names.
league::Standings StandingsFromRecords(std::string_view board, std::vector<PlayerRecord> players,
                                       const PotRecord& pot, std::string_view monthMarker,
                                       int fallbackMonth, int fallbackYear);

}  // namespace game
