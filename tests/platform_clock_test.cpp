// The system clock as the door reads it: local time of day, kept right across seconds.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/linux_basics.h"

TEST(SystemClock, TimeOfDayFollowsTheLocalClock) {
  platform::SystemClock clock;
  for (int i = 0; i < 3; ++i) {
    // Read as the clock reads it: time() runs on the kernel's coarse clock, which may still
    // show the last second for a few milliseconds after the precise one has moved on.
    const auto seconds = [] {
      timespec ts{};
      clock_gettime(CLOCK_REALTIME, &ts);
      return ts.tv_sec;
    };
    std::time_t before = seconds();
    int h = 0, m = 0, s = 0, hu = 0;
    clock.ReadClock(h, m, s, hu);
    std::time_t after = seconds();
    std::tm a{}, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    const int got = h * 3600 + m * 60 + s;
    const int lo = a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec;
    const int hi = b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec;
    EXPECT_TRUE(got == lo || got == hi || (lo > hi && (got >= lo || got <= hi)));
    EXPECT_GE(hu, 0);
    EXPECT_LE(hu, 99);
    clock.Sleep(600);  // the next read lands in another second
  }
}
