// The board's standings as the league across boards takes them, read from the data files.
#pragma once

#include <optional>
#include <string_view>

#include "league/standings.h"
#include "platform/files.h"

namespace game {

// Every player of the month ranked as the bulletin ranks them, the king and the purse, the
// league's month from the month marker. The caller holds the data lock. nullopt when the
// player file is there but cannot be read.
std::optional<league::Standings> BoardStandings(platform::Files& files, std::string_view board);

}  // namespace game
