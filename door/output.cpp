// The output engine: every shown byte is drawn by the local terminal and sent to the line.
#include <cstdio>

#include "base/numbers.h"
#include "door/door.h"

namespace door {

void Door::SendText(std::string_view text) {
  clock_.Active(NowMs());

  const OutputEngine::Sending outer = output_.BeginText(text);
  Terminal().Write(text);
  FlushSending(text.size());
  output_.EndText(outer);

  // A send that took long (a slow reader) was output all along, not silence.
  const int64_t now = NowMs();
  clock_.Active(now);
  if (output_.PresentDue(now)) console_->Present(Screen());
}

void Door::FlushSending(size_t upTo) {
  if (info.ComPort == 0) return;
  const std::string_view unsent = output_.TakeUnsent(upTo);
  if (unsent.empty()) return;
  // A send waits no longer than the caller's time, and gives up on a caller who takes nothing
  // for the inactivity limit (the default one when the limit is off): the line then counts as
  // lost.
  const int64_t stall = InactivityLimitMs() > 0 ? InactivityLimitMs() : 180'000;
  line_->SetSendLimits(clock_.TimeUpAt(info.MinutesLeft) - NowMs(), stall);
  line_->SendBlock(unsent);
}

void Door::InitLocalScreen() { Terminal().InitLocalScreen(console_->Mono()); }

void Door::SetWindow(int left, int top, int right, int bottom) {
  Terminal().SetWindow(left, top, right, bottom);
}

void Door::ClearLocalScreen() {
  Terminal().ClearLocalScreen();
  console_->Present(Screen());
}

void Door::ReportCursor() {
  if (info.ComPort == 0) return;
  char report[16];
  int len = std::snprintf(report, sizeof report, "\x1b[%02d;%02dR", Terminal().CursorRow(),
                          Terminal().CursorCol());
  line_->SerialSendString(std::string_view(report, static_cast<size_t>(len)));
}

}  // namespace door
