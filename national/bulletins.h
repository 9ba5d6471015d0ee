// The board's national bulletins: NATIONAL.TXT, the standings in the style of SCORES.TXT, and
// NATHIGH.TXT, the national champion of every settled month. Every board writes the same bytes
// from the same standings, whatever it is called.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "league/standings.h"
#include "national/standings.h"

namespace national {

inline constexpr std::string_view kNationalBulletin = "NATIONAL.TXT";
inline constexpr std::string_view kChampionsBulletin = "NATHIGH.TXT";

// settled: the last settled month, shown below when it is not the month above.
std::string NationalBulletin(const league::NationalStandings& s,
                             const league::NationalStandings* settled = nullptr);
std::string ChampionsBulletin(const std::vector<Champion>& champions);

// "mm-dd-yyyy hh:mm UTC" of UTC seconds.
std::string UtcText(int64_t seconds);
// "December 2026".
std::string MonthText(int year, int month);

}  // namespace national
