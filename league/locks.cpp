// The league's locks: bytes of one lock file, and the claim table in it.
#include "league/locks.h"

#include <algorithm>

namespace league {

namespace {

// The fixed locks lie at the start of the lock file.
constexpr int64_t kDataByte = 0;
constexpr int64_t kBulletinsByte = 1;
// Held while a claim is looked for and made, so two nodes never make one for the same name.
constexpr int64_t kClaimsByte = 2;
// The data lock's queue: taken before the data lock and let go once it is had, so at most one
// waits for the data lock itself. A holder that lets go and comes straight back stands behind
// the one already waiting, rather than taking the lock again before that one wakes.
constexpr int64_t kQueueByte = 3;
// A slot holds the stored name of its session's caller and is held by a lock on its own bytes;
// a slot nobody holds is free, whatever it reads. Callers are told apart by their whole names,
// never by a hash of them that another name could be made to share.
constexpr int kMaxClaims = 4096;

int64_t SlotAt(std::size_t slot) { return kClaimTable + static_cast<int64_t>(slot) * kNameWidth; }

// The names in the claim table's slots; nullopt when the lock file cannot be read.
std::optional<std::vector<Name23>> ClaimTable(platform::Files& files) {
  const std::optional<int64_t> size = files.Size(kLockFile);
  if (!size) return std::nullopt;
  std::vector<Name23> slots;
  if (*size <= kClaimTable) return slots;
  const int64_t len = std::min<int64_t>(*size - kClaimTable, int64_t{kMaxClaims} * kNameWidth);
  auto bytes = files.ReadAt(kLockFile, kClaimTable, len);
  if (!bytes) return std::nullopt;
  for (std::size_t at = 0; at < bytes->size(); at += kNameWidth) {
    Name23 name{};  // a torn last slot reads as zero bytes
    bytes->copy(name.data(), kNameWidth, at);
    slots.push_back(name);
  }
  return slots;
}

// What a request that got nowhere came to, without the lock.
platform::LockResult Failed(const platform::LockResult& r) {
  platform::LockResult out;
  out.waitedUs = r.waitedUs;
  out.interrupted = r.interrupted;
  out.timedOut = r.timedOut;
  return out;
}

// A caller's claim: the lock on his slot, and the name it was made for, so it can be made
// again on a lock file that replaced the one it is on.
class ClaimLock : public platform::FileLock {
 public:
  ClaimLock(std::unique_ptr<platform::FileLock> slot, const Name23& claimed)
      : name(claimed), slot_(std::move(slot)) {}
  bool StillAtName() const override { return slot_->StillAtName(); }
  const Name23 name;

