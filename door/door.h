// The door toolkit: one session with one caller, the sysop's console and the clocks.
// The game drives it through the operations below; nothing in it knows of tractors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/caller_side.h"
#include "door/display_files.h"
#include "door/dropfile.h"
#include "door/ending.h"
#include "door/local_terminal.h"
#include "door/options.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_clock.h"
#include "door/startup_findings.h"
#include "door/wait.h"
#include "door/warnings.h"
#include "platform/system.h"
#include "platform/text_screen.h"

namespace door {

class Door {
 public:
  explicit Door(const platform::Platform& platform);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  SessionInfo info;
  DoorSettings settings;

  // ---- start-up and shut-down (startup.cpp) ----
  // The program's arguments one by one, as it was given them (options.h).
  void DoorStart(std::span<const std::string> words);
  // The arguments in one text, split at blanks.
  void DoorStart(std::string_view commandLine);
  // Finds and reads the drop file the session's DropFileType, DropFilePath and NodeNumber
  // name, into info.
  void ReadDropFile();
  void DoorEnd();

  // ---- output engine (output.cpp) ----
  void SendText(std::string_view text);
  // The local terminal reset, mono as the console reports it.
  void InitLocalScreen();
  void SetWindow(int left, int top, int right, int bottom);
  void ReportCursor();

  // ---- time keeping (clock.cpp) ----
  float SecondsNow();
  void ChargeMinute();
  // After a wait outside the key loop (a lock held by another node): every minute it took is
  // charged, and the caller's time or his silence ends the session as at a key's wait.
  void ChargeWaited();
  // The monotonic clock in milliseconds: every duration the door measures.
  int64_t NowMs();
  // Silence (no key, no output) that ends the session; 0 when the setting turns it off.
  int64_t InactivityLimitMs() const;

  // ---- terminal sequences and pipe codes (terminal.cpp, pipe.cpp) ----
  void SetColor(int fg, int bg);
  void Locate(int row, int col);
  void ClearScreen();
  void ClearToEol();
  void CursorLeft(int n);
  void SetBlink();
  void RepeatChar(std::string_view text, int n);
  void NewLines(int n);
  void PrintAt(int row, int col, std::string_view text, int fg, int bg);
  void PrintRawAt(int row, int col, std::string_view text, int fg, int bg);
  void PrintCodes(std::string_view text);
  void SendPipeText(std::string_view text);

  // ---- keyboard and remote input (input.cpp) ----
  // A key, or empty when nothing came; with nothing waiting it returns only after the wait.
  std::string GetKey(int16_t& fromLocal);
  std::string GetKey();
  // As GetKey, but never waits: the key already waiting, or empty.
  std::string GetKeyNoWait();
  // Drops what the caller typed ahead, so a flood of keys cannot queue minutes of pauses.
  void DropTypeAhead();
  // The one wait: returns at once when input was read and not yet handed on (by the caller's
  // side or the line); otherwise blocks until a key may be waiting (the sysop's too when
  // withConsole), a hang-up, untilMs on the monotonic clock, or a second at most. True when
  // input may wait.
  bool WaitForEvent(int64_t untilMs, bool withConsole = true);
  std::string InputField(int maxLen, int fg, int bg, std::string_view defaultText,
                         std::string_view mask, std::string_view autoEnter);
  void WaitEnter(std::string_view text, int fg, int bg, int row, int col);
  // Waits ms milliseconds while watching the line, so a hang-up during a pause ends the
  // session at once. With localKeyEnds a local key cuts it short (returns true).
  bool Pause(int ms, bool localKeyEnds = true);
  // After the last words of a session the door or the game ends (sent back, refused, time,
  // silence): ends their line with CR LF and leaves them on the caller's screen for
  // kLastWordsMs or until a key typed after them, since many BBSes clear the screen the moment
  // a door exits. A hang-up ends the wait at once; the session keeps the end it had.
  void HoldLastWords();
  static constexpr int kLastWordsMs = 3000;

  // ---- windows and boxes (box.cpp) ----
  void DrawBox(int top, int left, int bottom, int right, std::string_view title,
               std::string_view footer, int style, int colourA, int colourB, int bg, int titleFg);
  void SaveScreen(ScreenBuffer& buffer, int top, int left, int bottom, int right);
  void RestoreScreen(const ScreenBuffer& buffer, int top, int left, int bottom, int right,
                     std::string_view trim);

