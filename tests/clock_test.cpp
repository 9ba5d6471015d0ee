// Time keeping: seconds since midnight, the minute charge and the inactivity limit.
#include <gtest/gtest.h>

#include "support/fakes.h"

namespace {

using fakes::Harness;

TEST(Clock, SecondsNowAroundMidnight) {
  struct Case {
    int h, m, s, hundredths;
    float expected;
  };
  const Case kCases[] = {
      {0, 0, 0, 0, 86400.0f},  // the first second after midnight is lifted by a day
      {0, 0, 0, 50, 86400.5f}, {0, 0, 1, 0, 86401.0f},      {0, 0, 1, 1, 1.01f},
      {12, 0, 0, 0, 43200.0f}, {12, 34, 56, 78, 45296.78f}, {23, 59, 59, 99, 86399.99f},
  };
  for (const Case& c : kCases) {
    Harness h;
    h.clock.Set(c.h, c.m, c.s, c.hundredths);
    // Single precision late in the day resolves about 1/128 second.
    EXPECT_NEAR(h.door->SecondsNow(), c.expected, 1.0 / 128)
        << c.h << ":" << c.m << ":" << c.s << "." << c.hundredths;
  }
}

// A session at the given time whose last activity was `silent` seconds before it.
struct Session {
  Harness h;
  Session(int hh, int mm, int ss, int silent, int minutes) {
    h.clock.Set(hh, mm, ss);
    h.StartSession();
    h.door->info.MinutesLeft = static_cast<int16_t>(minutes);
    int32_t act = h.door->info.LastActivity - silent;
    h.door->info.LastActivity = act < 0 ? act + 86400 : act;
    h.door->SendText("\x1b[5;5Hsomething");
  }
  door::Door& d() { return *h.door; }
  bool ScreenBlank() const {
    for (int r = 1; r <= 25; ++r) {
      if (h.Row(r) != std::string(80, ' ')) return false;
    }
    return true;
  }
};

TEST(Clock, InactivityEndsTheSessionWithoutCharging) {
  Session s(12, 0, 0, 0, 30);
  s.h.clock.Advance(180 * 1000);
  s.h.line().sent.clear();
  EXPECT_EQ(s.h.Ends([&] { s.d().ChargeMinute(); }), door::kExitOk);
  EXPECT_EQ(s.d().info.MinutesLeft, 30);
  EXPECT_TRUE(s.h.line().closed);  // through DoorEnd
  EXPECT_TRUE(s.ScreenBlank());
}

TEST(Clock, InactivityComesBeforeTheLastMinute) {
  Session s(12, 0, 0, 0, 1);
  s.h.clock.Advance(200 * 1000);
  EXPECT_EQ(s.h.Ends([&] { s.d().ChargeMinute(); }), door::kExitOk);
  EXPECT_EQ(s.d().info.MinutesLeft, 1);  // the drop file gets the minute back unspent
}

TEST(Clock, LastMinuteEndsTheSession) {
  for (int minutes : {1, 0, -3}) {
    SCOPED_TRACE(minutes);
    Session s(12, 0, 0, 0, minutes);
    s.h.clock.Advance(61 * 1000);
    EXPECT_EQ(s.h.Ends([&] { s.d().ChargeMinute(); }), door::kExitOk);
    EXPECT_EQ(s.d().info.MinutesLeft, minutes - 1);
    EXPECT_TRUE(s.h.line().closed);
    EXPECT_TRUE(s.ScreenBlank());
  }
}

TEST(Clock, SilenceAcrossMidnightStillEnds) {
  struct Case {
    const char* name;
    int hh, mm, ss;  // when the last activity was stamped
    int waitSeconds;
    bool ends;
  };
  const Case kCases[] = {
      {"before midnight, 179 s", 23, 58, 30, 179, false},
      {"before midnight, 180 s", 23, 58, 30, 180, true},
      {"before midnight, an hour", 23, 30, 0, 3600, true},
      {"stamped in the lifted first second", 0, 0, 0, 190, true},
      {"stamped in the lifted first second, 100 s", 0, 0, 0, 100, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Session s(c.hh, c.mm, c.ss, 0, 30);
    s.h.clock.Advance(c.waitSeconds * 1000LL);
    int status = s.h.Ends([&] { s.d().ChargeMinute(); });
    EXPECT_EQ(status, c.ends ? door::kExitOk : -1);
    EXPECT_EQ(s.d().info.MinutesLeft, c.ends ? 30 : 29);
  }
}

TEST(Clock, OutputKeepsASilentCallerAlive) {
  Session s(12, 0, 0, 0, 30);
  for (int minute = 0; minute < 5; ++minute) {
    s.h.clock.Advance(61 * 1000);
    s.d().SendText("still showing a long display");
    EXPECT_EQ(s.h.Ends([&] { s.d().ChargeMinute(); }), -1);
  }
  EXPECT_EQ(s.d().info.MinutesLeft, 25);
}

TEST(Clock, GetKeyChargesAMinuteOnlyAfterMoreThan60Seconds) {
  Session s(12, 0, 0, 0, 30);
  s.h.clock.Advance(60 * 1000);
  s.d().GetKey();
  EXPECT_EQ(s.d().info.MinutesLeft, 30);
  s.h.clock.Advance(1000);
  s.d().GetKey();
  EXPECT_EQ(s.d().info.MinutesLeft, 29);
  // The minute restarts from the charge: another 61 seconds are needed.
  s.h.clock.Advance(59 * 1000);
  s.d().GetKey();
  EXPECT_EQ(s.d().info.MinutesLeft, 29);
}

}  // namespace
