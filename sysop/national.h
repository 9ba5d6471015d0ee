// talvo-sysop national ...: the league across boards, from the sysop's side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "sysop/sysop.h"

namespace sysop {

// The words after "national"; files is the data folder.
int RunNational(const std::vector<std::string>& words, platform::Files& files,
                platform::Clock& clock, int lockWaitMs, Output& o);

}  // namespace sysop
