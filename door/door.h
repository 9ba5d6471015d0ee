// The door toolkit: one session with one caller, the sysop's console and the clocks.
// The game drives it through the operations below; nothing in it knows of tractors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/dropfile.h"
#include "door/ending.h"
#include "door/keys.h"
#include "door/local_terminal.h"
#include "door/options.h"
#include "door/session.h"
#include "door/wait.h"
#include "platform/system.h"
#include "platform/text_screen.h"

namespace door {

// Cells as the PC text screen stores them: low byte character, high byte attribute.
using ScreenBuffer = std::vector<uint16_t>;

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
  // The monotonic clock in milliseconds: every duration the door measures.
  int64_t NowMs();
  // A minute is charged once this long has passed since it began.
  static constexpr int64_t kMinuteMs = 61'000;
  // Silence (no key, no output) that ends the session, checked when a minute is charged;
  // 0 when the setting turns the limit off (warnings.cpp).
  int64_t InactivityLimitMs() const;
  // The charge at which the silence so far would end the session; kNever when it cannot.
  int64_t InactivityEndAtMs() const;
  // When the caller's minutes run out if nothing charges them before (a blocked send).
  int64_t TimeUpAtMs() const;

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
  // The one wait: blocks until a key may be waiting (the sysop's too when withConsole), a
  // hang-up, untilMs on the monotonic clock, or a second at most. True when input may wait.
  bool WaitForEvent(int64_t untilMs, bool withConsole = true);
  // The moments GetKey's wait wakes up for (wait.h).
  Deadlines& WaitDeadlines() { return deadlines_; }
  std::string InputField(int maxLen, int fg, int bg, std::string_view defaultText,
                         std::string_view mask, std::string_view autoEnter);
  void WaitEnter(std::string_view text, int fg, int bg, int row, int col);
  // Waits ms milliseconds while watching the line, so a hang-up during a pause ends the
  // session at once. With localKeyEnds a local key cuts it short (returns true).
  bool Pause(int ms, bool localKeyEnds = true);

  // ---- windows and boxes (box.cpp) ----
  void DrawBox(int top, int left, int bottom, int right, std::string_view title,
               std::string_view footer, int style, int colourA, int colourB, int bg, int titleFg);
  void SaveScreen(ScreenBuffer& buffer, int top, int left, int bottom, int right);
  void RestoreScreen(const ScreenBuffer& buffer, int top, int left, int bottom, int right,
                     std::string_view trim);

  // ---- display files (display.cpp) ----
  int ShowAnsi(std::string& name);
  void PlayDisplayFile(std::string_view name);  // the name in any letter case
  std::optional<std::string> FindDisplayFile(std::string_view name);
  int FileExists(std::string_view name);

  // ---- status line, sysop keys, chat (status.cpp, chat.cpp) ----
  void DrawStatusLine();
  // Carries out a sysop key (two-byte local code). True when the key was one.
  bool SysopKey(std::string_view key);
  void SysopChat();

  // ---- the parts, for the game, tests and the presenter ----
  LocalTerminal& Terminal() { return terminal_; }
  const LocalTerminal& Terminal() const { return terminal_; }
  platform::TextScreen& Screen() { return terminal_.Screen(); }
  const platform::TextScreen& Screen() const { return terminal_.Screen(); }
  int LocalAttr() const { return terminal_.LocalAttr(); }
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
  // The sysop's copy of the caller's screen. Its cursor is where the caller's is taken to be,
  // so Locate can skip a move that would change nothing.
  LocalTerminal terminal_;
  // The BBS's files (the configuration and the drop file, from the working folder) and, with
  // --data, the game's own; platform_.files is then the latter.
  platform::Files* bbsFiles_ = nullptr;
  std::unique_ptr<platform::Files> dataFiles_;
  DropFile drop_;
  std::string dropFileNamed_;  // the drop file -D names, in place of path + standard name
  std::string dropFileName_;   // the file found on disk, written back at the end
  bool doorEnded_ = false;
  std::vector<std::string> startNotices_;  // for the console, once it is there

  // ---- start-up and shut-down (startup.cpp) ----
  [[noreturn]] void Refuse(const Refusal& refusal);
  void Start(const StartOptions& options);
  void OpenLineAndConsole(const StartOptions& options);
  int FindDropFileType();
  bool WriteBack();

  // ---- display files (display.cpp) ----
  std::set<std::string, std::less<>> wideArtNoted_;     // art wider than the screen, told once
  std::set<std::string, std::less<>> missingArtNoted_;  // display files not found, told once
  // The files a display file is read from, and its name there.
  std::optional<std::pair<platform::Files*, std::string>> DisplaySource(std::string_view name);
  void NoteWideArt(platform::Files& files, std::string_view name, int64_t size);

  // ---- output engine (output.cpp) ----
  int64_t lastPresentMs_ = -1;
  // The text SendText is drawing, and how much of it the line already has: a cursor report
  // made mid-text sends the bytes before it first, so the caller sees them in order.
  std::string_view sending_;
  size_t sentUpTo_ = 0;  // bytes of sending_ handed to the line
  bool inSend_ = false;
  void FlushSending(size_t upTo);
  void ClearLocalScreen();

  // ---- terminal sequences (terminal.cpp) ----
  // The caller's cursor may stand elsewhere than the terminal's says: the next Locate goes out.
  bool cursorUnknown_ = false;

  // ---- input (input.cpp) ----
  std::string pendingKey_;  // a local key read while deciding whether to wait
  Deadlines deadlines_;
  std::string PollKey(int16_t& fromLocal, bool wait);
  void EndIfCarrierLost();

  // ---- warnings and end lines (warnings.cpp) ----
  struct Warning {
    bool up = false;
    int left = 0, right = 0;  // its columns on the game's last row
    ScreenBuffer cells;       // what it covers
    ScreenBuffer drawn;       // the warning itself, to tell what was drawn over it since
    int64_t downAt = 0;
  } warning_;
  int16_t warnedMinutes_ = 0;   // the minutes left last told, 0 when more than three are left
  int64_t idleWarnedFor_ = -1;  // the silence (its LastActivity) already warned of
  // Sets the wait's moments for the warnings, and shows or takes them down when due.
  void PlanWarnings();
  void GiveWarnings();
  void ShowWarning(std::string_view text);
  void TakeDownWarning();
  // The caller's last line when time or silence ends the session; nothing for other ends.
  void SayWhyItEnds(EndReason reason);

  // ---- the caller's side (caller.cpp) ----
  KeyDecoder keys_;
  std::string lineAhead_;  // bytes read from the line before the game asked for keys
  size_t aheadAt_ = 0;
  // The caller's next key as the game sees it, or empty; pressed: the caller pressed a key,
  // even one that gives the game nothing (an arrow key at a menu).
  std::string ReadCallerKey(bool& pressed);
  // True when a caller's key may be had without waiting.
  bool CallerKeyWaiting();
  // Forgets a sequence half read and the bytes read ahead, with the typed-ahead keys.
  void DropHeldKeys();
  // Acts on what a telnet client told: its window (noted on the console when small) and its
  // "are you there?".
  void TakeLineNews();
  int callerCols_ = 0, callerRows_ = 0;  // the caller's window as last noted
  // Charset=auto: asks the caller's terminal whether it speaks UTF-8 (charset.cpp).
  void ProbeCharset();
};

}  // namespace door
