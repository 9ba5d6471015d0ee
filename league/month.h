// The start of a new league: the month's end, and the sysop's reset.
#pragma once

#include <string>
#include <string_view>

#include "league/records.h"
#include "platform/files.h"

namespace league {

// The caller's record as a new month starts it: name, spare text, last_played and pulls_left
// kept; the dates given (the load's date values); everything else as for a new tractor.
PlayerRecord NewMonthPlayer(const PlayerRecord& caller, int month, int day, int year);
// The purse of a new month: nobody is king, 10000 to win, king_month kept from the old purse.
PotRecord NewMonthPot(int todayDay, int16_t keptKingMonth);

// Which file a new league could not write (none when all were written).
enum class NewLeagueFailure { kNone, kPlayers, kPot, kMonth };
// Replaces PLAYERS.DAT by `players` (whole records; empty for a league without players),
// then PULLPOT.DAT, then marks the month as started on `today` ("mm-dd-yyyy") in NUMONTH.DAT.
// The mark comes last, so a failure leaves a month that is restarted again at the next load.
// Each file is replaced whole. Call with the data lock held.
NewLeagueFailure StartNewLeague(platform::Files& files, std::string_view players,
                                const PotRecord& pot, std::string_view today);

}  // namespace league
