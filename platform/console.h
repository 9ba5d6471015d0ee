// The sysop's local console: shows the text screen, reads the local keyboard.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_screen.h"

namespace platform {

class Console {
 public:
  virtual ~Console() = default;
  // True when the display shows no colours (the door then ignores colour selections).
  virtual bool Mono() const { return false; }
  // A refresh point: show what changed on the screen since the last call.
  virtual void Present(TextScreen& screen) = 0;
  // The next key, or empty: one byte, or byte 0 and a PC scan code for special keys.
  virtual std::string ReadKey() = 0;
  // Descriptor to wait on for keys, or -1.
  virtual int WaitFd() const { return -1; }
  // A plain line for the sysop (warnings, repaired files).
  virtual void Notice(std::string_view line) = 0;
  virtual void Beep() {}
  // Hand the terminal to another program (the sysop's shell) and take it back.
  virtual void Suspend() {}
  virtual void Resume(TextScreen& screen) { screen.MarkAllDirty(); }
  // False for a session without a console (headless).
  virtual bool Attached() const { return true; }
};

}  // namespace platform
