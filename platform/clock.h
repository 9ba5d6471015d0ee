#pragma once

#include <span>

namespace platform {

struct Date {
  int year = 1980;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void ReadClock(int& hours, int& minutes, int& seconds, int& hundredths) = 0;
  virtual Date Today() = 0;
  virtual void Sleep(int ms) = 0;
  // Gives up the time slice: waits up to ms for input on any of fds (-1 entries ignored),
  // returning at once when one is readable.
  virtual void WaitForInput(std::span<const int> fds, int ms) = 0;
};

}  // namespace platform
