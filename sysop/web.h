// talvo-sysop web: the league's web pages written on demand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/board_config.h"
#include "league/standings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sysop/sysop.h"

namespace sysop {

// web's own words (after "web"): [--to DIR].
int WebCommand(const std::vector<std::string>& words, platform::Files& data, platform::Clock& clock,
               int lockWaitMs, Output& o);

// The TALVO.CFG of folder, found whatever its letter case and read as the door reads it;
// nullopt when there is none to read. file: its name as found.
std::optional<base::BoardConfig> ReadBoardConfig(platform::Files& folder,
                                                 std::string* file = nullptr);

// The national standings this board holds, for its web pages: on a board in a league across
// boards (NATIONAL.CFG) once the coordinator's standings came; nullopt otherwise.
std::optional<league::NationalStandings> HeldForWeb(platform::Files& data);

// The pages from the league in data, into the folder: `to` (relative to here) when given,
// else TALVO.CFG's WebFolder= (relative to data). The board's name is TALVO.CFG's line 1.
int Web(platform::Files& data, platform::Files& here, std::optional<std::string> to,
        platform::Clock& clock, int lockWaitMs, Output& o);

}  // namespace sysop
