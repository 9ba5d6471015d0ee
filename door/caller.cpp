// The caller's side wired to the line: bytes read as keys are wanted, a telnet client's news
// acted on.
#include <string>

#include "door/door.h"

namespace door {

bool Door::CallerKeyWaiting() {
  if (info.ComPort == 0) return false;
  return caller_.HasInput() || line_->SerialCharsWaiting() > 0;
}

void Door::DropHeldKeys() { caller_.Drop(); }

void Door::TakeLineNews() {
  if (info.ComPort == 0) return;
  const platform::Line::TerminalInfo t = line_->Terminal();
  const CallerSide::News news = caller_.Tell({t.cols, t.rows, line_->TakeAreYouThere()});
  // Routine news for the sysop who watches, never a line in the BBS's log.
  if (!news.notice.empty() && console_->Attached()) Notice(news.notice);
  if (news.areYouThere) {
    // Answered where the caller looks, and given back like any warning; asking is activity.
    if (info.GraphicsMode == kAscii) {
      SendText("\r\n[Yes]\r\n");
    } else {
      ShowWarning("[Yes]");
    }
    clock_.Active(NowMs());
  }
}

std::string Door::ReadCallerKey(bool& pressed) {
  const int64_t now = NowMs();
  // Bytes are taken from the line only as long as no key has come of them: a sequence read
  // whole is one key, and the rest stays on the line (where its flow control sees it).
  std::string key = caller_.TakeKey(now, pressed);
  while (key.empty() && line_->SerialCharsWaiting() > 0) {
    const auto b = static_cast<char>(line_->SerialReadChar());
    caller_.Feed(std::string_view(&b, 1));
    key = caller_.TakeKey(now, pressed);
  }
  // Nothing more has come: an ESC held past its wait is the ESC key. The wait wakes when a
  // held ESC is due, so a lone ESC costs no more than its wait.
  if (key.empty()) key = caller_.TakeKeyLineDry(now, pressed);
  return key;
}

}  // namespace door
