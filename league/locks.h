// The locks every program that touches the league's shared files takes: the nodes playing at
// once, and the sysop's tool while they play. Only the league's own operations take them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/records.h"
#include "league/track.h"
#include "platform/files.h"

namespace league {

// Byte ranges of this file are the locks, and its bytes from kClaimTable on the claim table.
// The operating system lets go of a lock when a program ends, however it ends: what the file
// holds means something only where a live program holds a lock on it. Every lock is checked,
// once had, to be on the file at this name: a lock on a file someone removed keeps nobody out,
// so it is taken again on the file the name leads to now.
inline constexpr std::string_view kLockFile = "TALVO.LCK";
// Where the claim table starts: one slot of kNameWidth bytes per session on the track.
inline constexpr int64_t kClaimTable = 64;

class LeagueLocks {
 public:
  explicit LeagueLocks(platform::Files& files) : files_(files) {}

  // PLAYERS.DAT, PULLPOT.DAT and NUMONTH.DAT: held for one read-modify-write and never while
  // anyone waits for a caller. Waits for the holder, or until a hang-up, or until giveUp says
  // so (every wait below likewise).
  // claim, when given, is the session's claim (from Claim): should TALVO.LCK have been removed
  // or replaced since it was made, it is made again on the file there now, before anything is
  // read or written, and onTrack (the session's TALVO.WHO line, when it has one) is put back.
  // Where another session has claimed the name there since (the same caller let in on another
  // node), neither lock is had and the result is busy.
  platform::LockResult Data(std::unique_ptr<platform::FileLock>* claim = nullptr,
                            const TrackEntry* onTrack = nullptr,
                            const platform::GiveUp& giveUp = {});
  // The same lock without waiting: busy while another holds it. For a program that waits
  // only so long (the sysop's tool).
  platform::LockResult TryData();
  // The data lock shared with other readers, without waiting: for a read that changes nothing
  // (the tool's standings, pot and check), which needs no write access to the lock file.
  platform::LockResult TryRead();
  // Rebuilding SCORES.TXT and HIGHPLYR.TXT, so that the last writer writes the newest board.
  // Taken before Data, never while holding it.
  platform::LockResult Bulletins(const platform::GiveUp& giveUp = {});
  // The same lock without waiting: busy while another holds it.
  platform::LockResult TryBulletins();
  // A caller's claim on his own record for his whole session: busy while a session holds a
  // claim on the same name (the stored 23 bytes) on another node, and no other name is ever
  // kept off by it. Never waits for a session; made without holding Data, before the load.
  platform::LockResult Claim(const Name23& name, const platform::GiveUp& giveUp = {});
  // True while a session holds the claim on name; nullopt when that cannot be told. Every
  // session that has loaded its record is seen by a caller holding Data.
  std::optional<bool> Claimed(const Name23& name);
  // The stored names of every claim held now; nullopt when that cannot be told.
  std::optional<std::vector<Name23>> HeldClaims();

 private:
  platform::LockResult OnTheFile(int64_t offset, int64_t length, bool wait, bool shared = false,
                                 const platform::GiveUp& giveUp = {});
  // A claim with the claims byte held (table); retake when the lock file changed meanwhile.
  platform::LockResult ClaimUnder(const platform::LockResult& table, const Name23& name,
                                  bool& retake);
  platform::Files& files_;
};

// What a session that cannot go on left behind, the end of its console and TALVO.LOG line;
// loaded: the caller was playing.
std::string_view WhatWasLeft(bool loaded);
// Why a session could not have its lock (not for a hang-up), for the console and TALVO.LOG;
// loaded: the caller was playing, which: the lock waited for ("the data lock").
std::string LockFailure(const platform::LockResult& r, bool loaded,
                        std::string_view which = "the data lock");

}  // namespace league