 private:
  std::unique_ptr<platform::FileLock> slot_;
};

// Tries for a lock on a file that someone keeps removing, before giving up.
constexpr int kRetakes = 8;

}  // namespace

platform::LockResult LeagueLocks::OnTheFile(int64_t offset, int64_t length, bool wait,
                                            bool shared, const platform::GiveUp& giveUp) {
  int64_t waited = 0;
  for (int attempt = 0; attempt < kRetakes; ++attempt) {
    platform::LockResult r = shared ? files_.ReadLockRange(kLockFile, offset, length, wait)
                                    : files_.LockRange(kLockFile, offset, length, wait, giveUp);
    r.waitedUs += waited;
    if (!r.lock || r.lock->StillAtName()) return r;
    // Opened a moment before the file was removed or replaced: let go, and on the new one.
    waited = r.waitedUs;
  }
  platform::LockResult none;
  none.waitedUs = waited;
  return none;
}

platform::LockResult LeagueLocks::Data(std::unique_ptr<platform::FileLock>* claim,
                                       const TrackEntry* onTrack,
                                       const platform::GiveUp& giveUp) {
  platform::LockResult queue = OnTheFile(kQueueByte, 1, true, false, giveUp);
  if (!queue.lock) return queue;
  platform::LockResult r = OnTheFile(kDataByte, 1, true, false, giveUp);
  r.waitedUs += queue.waitedUs;
  queue.lock.reset();
  if (!r.lock || claim == nullptr || !*claim || (*claim)->StillAtName()) return r;
  const auto* held = dynamic_cast<const ClaimLock*>(claim->get());
  if (held == nullptr) return r;
  // The claim is on a file nobody opens any more: a second node let the same caller in, or
  // will. Made again here, under the data lock, before the session reads or writes anything.
  const Name23 name = held->name;
  claim->reset();
  platform::LockResult again = Claim(name, giveUp);
  if (!again.lock) {
    platform::LockResult lost = Failed(r);
    lost.busy = again.busy;
    return lost;
  }
  *claim = std::move(again.lock);
  if (onTrack) AddToTrack(files_, *onTrack);
  return r;
}

platform::LockResult LeagueLocks::TryData() {
  platform::LockResult queue = OnTheFile(kQueueByte, 1, false);
  if (!queue.lock) return queue;
  return OnTheFile(kDataByte, 1, false);
}

platform::LockResult LeagueLocks::TryRead() { return OnTheFile(kDataByte, 1, false, true); }

platform::LockResult LeagueLocks::Bulletins(const platform::GiveUp& giveUp) {
  return OnTheFile(kBulletinsByte, 1, true, false, giveUp);
}

platform::LockResult LeagueLocks::TryBulletins() { return OnTheFile(kBulletinsByte, 1, false); }

platform::LockResult LeagueLocks::Claim(const Name23& name, const platform::GiveUp& giveUp) {
  for (int attempt = 0; attempt < kRetakes; ++attempt) {
    platform::LockResult table = OnTheFile(kClaimsByte, 1, true, false, giveUp);
    if (!table.lock) return Failed(table);
    bool retake = false;
    platform::LockResult mine = ClaimUnder(table, name, retake);
    if (!retake) return mine;
  }
  return {};
}

platform::LockResult LeagueLocks::ClaimUnder(const platform::LockResult& table, const Name23& name,
                                             bool& retake) {
  auto slots = ClaimTable(files_);
  if (!slots) return Failed(table);
  std::optional<std::size_t> free;
  for (std::size_t s = 0; s < slots->size(); ++s) {
    const std::optional<bool> held = files_.RangeLocked(kLockFile, SlotAt(s), kNameWidth);
    if (!held) return Failed(table);
    if (!*held) {
      if (!free) free = s;
    } else if ((*slots)[s] == name) {
      platform::LockResult busy = Failed(table);
      busy.busy = true;
      return busy;
    }
  }
  const std::size_t slot = free.value_or(slots->size());
  if (slot >= static_cast<std::size_t>(kMaxClaims)) return Failed(table);
  // Slots are taken only under kClaimsByte, so a free one stays free until it is taken here.
  platform::LockResult mine = files_.LockRange(kLockFile, SlotAt(slot), kNameWidth, false);
  if (!mine.lock) return Failed(table);
  // The table read and the slot locked must be of the file at the name, or all is done again.
  if (!mine.lock->StillAtName() || !table.lock->StillAtName()) {
    retake = true;
    return Failed(table);
  }
  if (!files_.WriteAt(kLockFile, SlotAt(slot), Text(name))) return Failed(table);
  platform::LockResult claim;
  claim.lock = std::make_unique<ClaimLock>(std::move(mine.lock), name);
  claim.waitedUs = table.waitedUs;
  return claim;
}

std::optional<bool> LeagueLocks::Claimed(const Name23& name) {
  // Not under kClaimsByte: a claim still being made belongs to a session that has not loaded
  // yet, and its load waits for whoever holds Data.
  const std::optional<bool> any =
      files_.RangeLocked(kLockFile, kClaimTable, int64_t{kMaxClaims} * kNameWidth);
  if (!any || !*any) return any;
  auto slots = ClaimTable(files_);
  if (!slots) return std::nullopt;
  for (std::size_t s = 0; s < slots->size(); ++s) {
    if ((*slots)[s] != name) continue;
    const std::optional<bool> held = files_.RangeLocked(kLockFile, SlotAt(s), kNameWidth);
    if (!held || *held) return held;
  }
  return false;
}

std::optional<std::vector<Name23>> LeagueLocks::HeldClaims() {
  std::vector<Name23> held;
  const std::optional<bool> any =
      files_.RangeLocked(kLockFile, kClaimTable, int64_t{kMaxClaims} * kNameWidth);
  if (!any) return std::nullopt;
  if (!*any) return held;
  auto slots = ClaimTable(files_);
  if (!slots) return std::nullopt;
  for (std::size_t s = 0; s < slots->size(); ++s) {
    const std::optional<bool> locked = files_.RangeLocked(kLockFile, SlotAt(s), kNameWidth);
    if (!locked) return std::nullopt;
    if (*locked) held.push_back((*slots)[s]);
  }
  return held;
}

std::string_view WhatWasLeft(bool loaded) {
  return loaded ? "the session was ended, nothing more was stored"
                : "every data file was left as it is";
}

std::string LockFailure(const platform::LockResult& r, bool loaded, std::string_view which) {
  if (r.timedOut)
    return "waited " + std::to_string((r.waitedUs + 500'000) / 1'000'000) + " s for " +
           std::string(which) + " of " + std::string(kLockFile) +
           ", which another program held all that time (a node or a tool stopped or stuck "
           "inside a change): " +
           std::string(WhatWasLeft(loaded));
  if (r.busy)
    return std::string(kLockFile) +
           " was removed while this caller played, and another node has let the same caller in "
           "on the new one: the session was ended, nothing more was stored";
  return std::string(kLockFile) +
         " cannot be opened, read, written and locked (a folder or no regular file in its place, "
         "no permission, a full disk): " +
         std::string(WhatWasLeft(loaded));
}

}  // namespace league
