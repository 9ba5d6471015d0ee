// The door toolkit: one session with one caller, the sysop's console and the clocks.
// The game drives it through the operations below; nothing in it knows of tractors.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "door/ending.h"
#include "door/music.h"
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

  // ---- start-up and drop files (startup.cpp, dropfile.cpp) ----
  // commandLine: the program's arguments joined by blanks.
  void DoorStart(std::string_view commandLine);
  // Fills words (element 0 unused, 1..n the words) and returns the trimmed text.
  static std::string SplitWords(std::string_view text, std::vector<std::string>& words);
  void ReadDropFile();
  void DoorEnd();

  // ---- output engine and local screen (output.cpp, interpreter.cpp, music.cpp) ----
  void SendText(std::string_view text);
  void LocalPutChar(uint8_t b);
  void InitLocalScreen();
  void SetWindow(int left, int top, int right, int bottom);
  void LocalClearWindow();
  void LocalScrollUp(int top, int left, int bottom, int right, int lines);
  void LocalScrollDown(int top, int left, int bottom, int right, int lines);
  void LocalSyncCursor();
  void ReportCursor();

  // ---- time keeping (clock.cpp) ----
  float SecondsNow();
  void ChargeMinute();
  // The monotonic clock in milliseconds: every duration the door measures.
  int64_t NowMs();
  // A minute is charged once this long has passed since it began.
  static constexpr int64_t kMinuteMs = 61'000;
  // Silence (no key, no output) that ends the session, checked when a minute is charged.
  int64_t InactivityLimitMs() const { return 180'000; }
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
  void PlayDisplayFile(std::string_view name);
  int FileExists(std::string_view name);

  // ---- status line, sysop keys, chat (status.cpp, chat.cpp) ----
  void DrawStatusLine();
  // Carries out a sysop key (two-byte local code). True when the key was one.
  bool SysopKey(std::string_view key);
  void SysopChat();

  // ---- access for the game, tests and the presenter ----
  platform::TextScreen& Screen() { return screen_; }
  const platform::TextScreen& Screen() const { return screen_; }
  platform::Line& Line() { return *line_; }
  platform::Console& Console() { return *console_; }
  const platform::Platform& Platform() const { return platform_; }
  int LocalAttr() const { return localAttr_; }
  // A line on the sysop's console (warnings about repaired or skipped files).
  void Notice(std::string_view line);
  // A refresh point for the local console.
  void Refresh();

 private:
  platform::Platform platform_;
  std::unique_ptr<platform::Line> line_;
  std::unique_ptr<platform::Console> console_;
  platform::TextScreen screen_;

  // ---- start-up state (startup.cpp, dropfile.cpp) ----
  bool localMode_ = false;
  std::string configFileName_;
  int16_t useFossil_ = 0;
  int16_t irqLine_ = 0;
  std::string dropFileName_;             // the file found on disk, written back at the end
  std::vector<bool> dropLineCrlf_;       // per line of DropFileLines: ended in CR LF
  bool doorEnded_ = false;
  std::string pcbRecord_;                // PCBOARD.SYS: the first 128 bytes exactly as read
  int door32CommType_ = 0;               // DOOR32.SYS line 1
  int door32Handle_ = -1;                // DOOR32.SYS line 2
  bool portStandIn_ = false;             // ComPort 1 stands in for the file's 0 under STDIO
  std::vector<std::string> startupNotices_;  // configuration warnings, shown once a console exists
  // Splits text into lines ending at LF (a CR before the LF dropped); element 0 unused.
  // crlf[i] tells whether line i ended in CR LF; an unended last line counts as the one before.
  static void SplitLines(std::string_view data, std::vector<std::string>& lines,
                         std::vector<bool>& crlf);
  [[noreturn]] void Refuse(std::string_view line);
  [[noreturn]] void Refuse(std::string_view line1, std::string_view line2);
  void ReadConfig();
  void ReadSettings(const std::vector<std::string>& lines);
  void OpenLineAndConsole();
  void ReadLineFile(const std::string& name);
  void ReadPcboard(const std::string& name);
  void ReadGtuser(const std::string& name);
  bool WriteBack();

  // ---- display files (display.cpp) ----
  std::set<std::string, std::less<>> wideArtNoted_;  // art wider than the screen, told once
  void NoteWideArt(std::string_view name, int64_t size);

  // ---- output engine state (output.cpp) ----
  int16_t windowLeft_ = 1, windowTop_ = 1, windowRight_ = 80, windowBottom_ = 25;
  int localAttr_ = 7;
  bool monoDisplay_ = false;
  std::array<int, 8> ansiColourMap_{0, 4, 2, 6, 1, 5, 3, 7};
  int64_t lastPresentMs_ = -1;
  // The text SendText is drawing, and how much of it the line already has: a cursor report
  // made mid-text sends the bytes before it first, so the caller sees them in order.
  std::string_view sending_;
  size_t sendingAt_ = 0;   // index of the byte being drawn
  size_t sentUpTo_ = 0;    // bytes of sending_ handed to the line
  bool inSend_ = false;
  void FlushSending(size_t upTo);
  void ClearLocalScreen();
  void PutRun(const uint8_t* bytes, size_t n);

  // ---- sequence interpreter state (interpreter.cpp) ----
  struct Sequence {
    int state = 0;         // 0 plain, 1 lead-in seen, 2 collecting parameters
    int leadIn = 0;        // 1 after ESC, 2 after ^V
    std::array<int16_t, 5> params{};
    int paramCount = 0;
    int number = 0;
    bool numberPresent = false;
    int avatarCommand = 0;
    int expected = 0;
    bool repeatPending = false;   // ^Y
    bool insertMode = false;
    std::string pattern;
    int patternCountdown = 0;
    int repeatCount = 0;
    bool musicMode = false;
    std::string music;
    MusicSettings musicSettings;
  } seq_;
  bool Collecting() const {
    return seq_.state != 0 || seq_.patternCountdown > 0 || seq_.musicMode;
  }
  void RunAnsi(uint8_t final);
  void RunAvatar();
  void WrapLine();
  void LineFeed();
  void InterpretByte(uint8_t b);
  void LeadIn(uint8_t b);
  void PutStep(uint8_t b);
  void InsertStep(uint8_t b);
  void PlainByte(uint8_t b);
  void PlayMusic(std::string_view text);

  // ---- terminal state (terminal.cpp) ----
  // The caller's cursor may stand elsewhere than the cache says: the next Locate goes out.
  bool cursorUnknown_ = false;

  // ---- input state (input.cpp) ----
  std::string pendingKey_;  // a local key read while deciding whether to wait
  Deadlines deadlines_;
  std::string PollKey(int16_t& fromLocal, bool wait);
  bool LineHasByte();
  void EndIfCarrierLost();
};

}  // namespace door
