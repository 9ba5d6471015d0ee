// Who of the nodes sharing the data folder could not write which league file.
#include "league/sharing.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "league/locks.h"
#include "league/log.h"
#include "league/records.h"
#include "league/track.h"

namespace league {

namespace {

// Permission bits in octal, as POSIX lays them out in a file's mode. Group write serves only to
// choose between the two pieces of advice, chgrp or chmod.
constexpr uint32_t kGroupWrite = 020, kSetGid = 02000, kSticky = 01000;

// Every file a node writes in place, appends to or replaces.
constexpr std::string_view kLeagueFiles[] = {
    kPlayersFile,   kPotFile, kMonthFile,  kScoresFile, kHighFile,
    kMonthHighFile, kLogFile, kLedgerFile, kTrackFile,  kLockFile,
};

// The mask keeps the twelve permission bits and drops the file type, so four octal digits are the
// most there can be: 0100664 gives 0664.
std::string Mode(uint32_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777u);
  return buf;
}

std::string Owned(const platform::FileFacts& f) {
  return "owner " + f.owner + ", group " + f.group + ", mode " + Mode(f.mode);
}

std::string UtcText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm utc{};
  gmtime_r(&t, &utc);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return buf;
}

}  // namespace

SharingReport CheckSharing(platform::Files& files) {
  SharingReport r;
  // Without the folder's own facts there is no owner or group to judge the files against, so the
  // report comes back empty and not blocked.
  const std::optional<platform::FileFacts> folder = files.Facts("");
  if (!folder) return r;
  const bool shared = folder->groupWrites;
  // Advice only: blocked stays false, as this concerns files made later, not a write that fails
  // now.
  if (shared && !(folder->mode & kSetGid))
    r.lines.push_back("the data folder (" + Owned(*folder) + ") is shared by the group " +
                      folder->group +
                      " but not setgid: a file made there by anything but talvo gets its "
                      "maker's group (chmod g+s)");
  if (shared && (folder->mode & kSticky)) {
    r.lines.push_back("the data folder (" + Owned(*folder) +
                      ") has the sticky bit: a node cannot replace a file another user owns "
                      "(chmod o-t)");
    r.blocked = true;
  }
  for (std::string_view name : kLeagueFiles) {
    const std::optional<platform::FileFacts> f = files.Facts(name);
    if (!f) continue;
    const std::string file(name);
    // The refusal is the whole finding; owner and mode are not judged for such a file.
    if (!f->refused.empty()) {
      r.lines.push_back(f->refused);
      r.blocked = true;
      continue;
    }
    if (!f->folderOwnerWrites) {
      r.lines.push_back(file + ": " + Owned(*f) + ": the data folder's owner, " + folder->owner +
                        ", could not write it");
      r.blocked = true;
    }
    // Tested apart from the owner's check, so one file can give two lines. Mode 0664 already lets
    // its group write, so the group must be the wrong one and chgrp is advised; 0644 gets chmod
    // g+w.
    if (shared && !f->groupWrites) {
      r.lines.push_back(
          file + ": " + Owned(*f) + ": a node of the group " + folder->group +
          " could not write it" +
          (f->mode & kGroupWrite ? " (chgrp " + folder->group + ")" : std::string(" (chmod g+w)")));
      r.blocked = true;
    }
  }
  // Information, not a fault, so blocked is left alone. A refused lock file was already reported
  // in the loop.
  if (const std::optional<platform::FileFacts> lock = files.Facts(kLockFile);
      lock && lock->refused.empty()) {
    r.lines.push_back(std::string(kLockFile) + ": " +
                      (lock->made ? "made " + UtcText(*lock->made)
                                  : std::string("there (when it was made cannot be told here)")) +
                      "; it must stay while nodes play");
  }
  return r;
}

}  // namespace league
