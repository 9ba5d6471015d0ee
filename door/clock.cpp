// Time keeping: the time of day, the minute charge and the inactivity limit, the warnings as
// they run out (warnings.h decides, this draws) and the line that says why a session ends.
// Durations are measured on the monotonic clock; only the dates read the time of day.
#include <algorithm>
#include <string>

#include "base/numbers.h"
#include "door/door.h"

namespace door {
using base::Sat16;

namespace {

constexpr float kDay = 86400;
constexpr int kEndFg = 14, kEndBg = 0;

std::string Plural(int64_t n, std::string_view unit) {
  return base::TrimNum(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

}  // namespace

float Door::SecondsNow() {
  int h = 0, m = 0, s = 0, hu = 0;
  platform_.clock->ReadClock(h, m, s, hu);
  float t = static_cast<float>(h * 3600 + m * 60 + s) + static_cast<float>(hu) / 100.0f;
  if (t <= 1.0f) t += kDay;  // the first second after midnight
  return t;
}

int64_t Door::NowMs() { return platform_.clock->MonotonicMs(); }

void Door::EndIfSilent(int64_t nowMs) {
  if (!clock_.SilenceReached(nowMs, InactivityLimitMs())) return;
  SayWhyItEnds(EndReason::Inactivity);
  DoorEnd();
  ClearLocalScreen();
  EndProgram(EndReason::Inactivity);
}

void Door::ChargeMinute() {
  EndIfSilent(NowMs());
  // Saturates: a drop file's -32768 must not wrap round to 32767 minutes.
  info.MinutesLeft = Sat16(int64_t{info.MinutesLeft} - 1);
  if (info.MinutesLeft <= 0) {
    SayWhyItEnds(EndReason::TimeUp);
    ClearLocalScreen();
    DoorEnd();
    ClearLocalScreen();
    EndProgram(EndReason::TimeUp);
  }
  DrawStatusLine();
}

void Door::ChargeWaited() {
  while (clock_.MinuteOver(NowMs())) {
    ChargeMinute();  // judges the silence first
    clock_.BeginMinute(clock_.MinuteEndsAt());
  }
  EndIfSilent(NowMs());
}

int64_t Door::InactivityLimitMs() const { return int64_t{settings.InactivitySeconds} * 1000; }

Warnings::Clocks Door::WarningClocks(int64_t nowMs) const {
  return {nowMs, info.MinutesLeft, clock_.LastActivity(),
          clock_.SilenceEndsAt(InactivityLimitMs())};
}

void Door::GiveWarnings() {
  const int64_t now = NowMs();
  if (now >= warnings_.DownAt()) TakeDownWarning();
  for (const std::string& text : warnings_.Due(WarningClocks(now))) ShowWarning(text);
}

void Door::ShowWarning(std::string_view text) {
  if (info.GraphicsMode == kAscii) return;  // a plain terminal has no cells to give back
  TakeDownWarning();
  // The door's own words are not the game's output: they keep no silent caller on.
  const int64_t activity = clock_.LastActivity();
  const int16_t row = Terminal().CursorRow(), col = Terminal().CursorCol();
  const OutputEngine::Colour colour = output_.CallerColour();
  const bool known = output_.CursorKnown();

  const Warnings::Place place = Warnings::PlaceFor(text);
  warnings_.Cover(place, Screen());
  PrintRawAt(Warnings::kRow, place.left, place.shown, Warnings::kFg, Warnings::kBg);
  warnings_.Drawn(Screen(), NowMs());

  if (!known) output_.CursorLost();
  Locate(row, col);
  SetColor(colour.fg, colour.bg);
  clock_.Active(activity);
}

void Door::TakeDownWarning() {
  if (!warnings_.IsUp()) return;
  const int64_t activity = clock_.LastActivity();
  const int16_t row = Terminal().CursorRow(), col = Terminal().CursorCol();
  const OutputEngine::Colour colour = output_.CallerColour();
  const std::vector<Warnings::Run> runs = warnings_.TakeDown(Screen());
  for (const Warnings::Run& run : runs) {
    const int last = run.col + static_cast<int>(run.cells.size()) - 1;
    RestoreScreen(run.cells, Warnings::kRow, run.col, Warnings::kRow, last, "N");
  }
  if (!runs.empty()) {
    Locate(row, col);
    SetColor(colour.fg, colour.bg);
  }
  clock_.Active(activity);
}

void Door::SayWhyItEnds(EndReason reason) {
  std::string text;
  if (reason == EndReason::TimeUp) {
    text = "Your time is up: back to the BBS.";
  } else if (reason == EndReason::Inactivity) {
    // The silence as it passed, to the second: the wait wakes for the limit, and a late wake
    // (a send that blocked) is told as it was.
    const int64_t seconds = (NowMs() - clock_.LastActivity()) / 1000;
    text = "No key for " +
           (seconds % 60 == 0 ? Plural(seconds / 60, "minute") : Plural(seconds, "second")) +
           ": back to the BBS.";
  } else {
    return;  // hang-ups and the sysop's ends say nothing
  }
  warnings_.Forget();  // the line takes its place
  if (info.GraphicsMode == kAscii) {
    SendText("\r\n" + text);
  } else {
    SetColor(kEndFg, kEndBg);
    Locate(Warnings::kRow, 1);
    ClearToEol();
    SendText(text);
  }
  HoldLastWords();
}

}  // namespace door
