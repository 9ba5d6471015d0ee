#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace platform {

struct Date {
  int year = 1980;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
};

// Something the one wait watches: a descriptor, and whether incoming bytes end the wait. With
// bytes false only a hang-up on it does (a line that holds back its input must not wake us for
// bytes it will not read).
struct WaitSource {
  int fd = -1;  // -1: nothing to watch
  bool bytes = true;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The time of day, for what is really compared with a time of day (dates, seeds).
  virtual void ReadClock(int& hours, int& minutes, int& seconds, int& hundredths) = 0;
  virtual Date Today() = 0;
  // Milliseconds on a clock that never runs backwards and knows no midnight: every duration
  // (the minute, silence, pauses, deadlines) is measured on it.
  virtual int64_t MonotonicMs() = 0;
  // Waits ms milliseconds; a hang-up signal ends it early.
  virtual void Sleep(int ms) = 0;
  // The door's one wait: blocks until a source has bytes or hung up, a hang-up signal arrived,
  // or ms passed (ms <= 0: a look without waiting). True when something happened.
  virtual bool Wait(std::span<const WaitSource> sources, int ms) = 0;
  // Seconds since 1970 in UTC, for what other programs and machines read (the web pages,
  // packets and their ages). This default takes the date and time of day as UTC, for clocks
  // that know no time zone (a test's).
  virtual int64_t UtcSeconds() {
    int h = 0, m = 0, s = 0, hu = 0;
    ReadClock(h, m, s, hu);
    const Date d = Today();
    const std::chrono::sys_days day{std::chrono::year{d.year} / static_cast<unsigned>(d.month) /
                                    static_cast<unsigned>(d.day)};
    return static_cast<int64_t>(day.time_since_epoch().count()) * 86400 + h * 3600 + m * 60 + s;
  }
};

}  // namespace platform
