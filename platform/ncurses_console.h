// The sysop's console on a terminal through ncursesw: draws the 80x25 text screen, reads keys
// as PC codes. At 80x24 the second status row is left off; a smaller terminal shows what fits.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/text_screen.h"

struct screen;

namespace platform {

// A curses key as the PC code the door knows: one byte, or 0 and a scan code; empty when the
// key has no PC form. special: the key came as a curses key code (KEY_F(1), ...).
// extra: key codes of the terminal's own definitions (Ctrl+arrows and the like) and their scans.
struct ExtraKey {
  int code;
  int scan;
};
std::string PcKeyFromCurses(int key, bool special, const std::vector<ExtraKey>& extra);

class NcursesConsole : public Console {
 public:
  // Curses on the terminal open on inFd/outFd; nullptr when the terminal cannot be used (no
  // TERM, unknown type). ownFd: a descriptor this console opened and closes at the end.
  static std::unique_ptr<NcursesConsole> Start(int inFd, int outFd, int ownFd = -1);
  ~NcursesConsole() override;
  NcursesConsole(const NcursesConsole&) = delete;
  NcursesConsole& operator=(const NcursesConsole&) = delete;

  bool Mono() const override { return mono_; }
  void Present(TextScreen& screen) override;
  std::string ReadKey() override;
  int WaitFd() const override { return inFd_; }
  void Notice(std::string_view line) override;
  void Beep() override;
  void Suspend() override;
  void Resume(TextScreen& screen) override;

  // The terminal the sysop's shell gets.
  int TerminalFd() const { return outFd_; }

 private:
  NcursesConsole() = default;
  bool Init(int inFd, int outFd);
  void DrawCell(int row, int col, Cell c);
  void DrawNotices();
  // Follows the terminal's size: how much of the screen is shown.
  void Fit();
  void DrawSizeNotice();
  void MoveToCursor();

  ::screen* screen_ = nullptr;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int inFd_ = -1;
  int outFd_ = -1;
  int ownFd_ = -1;
  bool mono_ = false;
  bool colours16_ = false;
  bool suspended_ = false;
  bool fullRedraw_ = true;  // the terminal shows nothing we know of
  // The part of the 80x25 screen the terminal shows; partial_ when it is less than 80x24,
  // and the last row then holds a notice saying so.
  int fitLines_ = -1, fitCols_ = -1;
  int shownRows_ = TextScreen::kRows, shownCols_ = TextScreen::kCols;
  bool partial_ = false;
  std::vector<ExtraKey> extra_;
  TextScreen last_;  // what the terminal shows, cell by cell
  int lastCursorRow_ = 0;
  int lastCursorCol_ = 0;
  int lastCursorVisible_ = -1;
  std::deque<std::string> notices_;
  std::chrono::steady_clock::time_point noticeUntil_{};
  bool noticeShown_ = false;
};

}  // namespace platform
