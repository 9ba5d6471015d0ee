// The locks every program that touches the league's shared files takes: the nodes playing at
// once, and the sysop's tool while they play. Only the league's own operations take them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "league/records.h"
#include "platform/files.h"

namespace league {

// Byte ranges of this file are the locks. The operating system lets go of them when a program
// ends, however it ends, so the file itself may stay: its existence means nothing.
inline constexpr std::string_view kLockFile = "TALVO.LCK";

class LeagueLocks {
 public:
  explicit LeagueLocks(platform::Files& files) : files_(files) {}

  // PLAYERS.DAT, PULLPOT.DAT and NUMONTH.DAT: held for one read-modify-write and never while
  // anyone waits for a caller. Waits for the holder.
  platform::LockResult Data();
  // The same lock without waiting: busy while another holds it. For a program that waits
  // only so long (the sysop's tool).
  platform::LockResult TryData();
  // Rebuilding SCORES.TXT and HIGHPLYR.TXT, so that the last writer writes the newest board.
  // Taken before Data, never while holding it.
  platform::LockResult Bulletins();
  // A caller's claim on his own record for his whole session: never waits, and is busy while
  // the same name (the stored 23 bytes) plays on another node. Other callers never meet it.
  platform::LockResult Claim(const Name23& name);
  // True while a session holds the claim on name; nullopt when that cannot be told.
  std::optional<bool> Claimed(const Name23& name);

 private:
  platform::Files& files_;
};

// Where a name's claim lies in the lock file (a hash of its 23 bytes, past the fixed locks).
int64_t ClaimOffset(const Name23& name);

}  // namespace league
