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
  return out;
}

}  // namespace

platform::LockResult LeagueLocks::Data() {
  platform::LockResult queue = files_.LockRange(kLockFile, kQueueByte, 1, true);
  if (!queue.lock) return queue;
  platform::LockResult data = files_.LockRange(kLockFile, kDataByte, 1, true);
  data.waitedUs += queue.waitedUs;
  return data;
}

platform::LockResult LeagueLocks::TryData() {
  platform::LockResult queue = files_.LockRange(kLockFile, kQueueByte, 1, false);
  if (!queue.lock) return queue;
  return files_.LockRange(kLockFile, kDataByte, 1, false);
}

platform::LockResult LeagueLocks::Bulletins() {
  return files_.LockRange(kLockFile, kBulletinsByte, 1, true);
}

platform::LockResult LeagueLocks::Claim(const Name23& name) {
  platform::LockResult table = files_.LockRange(kLockFile, kClaimsByte, 1, true);
  if (!table.lock) return Failed(table);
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
  if (!files_.WriteAt(kLockFile, SlotAt(slot), Text(name))) return Failed(table);
  mine.waitedUs = table.waitedUs;
  return mine;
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

}  // namespace league
