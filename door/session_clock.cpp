#include "door/session_clock.h"

#include <algorithm>

namespace door {

int64_t SessionClock::SilenceEndsAt(int64_t limitMs) const {
  if (limitMs <= 0) return kNever;
  const int64_t since = lastActivity_ + limitMs - minuteBegan_;
  const int64_t charges = std::max<int64_t>(1, (since + kMinuteMs - 1) / kMinuteMs);
  return minuteBegan_ + charges * kMinuteMs;
}

int64_t SessionClock::TimeUpAt(int minutesLeft) const {
  const int64_t minutes = std::max<int64_t>(minutesLeft, 1);
  return minuteBegan_ + minutes * kMinuteMs;
}

}  // namespace door
