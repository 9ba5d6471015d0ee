// The board's bulletins, written from the standings: SCORES.TXT (the top twenty), HIGHPLYR.TXT
// (the leader) and MONTHIGH.TXT (last month's champion).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/money.h"
#include "league/standings.h"
#include "platform/files.h"

namespace league {

// The bulletin money field ("         $1,234,567"; "%" before a value too wide for it).
using base::BulletinMoney;

// SCORES.TXT as a whole.
std::string ScoresText(const Standings& s);
// The leader's line (" 1.) NAME $money", CR LF): HIGHPLYR.TXT, and at a month's start
// MONTHIGH.TXT. Empty while there are no players.
std::string LeaderLine(const Standings& s);

// Which outputs of the standings are made, and where the web pages go.
struct Publishing {
  bool bulletins = true;  // SCORES.TXT and HIGHPLYR.TXT
  // The web pages' folder (WebFolder=): absolute, or relative to webBase (the data folder
  // when none is given); empty for no pages.
  std::string webFolder;
  platform::Files* webBase = nullptr;
  int64_t now = 0;  // UTC seconds, when the pages say they were written
  // The national standings the board holds, on a board in a league across boards: their
  // pages go beside the board's own.
  std::optional<NationalStandings> national;
};

// Every output made from the standings, written whole: the bulletins (HIGHPLYR.TXT only
// when there is a leader) and the web pages. A new output of the standings belongs here, so
// each one follows every change the session end or the sysop's tool makes. note gets a line
// per file that could not be written; false when any could not. Call with the bulletins lock
// held.
bool PublishOutputs(platform::Files& files, const Standings& s, const Publishing& where,
                    const std::function<void(const std::string&)>& note);

}  // namespace league
