// The warnings as the clocks run out: when each is due, where it goes, what it gives back.
#include "door/warnings.h"

#include <algorithm>

#include "base/numbers.h"

namespace door {
using base::TrimNum;

namespace {

std::string Plural(int64_t n, std::string_view unit) {
  return TrimNum(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

// Columns count from 1 and both ends are included. Each cell packs its character in the low byte
// and its colour in the high byte, so comparing two values compares both.
ScreenBuffer RowCells(const platform::TextScreen& screen, int left, int right) {
  ScreenBuffer cells;
  for (int c = left; c <= right; ++c) {
    const platform::Cell& cell = screen.Get(Warnings::kRow, c);
    cells.push_back(static_cast<uint16_t>(cell.ch | (cell.attr << 8)));
  }
  return cells;
}

}  // namespace

std::vector<std::string> Warnings::Due(const Clocks& clocks) {
  std::vector<std::string> due;
  // Only the last minute told is kept, so a rise from 2 to 3 is told again even without passing 3.
  if (clocks.minutesLeft > 3) {
    minutesTold_ = 0;
  } else if (clocks.minutesLeft >= 1 && clocks.minutesLeft != minutesTold_) {
    minutesTold_ = clocks.minutesLeft;
    due.push_back("You have " + Plural(clocks.minutesLeft, "minute") + " left.");
  }
  if (clocks.nowMs >= NextDueAt(clocks)) {
    // Marking this silence makes NextDueAt give kNever until lastActivity changes, so later polls
    // stay quiet.
    silenceTold_ = clocks.lastActivity;
    due.emplace_back("No key for a while: press a key within 10 seconds to stay on.");
  }
  return due;
}

int64_t Warnings::NextDueAt(const Clocks& clocks) const {
  if (clocks.inactivityEndAt == kNever || silenceTold_ == clocks.lastActivity) return kNever;
  // A limit of ten seconds or less leaves no time to warn in.
  if (clocks.inactivityEndAt - kIdleBeforeMs <= clocks.lastActivity) return kNever;
  return clocks.inactivityEndAt - kIdleBeforeMs;
}

Warnings::Place Warnings::PlaceFor(std::string_view text) {
  constexpr int kCols = platform::TextScreen::kCols;
  std::string shown(1, ' ');
  shown.append(text).append(1, ' ');
  // At least one column stays free at each side. "You have 3 minutes left." is 24 characters, 26
  // with its blanks, and takes columns 28 to 53 of 80.
  const int width = std::min<int>(static_cast<int>(shown.size()), kCols - 2);
  Place place;
  place.shown = shown.substr(0, static_cast<size_t>(width));
  place.left = (kCols - width) / 2 + 1;
  place.right = place.left + width - 1;
  return place;
}

// The columns kept here are the ones Drawn and TakeDown read back, so this must come first.
void Warnings::Cover(const Place& place, const platform::TextScreen& screen) {
  left_ = place.left;
  right_ = place.right;
  covered_ = RowCells(screen, left_, right_);
}

void Warnings::Drawn(const platform::TextScreen& screen, int64_t nowMs) {
  // Read from the screen, not built from the text, so TakeDown compares like with like.
  drawn_ = RowCells(screen, left_, right_);
  up_ = true;
  downAt_ = nowMs + kShowMs;
}

std::vector<Warnings::Run> Warnings::TakeDown(const platform::TextScreen& screen) {
  std::vector<Run> runs;
  if (!up_) return runs;
  up_ = false;
  const ScreenBuffer now = RowCells(screen, left_, right_);
  const int width = right_ - left_ + 1;
  auto intact = [&](int i) {
    const auto at = static_cast<size_t>(i);
    return at < drawn_.size() && at < covered_.size() && now[at] == drawn_[at];
  };
  // Each unbroken stretch still showing the warning becomes one run: with offsets 10 to 12 of 26
  // overdrawn, runs cover 0 to 9 and 13 to 25.
  for (int c = 0; c < width;) {
    if (!intact(c)) {
      ++c;
      continue;
    }
    int end = c;
    while (end + 1 < width && intact(end + 1)) ++end;
    runs.push_back({left_ + c, ScreenBuffer(covered_.begin() + c, covered_.begin() + end + 1)});
    c = end + 1;
  }
  return runs;
}

}  // namespace door
