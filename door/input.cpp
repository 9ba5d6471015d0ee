// Keys from the sysop and the caller; the poll that also supervises the session.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "base/numbers.h"
#include "base/text.h"
#include "door/door.h"

namespace door {
using base::UpperAscii;

namespace {

// The longest the wait blocks: whatever else the door looks at per poll (a serial line's
// carrier, the console's notices) is still looked at once a second.
constexpr int64_t kLookEveryMs = 1000;

}  // namespace

bool Door::InputHeld() { return info.ComPort != 0 && (caller_.Unread() || line_->HoldsInput()); }

bool Door::WaitForEvent(int64_t untilMs, bool withConsole) {
  // Bytes a carrier check or a send read into a buffer leave nothing on the descriptor to
  // wake the wait: what is held already ends it.
  if (InputHeld()) return true;
  return Block(untilMs, withConsole);
}

bool Door::Block(int64_t untilMs, bool withConsole) {
  const int64_t left = std::clamp<int64_t>(untilMs - NowMs(), 0, kLookEveryMs);
  std::array<platform::WaitSource, 2> sources{};
  if (info.ComPort != 0) sources[0] = line_->WaitOn();
  if (withConsole) sources[1] = platform::WaitSource{console_->WaitFd(), true};
  return platform_.clock->Wait(sources, static_cast<int>(left));
}

Deadlines Door::WaitDeadlines() {
  Deadlines d;
  d.Set(Deadline::Minute, clock_.MinuteEndsAt());
  d.Set(Deadline::Silence, clock_.SilenceEndsAt(InactivityLimitMs()));
  d.Set(Deadline::EscKey, caller_.Deadline());
  d.Set(Deadline::WarningDown, warnings_.DownAt());
  d.Set(Deadline::IdleWarning, warnings_.NextDueAt(WarningClocks(NowMs())));
  return d;
}

std::string Door::GetKey(int16_t& fromLocal) { return PollKey(fromLocal, true); }

std::string Door::GetKey() {
  int16_t fromLocal = 0;
  return PollKey(fromLocal, true);
}

std::string Door::GetKeyNoWait() {
  int16_t fromLocal = 0;
  return PollKey(fromLocal, false);
}

std::string Door::PollKey(int16_t& fromLocal, bool wait) {
  // The local key is read ahead to find out whether anything waits, and kept for the step
  // that takes keys.
  Refresh();
  std::string key = console_->ReadKey();
  bool waiting = !key.empty() || CallerKeyWaiting();
  // A line already lost is ended below without waiting for anything.
  const bool lost =
      (info.ComPort != 0 && line_->SerialCarrierLost()) || platform_.system->HangupRequested();
  if (!waiting && wait && !lost) {
    WaitForEvent(WaitDeadlines().Nearest());
    key = console_->ReadKey();
    waiting = !key.empty() || CallerKeyWaiting();
  }

  const int64_t now = NowMs();
  // A key that is there when the silence is judged is activity, however close to the limit.
  if (waiting) clock_.Active(now);
  EndIfSilent(now);
  if (clock_.MinuteOver(now)) {
    ChargeMinute();
    clock_.BeginMinute(now);
  }

  // Only the local keyboard makes two-byte codes, so only it reaches the sysop keys.
  if (key.size() == 2 && key[0] == '\0' && SysopKey(key)) key.clear();
  if (!key.empty()) fromLocal = 1;

  EndIfCarrierLost();
  if (info.ComPort != 0) line_->SerialSetCarrierWatch(1);

  bool pressed = false;
  if (key.empty() && info.ComPort != 0) {
    key = ReadCallerKey(pressed);
    if (!key.empty()) fromLocal = 0;
  }
  if (!key.empty() || pressed) clock_.Active(NowMs());
  // The game acts on a key with its screen as it left it; with none it goes on waiting.
  if (key.empty()) {
    TakeLineNews();
    GiveWarnings();
  } else {
    TakeDownWarning();
  }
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

void Door::DropTypeAhead() {
  if (info.ComPort != 0) line_->SerialFlushInput();
  DropHeldKeys();
}

bool Door::Pause(int ms, bool localKeyEnds) {
  Refresh();
  if (ms <= 0) return false;
  const int64_t end = NowMs() + ms;
  for (;;) {
    EndIfCarrierLost();
    if (localKeyEnds) {
      std::string key = console_->ReadKey();
      if (!key.empty()) {
        // A sysop key still takes effect; any local key ends the pause.
        if (key.size() == 2 && key[0] == '\0') SysopKey(key);
        return true;
      }
    }
    if (NowMs() >= end) return false;
    // Keys are not taken here: the sysop's keyboard only wakes a pause it may cut short, and
    // what the caller typed stays held for the next key read without waking it.
    Block(end, localKeyEnds);
  }
}

void Door::HoldLastWords() {
  SendText("\r\n");
  // Keys typed before the words were on the screen are no answer to them.
  DropTypeAhead();
  Refresh();
  const int64_t end = NowMs() + kLastWordsMs;
  while (NowMs() < end) {
    if ((info.ComPort != 0 && line_->SerialCarrierLost()) || platform_.system->HangupRequested())
      return;
    // Any key ends it, a sysop's too (as a key, not as his command: the end is decided).
    if (!console_->ReadKey().empty() || CallerKeyWaiting()) return;
    WaitForEvent(end);
  }
}

std::string Door::InputField(int maxLen, int fg, int bg, std::string_view defaultText,
                             std::string_view mask, std::string_view autoEnter) {
  Screen().ShowCursor(true);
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
  Screen().ShowCursor(false);
  return buffer;
}

void Door::WaitEnter(std::string_view text, int fg, int bg, int row, int col) {
  if (info.GraphicsMode == kAscii) return;
  PrintAt(row, col, text, fg, bg);
  while (GetKey() != "\r") {
  }
}

}  // namespace door
