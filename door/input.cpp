// Keys from the sysop and the caller; the poll that also supervises the session.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "door/door.h"
#include "door/numbers.h"
#include "door/text.h"

namespace door {

namespace {

constexpr int kDaySeconds = 86400;
constexpr int kSliceMs = 10;  // short enough to echo promptly, long enough not to spin

}  // namespace

std::string Door::GetKey(int16_t& fromLocal) {
  int h = 0, m = 0, s = 0, hu = 0;
  platform_.clock->ReadClock(h, m, s, hu);
  const int32_t now = Sat32(RoundHalfEven(h * 3600 + m * 60 + s + hu / 100.0));
  int32_t elapsed = now - info.LastMinuteTick;
  if (elapsed < 0) elapsed += kDaySeconds;  // midnight has passed

  // Give up the time slice, unless something is already waiting. The local key is read
  // ahead to find out, and kept for the step that takes keys.
  Refresh();
  if (pendingKey_.empty()) pendingKey_ = console_->ReadKey();
  if (pendingKey_.empty() && !(info.ComPort != 0 && line_->SerialCharsWaiting() > 0)) {
    const std::array<int, 2> fds = {line_->WaitFd(), console_->WaitFd()};
    platform_.clock->WaitForInput(fds, kSliceMs);
  }

  if (elapsed > 60) {
    ChargeMinute();
    info.LastMinuteTick = now;
  }

  std::string key = std::move(pendingKey_);
  pendingKey_.clear();
  if (key.empty()) key = console_->ReadKey();
  // Only the local keyboard makes two-byte codes, so only it reaches the sysop keys.
  if (key.size() == 2 && key[0] == '\0' && SysopKey(key)) key.clear();
  if (!key.empty()) fromLocal = 1;

  EndIfCarrierLost();
  if (info.ComPort != 0) line_->SerialSetCarrierWatch(1);

  if (key.empty() && info.ComPort != 0 && line_->SerialCharsWaiting() > 0) {
    key = std::string(1, static_cast<char>(line_->SerialReadChar()));
    fromLocal = 0;
  }
  if (!key.empty()) info.LastActivity = Sat32(RoundHalfEven(SecondsNow()));
  return key;
}

void Door::EndIfCarrierLost() {
  // A hang-up or stop signal counts as a lost carrier, in every mode.
  if ((info.ComPort != 0 && line_->SerialCarrierLost()) || platform_.system->HangupRequested()) {
    DoorEnd();
    ClearLocalScreen();
    EndProgram(EndReason::CarrierLost);
  }
}

bool Door::Pause(int ms, bool localKeyEnds) {
  constexpr int kPauseSliceMs = 50;
  Refresh();
  for (int waited = 0; waited < ms; waited += kPauseSliceMs) {
    EndIfCarrierLost();
    const int slice = std::min(kPauseSliceMs, ms - waited);
    if (localKeyEnds) {
      std::string key = console_->ReadKey();
      if (!key.empty()) {
        // A sysop key still takes effect; any local key ends the pause.
        if (key.size() == 2 && key[0] == '\0') SysopKey(key);
        return true;
      }
      const std::array<int, 1> fds = {console_->WaitFd()};
      platform_.clock->WaitForInput(fds, slice);
    } else {
      platform_.clock->Sleep(slice);
    }
  }
  return false;
}

std::string Door::GetKey() {
  int16_t fromLocal = 0;
  return GetKey(fromLocal);
}

std::string Door::InputField(int maxLen, int fg, int bg, std::string_view defaultText,
                             std::string_view mask, std::string_view autoEnter) {
  screen_.ShowCursor(true);
  std::string buffer;
  if (maxLen >= 1) {
    SetColor(fg, bg);
    // A default longer than the field is cut to it, so the fill count never goes negative.
    buffer = std::string(defaultText.substr(0, static_cast<size_t>(maxLen)));
    while (!buffer.empty() && buffer.back() == ' ') buffer.pop_back();
    SendText(buffer);
    const int rest = maxLen - static_cast<int>(buffer.size());
    RepeatChar(" ", rest);
    CursorLeft(rest);
  }
  const bool autoEnd = UpperAscii(autoEnter) == "Y";

  for (;;) {
    std::string key;
    while (key.empty()) key = GetKey();
    if (key.size() == 2) continue;
    if (maxLen == 1 && key == " ") continue;
    // Many callers' terminals send DEL for the backspace key; both erase.
    if (key == "\b" || key == "\x7f") {
      if (!buffer.empty()) {
        buffer.pop_back();
        CursorLeft(1);
        SendText(" ");
        CursorLeft(1);
      }
      continue;
    }
    if (key == "\r") {
      SetColor(0, 0);
      break;
    }
    if (key == "\x1b") continue;
    if (static_cast<int>(buffer.size()) < maxLen) {
      SendText(mask.empty() ? std::string_view(key) : mask);
      buffer += key;
      if (static_cast<int>(buffer.size()) == maxLen && autoEnd) break;
    }
  }
  screen_.ShowCursor(false);
  return buffer;
}

void Door::WaitEnter(std::string_view text, int fg, int bg, int row, int col) {
  if (info.GraphicsMode == kAscii) return;
  PrintAt(row, col, text, fg, bg);
  while (GetKey() != "\r") {
  }
}

}  // namespace door
