// The caller's side of the line: keys decoded from escape sequences.
#include <string>

#include "base/numbers.h"
#include "door/door.h"

namespace door {
using base::TrimNum;

bool Door::CallerKeyWaiting() {
  if (info.ComPort == 0) return false;
  return keys_.Ready() || aheadAt_ < lineAhead_.size() || line_->SerialCharsWaiting() > 0;
}

void Door::DropHeldKeys() {
  keys_ = KeyDecoder{};
  lineAhead_.clear();
  aheadAt_ = 0;
  deadlines_.Clear(Deadline::EscKey);
}

void Door::TakeLineNews() {
  if (info.ComPort == 0) return;
  const platform::Line::TerminalInfo t = line_->Terminal();
  if (t.cols > 0 && t.rows > 0 && (t.cols != callerCols_ || t.rows != callerRows_)) {
    callerCols_ = t.cols;
    callerRows_ = t.rows;
    if (t.cols < platform::TextScreen::kCols || t.rows < platform::TextScreen::kRows)
      Notice("The caller's window is " + TrimNum(t.cols) + "x" + TrimNum(t.rows) +
             "; the screen is 80x25.");
  }
  if (line_->TakeAreYouThere() > 0) {
    // Answered where the caller looks, and given back like any warning; asking is activity.
    if (info.GraphicsMode == kAscii) {
      SendText("\r\n[Yes]\r\n");
    } else {
      ShowWarning("[Yes]");
    }
    info.LastActivity = NowMs();
  }
}

std::string Door::ReadCallerKey(bool& pressed) {
  const int64_t now = NowMs();
  auto takeReady = [&](std::string& text) {
    while (keys_.Ready()) {
      pressed = true;
      text = CallerKeyText(keys_.Take());
      if (!text.empty()) return true;
    }
    return false;
  };
  std::string text;
  bool found = false;
  // Bytes are taken as long as they come: a sequence read whole is one key, and keys that mean
  // nothing to the game are passed over without costing the caller a wait each.
  while (!(found = takeReady(text))) {
    uint8_t b = 0;
    if (aheadAt_ < lineAhead_.size()) {
      b = static_cast<uint8_t>(lineAhead_[aheadAt_++]);
      if (aheadAt_ == lineAhead_.size()) {
        lineAhead_.clear();
        aheadAt_ = 0;
      }
    } else if (line_->SerialCharsWaiting() > 0) {
      b = line_->SerialReadChar();
    } else {
      break;
    }
    keys_.Feed(b, now);
  }
  if (!found) {
    // Nothing more has come: an ESC held past its wait is the ESC key.
    keys_.Tick(now);
    found = takeReady(text);
  }
  // The wait wakes when a held ESC is due, so a lone ESC costs no more than its wait.
  if (keys_.Holding()) {
    deadlines_.Set(Deadline::EscKey, keys_.Deadline());
  } else {
    deadlines_.Clear(Deadline::EscKey);
  }
  return found ? text : std::string{};
}

}  // namespace door
