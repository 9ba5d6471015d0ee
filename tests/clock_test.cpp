// Time keeping: seconds since midnight, the minute charge and the inactivity limit.
#include <gtest/gtest.h>

#include <optional>

#include "support/fakes.h"

namespace {

using door::EndReason;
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
    h.door->SendText("\x1b[5;5Hsomething");
    h.door->Clock().Active(h.door->Clock().LastActivity() - silent * 1000LL);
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
  EXPECT_EQ(s.h.EndReasonOf([&] { s.d().ChargeMinute(); }), EndReason::Inactivity);
  EXPECT_EQ(s.d().info.MinutesLeft, 30);
  EXPECT_TRUE(s.h.line().closed);  // through DoorEnd
  EXPECT_TRUE(s.ScreenBlank());
}

TEST(Clock, InactivityComesBeforeTheLastMinute) {
  Session s(12, 0, 0, 0, 1);
  s.h.clock.Advance(200 * 1000);
  EXPECT_EQ(s.h.EndReasonOf([&] { s.d().ChargeMinute(); }), EndReason::Inactivity);
  EXPECT_EQ(s.d().info.MinutesLeft, 1);  // the drop file gets the minute back unspent
}

// The count saturates: a drop file's -32768 stays there and ends the session, never wrapping
// round to 32767 minutes for the write-back.
TEST(Clock, LastMinuteEndsTheSession) {
  struct Case {
    int minutes, after;
  };
  const Case kCases[] = {{1, 0}, {0, -1}, {-3, -4}, {-32767, -32768}, {-32768, -32768}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.minutes);
    Session s(12, 0, 0, 0, c.minutes);
    s.h.clock.Advance(61 * 1000);
    EXPECT_EQ(s.h.EndReasonOf([&] { s.d().ChargeMinute(); }), EndReason::TimeUp);
    EXPECT_EQ(s.d().info.MinutesLeft, c.after);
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
    auto reason = s.h.EndReasonOf([&] { s.d().ChargeMinute(); });
    EXPECT_EQ(reason, c.ends ? std::optional(EndReason::Inactivity) : std::nullopt);
    EXPECT_EQ(s.d().info.MinutesLeft, c.ends ? 30 : 29);
  }
}

// A wait outside the key loop (a lock another node held) is charged minute by minute once it
// is over; silence reached during it ends the session before a minute of it is charged.
TEST(Clock, AWaitOutsideTheKeyLoopIsChargedWhenItEnds) {
  struct Case {
    const char* name;
    int silent, waitSeconds, minutes;
    std::optional<EndReason> ends;
    int after;
  };
  const Case kCases[] = {
      {"under a minute", 0, 50, 30, std::nullopt, 30},
      {"two and a half minutes", 0, 150, 30, std::nullopt, 28},
      {"the last minutes run out", 0, 150, 2, EndReason::TimeUp, 0},
      {"silent past the limit", 0, 200, 30, EndReason::Inactivity, 30},
      {"silent before, reaching the limit in the first minute", 150, 40, 30,
       EndReason::Inactivity, 30},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Session s(12, 0, 0, c.silent, c.minutes);
    s.h.clock.Advance(c.waitSeconds * 1000LL);
    EXPECT_EQ(s.h.EndReasonOf([&] { s.d().ChargeWaited(); }), c.ends);
    EXPECT_EQ(s.d().info.MinutesLeft, c.after);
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

// A caller silent for minutes presses a key around the moment the silence reaches the limit,
// here also the moment a minute is charged. Only silence ends the session: a key just before
// the check, at it, or with the time of day crossing midnight in between is activity,
// whatever second it was stamped in.
TEST(Clock, InactivityBoundaries) {
  constexpr int64_t kNoKey = INT64_MIN;
  struct Case {
    const char* name;
    int h, m, s, hundredths;  // time of day at the check
    int64_t keyMs;            // the key, relative to the check
    bool ends;
  };
  const Case kCases[] = {
      {"no key", 12, 1, 40, 80, kNoKey, true},
      {"a key 0.4 s before the check", 12, 1, 40, 80, -400, false},
      {"a key 0.2 s before, stamped past the half second", 12, 1, 40, 80, -200, false},
      {"a key at the check", 12, 1, 40, 80, 0, false},
      {"a key 0.4 s after the check", 12, 1, 40, 80, 400, true},
      {"a key before midnight, the check after", 0, 0, 0, 30, -400, false},
      {"the check in the first second of the day", 0, 0, 0, 80, -1000, false},
      {"no key, the check just after midnight", 0, 0, 0, 30, kNoKey, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // The session starts 61 s before the check, so the first charge is the check.
    int64_t day = ((c.h * 60 + c.m) * 60 + c.s) * 1000LL + c.hundredths * 10 - 61'000;
    h.clock.ms = (day + 86'400'000) % 86'400'000;
    h.StartSession();
    h.door->Clock().Active(h.clock.mono - 119'000);  // by the check, 180 s of silence
    const int64_t check = h.clock.mono + 61'000;
    if (c.keyMs != kNoKey) h.clock.At(check + c.keyMs, [&] { h.line().Type("k"); });

    auto reason = h.EndReasonOf([&] {
      while (h.clock.mono < check + 2'000) h.door->GetKey();
    });
    if (c.ends) {
      EXPECT_EQ(reason, EndReason::Inactivity);
      EXPECT_EQ(h.line().SentAtMs("back to the BBS."), check);  // at the check itself, no later
      EXPECT_EQ(h.door->info.MinutesLeft, 60);
    } else {
      EXPECT_EQ(reason, std::nullopt);
      EXPECT_EQ(h.door->info.MinutesLeft, 59);
    }
  }
}

}  // namespace
