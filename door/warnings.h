// What the caller is told as the clocks run out: each of the last three minutes once, and a
// warning ten seconds before silence ends the session. One warning is up at a time, on the
// game's last row, for five seconds or until the next key; it keeps the cells it covers and
// gives back only those that still show it. Clocks and cells in, texts and cells out: the
// door draws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/local_terminal.h"
#include "platform/text_screen.h"

namespace door {

class Warnings {
 public:
  static constexpr int kRow = 23;  // the last row of the game's window, on every terminal
  static constexpr int64_t kShowMs = 5'000;
  static constexpr int64_t kIdleBeforeMs = 10'000;
  static constexpr int kFg = 15, kBg = 4;  // bright white on red
  static constexpr int64_t kNever = INT64_MAX;

  // The clocks as a poll finds them.
  struct Clocks {
    int64_t nowMs = 0;
    int minutesLeft = 0;
    int64_t lastActivity = 0;          // when the silence began
    int64_t inactivityEndAt = kNever;  // the charge at which the silence would end the session
  };
  // The warnings due now, in the order they are shown. Each of the last three minutes is told
  // once (time the sysop adds starts the count again), each silence once.
  std::vector<std::string> Due(const Clocks& clocks);
  // When the next warning falls due (the silence's); kNever when none can.
  int64_t NextDueAt(const Clocks& clocks) const;

  // Where a warning goes on kRow: columns left to right, and the text shown there.
  struct Place {
    int left = 0, right = 0;
    std::string shown;
  };
  static Place PlaceFor(std::string_view text);

  // A warning goes up at place: Cover with the screen before it is drawn, Drawn after.
  void Cover(const Place& place, const platform::TextScreen& screen);
  void Drawn(const platform::TextScreen& screen, int64_t nowMs);
  bool IsUp() const { return up_; }
  // When the warning up comes down; kNever when none is up.
  int64_t DownAt() const { return up_ ? downAt_ : kNever; }

  // Takes the warning down: the runs of covered cells to put back, only where the screen still
  // shows the warning (whatever was drawn over it since stays).
  struct Run {
    int col = 0;
    ScreenBuffer cells;
  };
  std::vector<Run> TakeDown(const platform::TextScreen& screen);
  // Gone without giving anything back: the session's end line takes its place.
  void Forget() { up_ = false; }

 private:
  bool up_ = false;
  int left_ = 0, right_ = 0;
  ScreenBuffer covered_;  // what the warning covers
  ScreenBuffer drawn_;    // the warning itself, to tell what was drawn over it since
  int64_t downAt_ = 0;
  int minutesTold_ = 0;       // the minutes left last told, 0 when more than three are left
  int64_t silenceTold_ = -1;  // the silence (its start) already warned of
};

}  // namespace door
