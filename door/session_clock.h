// The session's two clocks, in milliseconds on the monotonic clock: when the caller was last
// active (output or a key) and when the minute being counted began. Durations only, so there is
// no midnight to get wrong. Times come in, answers go out: it knows nothing of the door.
#pragma once

#include <cstdint>

namespace door {

class SessionClock {
 public:
  // A minute is charged once this long has passed since it began.
  static constexpr int64_t kMinuteMs = 61'000;
  static constexpr int64_t kNever = INT64_MAX;

  // Both clocks from now: the session's start, or a wait the caller is not to pay for.
  void Restart(int64_t nowMs) { lastActivity_ = minuteBegan_ = nowMs; }
  // Output or a key.
  void Active(int64_t nowMs) { lastActivity_ = nowMs; }
  // The minute being counted begins: after a charge, or when the sysop changes the time.
  void BeginMinute(int64_t nowMs) { minuteBegan_ = nowMs; }

  int64_t LastActivity() const { return lastActivity_; }
  int64_t MinuteBegan() const { return minuteBegan_; }
  int64_t MinuteEndsAt() const { return minuteBegan_ + kMinuteMs; }
  bool MinuteOver(int64_t nowMs) const { return nowMs - minuteBegan_ >= kMinuteMs; }

  // True when the silence up to nowMs has reached limitMs; never with a limit of 0 (off).
  bool SilenceReached(int64_t nowMs, int64_t limitMs) const {
    return limitMs > 0 && nowMs - lastActivity_ >= limitMs;
  }
  // The moment the silence so far reaches the limit, judged to the real time that passed
  // (not at the next minute's charge); kNever when the limit is off.
  int64_t SilenceEndsAt(int64_t limitMs) const;
  // The charge that takes the last of minutesLeft, when nothing charges them before (a
  // blocked send); with 0 or less left, the first charge.
  int64_t TimeUpAt(int minutesLeft) const;

 private:
  int64_t lastActivity_ = 0;
  int64_t minuteBegan_ = 0;
};

}  // namespace door