  // ---- display files (display.cpp) ----
  int ShowAnsi(std::string& name);
  void PlayDisplayFile(std::string_view name);  // the name in any letter case
  int FileExists(std::string_view name);

  // ---- status line, sysop keys, chat (status.cpp, chat.cpp) ----
  void DrawStatusLine();
  // Carries out a sysop key (two-byte local code). True when the key was one.
  bool SysopKey(std::string_view key);
  void SysopChat();

  // ---- the parts, for the game, tests and the presenter ----
  OutputEngine& Output() { return output_; }
  const OutputEngine& Output() const { return output_; }
  SessionClock& Clock() { return clock_; }
  const SessionClock& Clock() const { return clock_; }
  LocalTerminal& Terminal() { return output_.Terminal(); }
  const LocalTerminal& Terminal() const { return output_.Terminal(); }
  platform::TextScreen& Screen() { return Terminal().Screen(); }
  const platform::TextScreen& Screen() const { return Terminal().Screen(); }
  int LocalAttr() const { return Terminal().LocalAttr(); }
  // The drop file as read at start-up (empty in a local session).
  const DropFile& Drop() const { return drop_; }
  platform::Line& Line() { return *line_; }
  platform::Console& Console() { return *console_; }
  const platform::Platform& Platform() const { return platform_; }
  // A line on the sysop's console (warnings about repaired or skipped files).
  void Notice(std::string_view line);
  // A notice for the sysop's log (standard error) too: what he must mend to play as meant.
  void Report(std::string_view line);
  // A refresh point for the local console.
  void Refresh();

 private:
  // ---- the parts it holds ----
  platform::Platform platform_;
  std::unique_ptr<platform::Line> line_;
  std::unique_ptr<platform::Console> console_;
  // The sysop's copy of the caller's screen, the send position, and the caller's cursor and
  // colour as known, so Locate and SetColor can skip what would change nothing.
  OutputEngine output_;
  CallerSide caller_;
  Warnings warnings_;
  SessionClock clock_;
  // The BBS's files (the configuration and the drop file, from the working folder) and, with
  // --data, the game's own; platform_.files is then the latter.
  platform::Files* bbsFiles_ = nullptr;
  std::unique_ptr<platform::Files> dataFiles_;
  // The drop file as read, for the line it names and the write-back.
  DropFile drop_;
  StartupFindings findings_;
  DisplayFiles display_;
  bool doorEnded_ = false;

  // ---- start-up and shut-down (startup.cpp) ----
  [[noreturn]] void Refuse(const Refusal& refusal);
  void Start(const StartOptions& options);
  void OpenLineAndConsole(const StartOptions& options);
  int FindDropFileType();
  bool WriteBack();

  // ---- output engine (output.cpp) ----
  // Hands the line the text being sent up to upTo, within the session's send limits.
  void FlushSending(size_t upTo);
  void ClearLocalScreen();

  // ---- input (input.cpp) ----
  std::string PollKey(int16_t& fromLocal, bool wait);
  // Input read and not yet handed on: the caller's side or the line holds bytes or keys.
  bool InputHeld();
  // The wait itself, blind to input already held: for a pause, which takes no keys.
  bool Block(int64_t untilMs, bool withConsole);
  // The moments the wait for a key wakes up for (wait.h).
  Deadlines WaitDeadlines();
  void EndIfCarrierLost();

  // ---- warnings and end lines (clock.cpp) ----
  Warnings::Clocks WarningClocks(int64_t nowMs) const;
  // Shows or takes down the warnings that are due.
  void GiveWarnings();
  void ShowWarning(std::string_view text);
  void TakeDownWarning();
  // The caller's last line when time or silence ends the session; nothing for other ends.
  void SayWhyItEnds(EndReason reason);
  // Ends the session when the silence has reached the limit by nowMs.
  void EndIfSilent(int64_t nowMs);

  // ---- the caller's side (caller.cpp) ----
  // The caller's next key as the game sees it, or empty; pressed: the caller pressed a key,
  // even one that gives the game nothing (an arrow key at a menu).
  std::string ReadCallerKey(bool& pressed);
  // True when a caller's key may be had without waiting.
  bool CallerKeyWaiting();
  // Forgets a sequence half read and the bytes read ahead, with the typed-ahead keys.
  void DropHeldKeys();
  // Acts on what a telnet client told: its window (noted on the sysop's console when small)
  // and its "are you there?".
  void TakeLineNews();
  // Charset=auto: asks the caller's terminal whether it speaks UTF-8 (charset.cpp).
  void ProbeCharset();
};

}  // namespace door
