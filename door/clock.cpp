// Time keeping: seconds since midnight, the minute charge and the inactivity limit.
#include "door/door.h"

namespace door {

namespace {

constexpr float kInactivityLimit = 180;
constexpr float kDay = 86400;

}  // namespace

float Door::SecondsNow() {
  int h = 0, m = 0, s = 0, hu = 0;
  platform_.clock->ReadClock(h, m, s, hu);
  float t = static_cast<float>(h * 3600 + m * 60 + s) + static_cast<float>(hu) / 100.0f;
  if (t <= 1.0f) t += kDay;  // the first second after midnight
  return t;
}

void Door::ChargeMinute() {
  // A silence that spans midnight is measured across it, like the minute count.
  float silent = SecondsNow() - static_cast<float>(info.LastActivity);
  if (silent < 0) silent += kDay;
  if (silent >= kInactivityLimit) {
    DoorEnd();
    ClearLocalScreen();
    EndProgram(EndReason::Inactivity);
  }
  --info.MinutesLeft;
  if (info.MinutesLeft <= 0) {
    ClearLocalScreen();
    DoorEnd();
    ClearLocalScreen();
    EndProgram(EndReason::TimeUp);
  }
  DrawStatusLine();
}

}  // namespace door
