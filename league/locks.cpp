// The league's locks: bytes of one lock file.
#include "league/locks.h"

namespace league {

namespace {

// The fixed locks lie at the start of the lock file, the claims far beyond them.
constexpr int64_t kDataByte = 0;
constexpr int64_t kBulletinsByte = 1;
constexpr int64_t kClaimBase = int64_t{1} << 20;
constexpr int64_t kClaimSpan = int64_t{1} << 40;

}  // namespace

int64_t ClaimOffset(const Name23& name) {
  // FNV-1a: two names sharing a byte of the lock file is a one-in-10^12 chance.
  uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  return kClaimBase + static_cast<int64_t>(h % static_cast<uint64_t>(kClaimSpan));
}

platform::LockResult LeagueLocks::Data() { return files_.LockRange(kLockFile, kDataByte, 1, true); }

platform::LockResult LeagueLocks::TryData() {
  return files_.LockRange(kLockFile, kDataByte, 1, false);
}

platform::LockResult LeagueLocks::Bulletins() {
  return files_.LockRange(kLockFile, kBulletinsByte, 1, true);
}

platform::LockResult LeagueLocks::Claim(const Name23& name) {
  return files_.LockRange(kLockFile, ClaimOffset(name), 1, false);
}

std::optional<bool> LeagueLocks::Claimed(const Name23& name) {
  return files_.RangeLocked(kLockFile, ClaimOffset(name), 1);
}

}  // namespace league
