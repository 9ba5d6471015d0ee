// The output engine: every shown byte is drawn by the local terminal and sent to the line.
#include <cstdio>

#include "base/numbers.h"
#include "door/door.h"

namespace door {

namespace {

constexpr int64_t kPresentEveryMs = 50;

}  // namespace

void Door::SendText(std::string_view text) {
  info.LastActivity = NowMs();

  // A nested call (none is expected) keeps the outer call's send position intact.
  std::string_view outerText = sending_;
  size_t outerSent = sentUpTo_;
  bool outerIn = inSend_;
  sending_ = text;
  sentUpTo_ = 0;
  inSend_ = true;

  terminal_.Write(text);
  FlushSending(text.size());

  sending_ = outerText;
  sentUpTo_ = outerSent;
  inSend_ = outerIn;

  // A send that took long (a slow reader) was output all along, not silence.
  int64_t now = NowMs();
  info.LastActivity = now;
  if (lastPresentMs_ < 0 || now < lastPresentMs_ || now - lastPresentMs_ >= kPresentEveryMs) {
    console_->Present(terminal_.Screen());
    lastPresentMs_ = now;
  }
}

void Door::FlushSending(size_t upTo) {
  if (!inSend_ || info.ComPort == 0 || upTo <= sentUpTo_) return;
  // A send waits no longer than the caller's time, and gives up on a caller who takes nothing
  // for the inactivity limit (the default one when the limit is off): the line then counts as
  // lost.
  const int64_t stall = InactivityLimitMs() > 0 ? InactivityLimitMs() : 180'000;
  line_->SetSendLimits(TimeUpAtMs() - NowMs(), stall);
  line_->SendBlock(sending_.substr(sentUpTo_, upTo - sentUpTo_));
  sentUpTo_ = upTo;
}

void Door::InitLocalScreen() { terminal_.InitLocalScreen(console_->Mono()); }

void Door::SetWindow(int left, int top, int right, int bottom) {
  terminal_.SetWindow(left, top, right, bottom);
}

void Door::ClearLocalScreen() {
  terminal_.ClearLocalScreen();
  console_->Present(terminal_.Screen());
}

void Door::ReportCursor() {
  if (info.ComPort == 0) return;
  char report[16];
  int len = std::snprintf(report, sizeof report, "\x1b[%02d;%02dR", terminal_.CursorRow(),
                          terminal_.CursorCol());
  line_->SerialSendString(std::string_view(report, static_cast<size_t>(len)));
}

}  // namespace door
