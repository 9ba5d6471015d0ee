// Time keeping: the time of day, the minute charge and the inactivity limit. Durations are
// measured on the monotonic clock; only the seed and the dates read the time of day.
#include <algorithm>

#include "base/numbers.h"
#include "door/door.h"

namespace door {
using base::Sat16;

namespace {

constexpr float kDay = 86400;

}  // namespace

float Door::SecondsNow() {
  int h = 0, m = 0, s = 0, hu = 0;
  platform_.clock->ReadClock(h, m, s, hu);
  float t = static_cast<float>(h * 3600 + m * 60 + s) + static_cast<float>(hu) / 100.0f;
  if (t <= 1.0f) t += kDay;  // the first second after midnight
  return t;
}

int64_t Door::NowMs() { return platform_.clock->MonotonicMs(); }

int64_t Door::TimeUpAtMs() const {
  // The charge that takes the last minute ends the session; a time of 0 or less, the first.
  const int64_t minutes = std::max<int64_t>(info.MinutesLeft, 1);
  return info.LastMinuteTick + minutes * kMinuteMs;
}

void Door::ChargeMinute() {
  if (InactivityLimitMs() > 0 && NowMs() - info.LastActivity >= InactivityLimitMs()) {
    SayWhyItEnds(EndReason::Inactivity);
    DoorEnd();
    ClearLocalScreen();
    EndProgram(EndReason::Inactivity);
  }
  // Saturates: a drop file's -32768 must not wrap round to 32767 minutes.
  info.MinutesLeft = Sat16(int64_t{info.MinutesLeft} - 1);
  if (info.MinutesLeft <= 0) {
    SayWhyItEnds(EndReason::TimeUp);
    ClearLocalScreen();
    DoorEnd();
    ClearLocalScreen();
    EndProgram(EndReason::TimeUp);
  }
  DrawStatusLine();
}

}  // namespace door
