// The board's bulletins, written from the standings: SCORES.TXT (the top twenty), HIGHPLYR.TXT
// (the leader) and MONTHIGH.TXT (last month's champion).
#pragma once

#include <functional>
#include <string>

#include "league/standings.h"
#include "platform/files.h"

namespace league {

// The bulletin money field: whole dollars grouped by commas, "$" before the first digit,
// right-aligned in 19 characters ("         $1,234,567"). A value too wide for the field
// comes out whole behind a "%", as the classic report formatter marks an overflow.
std::string BulletinMoney(double money);

// SCORES.TXT as a whole.
std::string ScoresText(const Standings& s);
// The leader's line (" 1.) NAME $money", CR LF): HIGHPLYR.TXT, and at a month's start
// MONTHIGH.TXT. Empty while there are no players.
std::string LeaderLine(const Standings& s);

// Every output made from the standings, written whole: the bulletins (HIGHPLYR.TXT only
// when there is a leader). A new output of the standings belongs here, so each one follows
// every change the session end or the sysop's tool makes. note gets a line per file that
// could not be written. Call with the bulletins lock held.
void PublishOutputs(platform::Files& files, const Standings& s,
                    const std::function<void(const std::string&)>& note);

}  // namespace league
