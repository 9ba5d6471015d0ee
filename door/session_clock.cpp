/*
 * Turns a clock's start and an allowance into an absolute deadline.
 */
#include "door/session_clock.h"

#include <algorithm>

namespace door {

int64_t SessionClock::SilenceEndsAt(int64_t limitMs) const {
  if (limitMs <= 0) return kNever;
  return lastActivity_ + limitMs;
}

int64_t SessionClock::TimeUpAt(int minutesLeft) const {
  const int64_t minutes = std::max<int64_t>(minutesLeft, 1);
  // With 3 minutes left: 183,000 ms after minuteBegan_.
  return minuteBegan_ + minutes * kMinuteMs;
}

}  // namespace door
