// The league's locks, the start of a new league and the session log line.
#include "game/league.h"

#include <cstdio>

#include "base/cp437.h"
#include "base/numbers.h"

namespace game {

using base::operator""_cp;

namespace {

// The fixed locks lie at the start of the lock file, the claims far beyond them.
constexpr int64_t kDataByte = 0;
constexpr int64_t kBulletinsByte = 1;
// Claims start at byte 1048576, so none can fall on the data or bulletins byte.
constexpr int64_t kClaimBase = int64_t{1} << 20;
constexpr int64_t kClaimSpan = int64_t{1} << 40;

}  // namespace

// All 23 bytes count, so names differing only in case or padding get different claims. Programs
// sharing the lock file must agree on this hash, the base and the span, or they would miss each
// other's claims.
int64_t ClaimOffset(const Name23& name) {
  // FNV-1a: two names sharing a byte of the lock file is a one-in-10^12 chance.
  uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    // Without the cast, a signed char of 0x80 or more would be sign-extended and give another
    // offset.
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

// Starts from a copy, so a field not reset here carries over into the new month, including one
// added to the record later.
PlayerRecord NewMonthPlayer(const PlayerRecord& caller, int month, int day, int year) {
  PlayerRecord fresh = caller;
  fresh.pulls = 0;
  fresh.full_pulls = 0;
  fresh.reserved_a = 5;
  fresh.weight_tons = 5;
  fresh.reserved_b = 5;
  fresh.cash = 10000;
  fresh.motor_grade = 1;
  fresh.last_month = base::Sat16(month);
  fresh.last_day = base::Sat16(day);
  fresh.last_year = base::Sat16(year);
  fresh.runs_today = 0;
  fresh.next_motor_price = 13500;
  return fresh;
}

// Built from a fresh record, so fields not set here take their defaults rather than the old
// purse's values.
PotRecord NewMonthPot(int todayDay, int16_t keptKingMonth) {
  PotRecord pot;
  SetText(pot.king_name, "No-One! -■- New Game!"_cp);
  pot.purse = 10000;
  pot.king_weight_tons = 5;
  pot.king_motor_grade = 1;
  pot.king_day = base::Sat16(todayDay);
  pot.king_month = keptKingMonth;
  return pot;
}

// Nothing is rolled back: kPot, for example, means that the players file has already been
// replaced.
NewLeagueFailure StartNewLeague(platform::Files& files, std::string_view players,
                                const PotRecord& pot, std::string_view today) {
  if (!files.WriteAtomic(kPlayersFile, players)) return NewLeagueFailure::kPlayers;
  if (!files.WriteAtomic(kPotFile, EncodePot(pot))) return NewLeagueFailure::kPot;
  if (!files.WriteAtomic(kMonthFile, std::string(today) + "\r\n")) return NewLeagueFailure::kMonth;
  return NewLeagueFailure::kNone;
}

// Seventeen significant digits are enough to bring back any finite double: 0.1 becomes
// 0.10000000000000001.
std::string ExactNumber(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string LogName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // Compared unsigned, so bytes from 0x80 up are kept; as negative chars they would fall below
    // 0x20 and turn into '?'.
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return out;
}

std::string FormatLogLine(const SessionLogLine& l) {
  auto cents = [](double v) {
    // Any double, however large: the text is as long as it needs to be.
    int n = std::snprintf(nullptr, 0, "%.2f", v);
    // The first call only measures. The second may write one byte past size(), as that is the
    // string's own terminating null.
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, "%.2f", v);
    return out;
  };
  char when[64];
  // The remainders keep each number within its column width, whatever the clock reports.
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", l.date.year % 10000,
                l.date.month % 100, l.date.day % 100, l.hours % 100, l.minutes % 100,
                l.seconds % 100);
  std::string line = when;
  line += " node=" + std::to_string(l.node);
  line += " end=" + std::string(l.end);
  line += " runs=" + std::to_string(l.runsAtStart) + "/" + std::to_string(l.runsAtEnd);
  line += " cash=" + cents(l.cashAtStart) + "/" + cents(l.cashAtEnd);
  line += " won=" + cents(l.purseWon);
  // The name goes last because it may hold blanks, which would otherwise blur the fields after it.
  line += " name=" + LogName(l.name) + "\r\n";
  return line;
}

}  // namespace game
