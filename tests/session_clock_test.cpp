// The session's clocks alone: when a minute is over, when silence ends the session, when the
// caller's minutes run out.
#include "door/session_clock.h"

#include <gtest/gtest.h>

namespace {

using door::SessionClock;
constexpr int64_t kMinute = SessionClock::kMinuteMs;

TEST(SessionClock, AMinuteIsOverAfterSixtyOneSeconds) {
  SessionClock c;
  c.Restart(5'000);
  EXPECT_FALSE(c.MinuteOver(5'000 + kMinute - 1));
  EXPECT_TRUE(c.MinuteOver(5'000 + kMinute));
  EXPECT_EQ(c.MinuteEndsAt(), 5'000 + kMinute);
  // Activity moves the silence, never the minute.
  c.Active(40'000);
  EXPECT_EQ(c.LastActivity(), 40'000);
  EXPECT_EQ(c.MinuteBegan(), 5'000);
  c.BeginMinute(66'000);
  EXPECT_EQ(c.MinuteEndsAt(), 66'000 + kMinute);
  EXPECT_EQ(c.LastActivity(), 40'000);
}

// Silence is judged against the time that passed, to the millisecond: the end comes the moment
// it reaches the limit, wherever the minutes' charges fall.
TEST(SessionClock, SilenceEndsTheMomentItReachesTheLimit) {
  struct Case {
    const char* name;
    int64_t minuteBegan, lastActivity, limit, endsAt;
  };
  const Case kCases[] = {
      {"silent from the start", 0, 0, 180'000, 180'000},
      {"a key mid-minute", 0, 50'000, 180'000, 230'000},
      {"limit met at a charge exactly", 0, 3 * kMinute - 180'000, 180'000, 3 * kMinute},
      {"long silent already: at once", 600'000, 0, 180'000, 180'000},
      {"a short limit ends mid-minute", 0, 0, 30'000, 30'000},
      {"off", 0, 0, 0, SessionClock::kNever},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SessionClock clock;
    clock.BeginMinute(c.minuteBegan);
    clock.Active(c.lastActivity);
    EXPECT_EQ(clock.SilenceEndsAt(c.limit), c.endsAt);
  }
}

TEST(SessionClock, SilenceReachedAtTheLimitAndNeverWhenOff) {
  SessionClock c;
  c.Restart(1'000);
  EXPECT_FALSE(c.SilenceReached(1'000 + 179'999, 180'000));
  EXPECT_TRUE(c.SilenceReached(1'000 + 180'000, 180'000));
  EXPECT_FALSE(c.SilenceReached(1'000 + 86'400'000, 0));
}

TEST(SessionClock, TimeIsUpAtTheChargeOfTheLastMinute) {
  struct Case {
    int minutesLeft;
    int64_t upAt;
  };
  const Case kCases[] = {{3, 3 * kMinute}, {1, kMinute}, {0, kMinute}, {-32768, kMinute}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.minutesLeft);
    SessionClock clock;
    clock.Restart(7'000);
    EXPECT_EQ(clock.TimeUpAt(c.minutesLeft), 7'000 + c.upAt);
  }
}

}  // namespace
