// talvo-sysop: the sysop's commands on a league's data folder, as plain text for a pipe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace sysop {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kDamageLeft = 1;  // check found damage and was not asked to mend it
inline constexpr int kRefused = 2;     // bad command line, no league there, no such player
inline constexpr int kBusy = 3;        // the league stayed locked, or the caller is playing now
inline constexpr int kFileError = 4;   // a data file or the lock file could not be used
inline constexpr int kSetUp = 5;       // national run: the set-up stops the mail (a folder, the roster, the key)

// A stored text (a name, a date, a line of a data file) in the tool's output: UTF-8, control
// bytes as '?', the rule of every text the game shows.
inline std::string Shown(std::string_view cp437) { return base::PrintableUtf8(cp437); }

struct Output {
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// One command: words after the program name and its options ("standings", "remove", "JOHN",
// ...). files is the data folder; the clock's day dates a new league and a mended month marker.
int RunCommand(const std::vector<std::string>& words, platform::Files& files,
               platform::Clock& clock, int lockWaitMs, Output& o);

// The whole command line (argv without the program name), data folder options included.
int Main(const std::vector<std::string>& args, platform::Clock& clock, Output& o);

}  // namespace sysop
