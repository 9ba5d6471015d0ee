// What the caller is told about the clocks: a warning as the minutes run short or the silence
// grows long, and a line saying why the session ends. A warning covers a few cells of the
// game's last row while the game waits for a key, and the cells come back when it goes.
#include <algorithm>
#include <string>

#include "base/numbers.h"
#include "door/door.h"

namespace door {
using base::TrimNum;

namespace {

constexpr int kWarningRow = 23;  // the last row of the game's window, on every terminal
constexpr int64_t kWarningShowMs = 5'000;
constexpr int64_t kIdleWarningBeforeMs = 10'000;
constexpr int kWarningFg = 15, kWarningBg = 4;  // bright white on red
constexpr int kEndFg = 14, kEndBg = 0;

std::string Plural(int64_t n, std::string_view unit) {
  return TrimNum(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

}  // namespace

int64_t Door::InactivityLimitMs() const { return int64_t{settings.InactivitySeconds} * 1000; }

int64_t Door::InactivityEndAtMs() const {
  // Silence is judged when a minute is charged, so the end comes at the first charge that
  // finds the limit reached.
  const int64_t limit = InactivityLimitMs();
  if (limit <= 0) return Deadlines::kNever;
  const int64_t since = info.LastActivity + limit - info.LastMinuteTick;
  const int64_t charges = std::max<int64_t>(1, (since + kMinuteMs - 1) / kMinuteMs);
  return info.LastMinuteTick + charges * kMinuteMs;
}

void Door::PlanWarnings() {
  if (warning_.up) {
    deadlines_.Set(Deadline::WarningDown, warning_.downAt);
  } else {
    deadlines_.Clear(Deadline::WarningDown);
  }
  const int64_t end = InactivityEndAtMs();
  if (end != Deadlines::kNever && idleWarnedFor_ != info.LastActivity) {
    deadlines_.Set(Deadline::IdleWarning, end - kIdleWarningBeforeMs);
  } else {
    deadlines_.Clear(Deadline::IdleWarning);
  }
}

void Door::GiveWarnings() {
  const int64_t now = NowMs();
  if (warning_.up && now >= warning_.downAt) TakeDownWarning();

  // Each of the last three minutes is told once; time the sysop adds starts the count again.
  if (info.MinutesLeft > 3) {
    warnedMinutes_ = 0;
  } else if (info.MinutesLeft >= 1 && info.MinutesLeft != warnedMinutes_) {
    warnedMinutes_ = info.MinutesLeft;
    ShowWarning("You have " + Plural(info.MinutesLeft, "minute") + " left.");
  }

  const int64_t end = InactivityEndAtMs();
  if (end != Deadlines::kNever && idleWarnedFor_ != info.LastActivity &&
      now >= end - kIdleWarningBeforeMs) {
    idleWarnedFor_ = info.LastActivity;
    ShowWarning("No key for a while: press a key within 10 seconds to stay on.");
  }
  PlanWarnings();
}

void Door::ShowWarning(std::string_view text) {
  if (info.GraphicsMode == kAscii) return;  // a plain terminal has no cells to give back
  TakeDownWarning();
  // The door's own words are not the game's output: they keep no silent caller on.
  const int64_t activity = info.LastActivity;
  const int16_t row = terminal_.CursorRow(), col = terminal_.CursorCol();
  const int16_t fg = info.LastFg, bg = info.LastBg;
  const bool unknown = cursorUnknown_;

  std::string shown(1, ' ');
  shown.append(text).append(1, ' ');
  const int width = std::min<int>(static_cast<int>(shown.size()), platform::TextScreen::kCols - 2);
  warning_.left = (platform::TextScreen::kCols - width) / 2 + 1;
  warning_.right = warning_.left + width - 1;
  SaveScreen(warning_.cells, kWarningRow, warning_.left, kWarningRow, warning_.right);
  PrintRawAt(kWarningRow, warning_.left, shown.substr(0, static_cast<size_t>(width)), kWarningFg,
             kWarningBg);
  SaveScreen(warning_.drawn, kWarningRow, warning_.left, kWarningRow, warning_.right);
  warning_.up = true;
  warning_.downAt = NowMs() + kWarningShowMs;

  cursorUnknown_ = cursorUnknown_ || unknown;
  Locate(row, col);
  SetColor(fg, bg);
  info.LastActivity = activity;
}

void Door::TakeDownWarning() {
  if (!warning_.up) return;
  warning_.up = false;
  deadlines_.Clear(Deadline::WarningDown);
  const int64_t activity = info.LastActivity;
  const int16_t row = terminal_.CursorRow(), col = terminal_.CursorCol();
  const int16_t fg = info.LastFg, bg = info.LastBg;

  // Only cells that still show the warning get their old content back: whatever was drawn
  // over it since stays.
  bool restored = false;
  const int width = warning_.right - warning_.left + 1;
  for (int c = 0; c < width;) {
    auto intact = [&](int i) {
      const platform::Cell& cell = Screen().Get(kWarningRow, warning_.left + i);
      return static_cast<uint16_t>(cell.ch | (cell.attr << 8)) ==
             warning_.drawn[static_cast<size_t>(i)];
    };
    if (!intact(c)) {
      ++c;
      continue;
    }
    int end = c;
    while (end + 1 < width && intact(end + 1)) ++end;
    const ScreenBuffer run(warning_.cells.begin() + c, warning_.cells.begin() + end + 1);
    RestoreScreen(run, kWarningRow, warning_.left + c, kWarningRow, warning_.left + end, "N");
    restored = true;
    c = end + 1;
  }
  if (restored) {
    Locate(row, col);
    SetColor(fg, bg);
  }
  info.LastActivity = activity;
}

void Door::SayWhyItEnds(EndReason reason) {
  std::string text;
  if (reason == EndReason::TimeUp) {
    text = "Your time is up: back to the BBS.";
  } else if (reason == EndReason::Inactivity) {
    const int seconds = settings.InactivitySeconds;
    text = "No key for " +
           (seconds % 60 == 0 ? Plural(seconds / 60, "minute") : Plural(seconds, "second")) +
           ": back to the BBS.";
  } else {
    return;  // hang-ups and the sysop's ends say nothing
  }
  warning_.up = false;  // the line takes its place
  if (info.GraphicsMode == kAscii) {
    SendText("\r\n" + text + "\r\n");
    return;
  }
  SetColor(kEndFg, kEndBg);
  Locate(kWarningRow, 1);
  ClearToEol();
  SendText(text);
}

}  // namespace door
