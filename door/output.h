// The output engine's state: the local terminal that draws every byte shown, where the text
// being sent stands (how much of it the line has), when the console was last shown, whether
// the caller's cursor is where the local terminal's is, and the colour the caller's screen is
// in. It knows nothing of the line or the console: the door hands the bytes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/local_terminal.h"

namespace door {

class OutputEngine {
 public:
  LocalTerminal& Terminal() { return terminal_; }
  const LocalTerminal& Terminal() const { return terminal_; }

  // ---- the send position ----
  // A text being sent and how much of it the line already has: a cursor report made mid-text
  // sends the bytes before it first, so the caller sees them in order.
  struct Sending {
    std::string_view text;
    size_t sentUpTo = 0;
    bool active = false;
  };
  // A text begins; returns the one it interrupts (none is expected), for EndText.
  Sending BeginText(std::string_view text) {
    const Sending outer = sending_;
    sending_ = Sending{text, 0, true};
    return outer;
  }
  void EndText(const Sending& outer) { sending_ = outer; }
  // The bytes of the text before upTo that the line does not have yet, now counted as sent;
  // empty outside a text.
  std::string_view TakeUnsent(size_t upTo) {
    if (!sending_.active || upTo <= sending_.sentUpTo) return {};
    const std::string_view bytes =
        sending_.text.substr(sending_.sentUpTo, upTo - sending_.sentUpTo);
    sending_.sentUpTo = upTo;
    return bytes;
  }

  // ---- the console's refresh ----
  // True when the console is due to be shown at nowMs (the first time, every 50 ms, or when
  // the clock went back); it then counts as shown.
  bool PresentDue(int64_t nowMs) {
    if (lastPresentMs_ >= 0 && nowMs >= lastPresentMs_ && nowMs - lastPresentMs_ < kPresentEveryMs)
      return false;
    lastPresentMs_ = nowMs;
    return true;
  }

  // ---- the caller's cursor ----
  // Where the caller's cursor stands may differ from the terminal's (after a question to the
  // caller's terminal, or text to the last column): the next Locate must go out.
  bool CursorKnown() const { return !cursorUnknown_; }
  void CursorLost() { cursorUnknown_ = true; }
  void CursorFound() { cursorUnknown_ = false; }

  // ---- the caller's colour ----
  // What the caller's screen is taken to be drawing in, so SetColor can skip what would change
  // nothing. Black on black until the first colour goes out.
  struct Colour {
    int16_t fg = 0, bg = 0;
    bool operator==(const Colour&) const = default;
  };
  Colour CallerColour() const { return colour_; }
  void SetCallerColour(Colour colour) { colour_ = colour; }

  static constexpr int64_t kPresentEveryMs = 50;

 private:
  LocalTerminal terminal_;
  Sending sending_;
  int64_t lastPresentMs_ = -1;
  bool cursorUnknown_ = false;
  Colour colour_;
};

}  // namespace door
