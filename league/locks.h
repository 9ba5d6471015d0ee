// The locks every program that touches the league's shared files takes: the nodes playing at
// once, and the sysop's tool while they play. Only the league's own operations take them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/records.h"
#include "platform/files.h"

namespace league {

// Byte ranges of this file are the locks, and its bytes from kClaimTable on the claim table.
// The operating system lets go of a lock when a program ends, however it ends: what the file
// holds means something only where a live program holds a lock on it.
inline constexpr std::string_view kLockFile = "TALVO.LCK";
// Where the claim table starts: one slot of kNameWidth bytes per session on the track.
inline constexpr int64_t kClaimTable = 64;

class LeagueLocks {
 public:
  explicit LeagueLocks(platform::Files& files) : files_(files) {}

  // PLAYERS.DAT, PULLPOT.DAT and NUMONTH.DAT: held for one read-modify-write and never while
  // anyone waits for a caller. Waits for the holder, or until a hang-up.
  platform::LockResult Data();
  // The same lock without waiting: busy while another holds it. For a program that waits
  // only so long (the sysop's tool).
  platform::LockResult TryData();
  // Rebuilding SCORES.TXT and HIGHPLYR.TXT, so that the last writer writes the newest board.
  // Taken before Data, never while holding it.
  platform::LockResult Bulletins();
  // A caller's claim on his own record for his whole session: busy while a session holds a
  // claim on the same name (the stored 23 bytes) on another node, and no other name is ever
  // kept off by it. Never waits for a session; made without holding Data, before the load.
  platform::LockResult Claim(const Name23& name);
  // True while a session holds the claim on name; nullopt when that cannot be told. Every
  // session that has loaded its record is seen by a caller holding Data.
  std::optional<bool> Claimed(const Name23& name);
  // The stored names of every claim held now; nullopt when that cannot be told.
  std::optional<std::vector<Name23>> HeldClaims();

 private:
  platform::Files& files_;
};

}  // namespace league
