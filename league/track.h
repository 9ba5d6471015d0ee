// The callers on the track now: TALVO.WHO, one line a session, kept under the data lock. A
// line only tells who said he plays; the caller's claim tells whether he still does, so a
// node that was killed leaves a line nobody is shown.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "league/records.h"
#include "platform/files.h"

namespace league {

inline constexpr std::string_view kTrackFile = "TALVO.WHO";

struct TrackEntry {
  int node = 0;
  std::string since;  // "2026-12-22T23:59:58"
  std::string name;   // as the BBS gave it; control bytes shown as '?'
};

// With the data lock held. False when the file could not be written.
bool AddToTrack(platform::Files& files, const TrackEntry& e);
void RemoveFromTrack(platform::Files& files, const TrackEntry& e);
// Every line of the file, playing or not.
std::vector<TrackEntry> ReadTrack(platform::Files& files);
// The callers whose claim is held now: on the track. Lines whose claim cannot be told are
// shown too (they may play).
std::vector<TrackEntry> OnTrack(platform::Files& files);

// One session's caller: his claim on his own record for the whole session, and his line in
// TALVO.WHO while he plays.
class CallerOnTrack {
 public:
  // The claim (LeagueLocks::Claim): kept when had; busy while the same name plays elsewhere.
  platform::LockResult Claim(platform::Files& files, const Name23& name,
                             const platform::GiveUp& giveUp = {});
  bool claimed() const { return claim_ != nullptr; }
  // With the data lock held.
  void Join(platform::Files& files, TrackEntry e);
  // With the data lock held; nothing when he never joined.
  void Leave(platform::Files& files);
  bool onTrack() const { return onTrack_; }
  // For the data lock (LeagueLocks::Data): the claim, made again there should TALVO.LCK have
  // been replaced since, and the line put back with it.
  std::unique_ptr<platform::FileLock>* claim() { return &claim_; }
  const TrackEntry* entry() const { return onTrack_ ? &entry_ : nullptr; }

 private:
  std::unique_ptr<platform::FileLock> claim_;
  bool onTrack_ = false;
  TrackEntry entry_;
};

}  // namespace league
