// The sysop's copy of the caller's screen: an 80x25 cell screen with a window, a cursor and
// an attribute, and the interpreter that acts out ANSI and AVATAR sequences, ^Y repeats,
// AVATAR patterns and ANSI music on it. Bytes in; cells, cursor and attribute out; a cursor
// report, tones and the bell go out through callbacks. It knows nothing of the caller's line,
// the console or files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/music.h"
#include "platform/text_screen.h"

namespace door {

// Cells as the PC text screen stores them: low byte character, high byte attribute.
using ScreenBuffer = std::vector<uint16_t>;

class LocalTerminal {
 public:
  struct Callbacks {
    // ESC [ n asks where the cursor is. written: the bytes of the text given to Write that
    // come before the answer, the query's own included (0 outside Write).
    std::function<void(size_t written)> cursorReport;
    // A tone of ANSI music; hz 0 is a rest. Unset, music is skipped unread.
    std::function<void(double hz, double ms)> tone;
    // BEL.
    std::function<void()> bell;
  };

  LocalTerminal() = default;
  explicit LocalTerminal(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
  void SetCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

  // ---- bytes in (local_terminal.cpp, interpreter.cpp) ----
  // Draws text as LocalPutChar would byte by byte; runs of plain characters go straight
  // into the cells.
  void Write(std::string_view text);
  void LocalPutChar(uint8_t b);

  // ---- window, cursor and cells (local_terminal.cpp) ----
  // Window 1-80 by 1-25, attribute 7, saved position 1,1, the ANSI colour map; mono makes
  // colour selections do nothing.
  void InitLocalScreen(bool mono);
  // Stores the window (no checks) and homes the cursor to its top left.
  void SetWindow(int left, int top, int right, int bottom);
  // Puts the cursor at row, col (no checks) and the hardware cursor with it.
  void SetCursor(int row, int col);
  void LocalSyncCursor();
  void LocalClearWindow();
  void LocalScrollUp(int top, int left, int bottom, int right, int lines);
  void LocalScrollDown(int top, int left, int bottom, int right, int lines);
  // Blanks all 25 rows in light grey and homes the hardware cursor; the cursor stays.
  void ClearLocalScreen();
  void SetLocalAttr(int attr) { localAttr_ = attr; }

  // ---- state out ----
  platform::TextScreen& Screen() { return screen_; }
  const platform::TextScreen& Screen() const { return screen_; }
  // Where the next character goes, absolute; may lie off the screen (the sink cell takes it).
  int16_t CursorRow() const { return cursorRow_; }
  int16_t CursorCol() const { return cursorCol_; }
  int16_t SavedRow() const { return savedRow_; }
  int16_t SavedCol() const { return savedCol_; }
  int LocalAttr() const { return localAttr_; }
  bool MonoDisplay() const { return monoDisplay_; }
  int16_t WindowLeft() const { return windowLeft_; }
  int16_t WindowTop() const { return windowTop_; }
  int16_t WindowRight() const { return windowRight_; }
  int16_t WindowBottom() const { return windowBottom_; }

 private:
  Callbacks callbacks_;
  platform::TextScreen screen_;
  int16_t windowLeft_ = 1, windowTop_ = 1, windowRight_ = 80, windowBottom_ = 25;
  int16_t cursorRow_ = 1, cursorCol_ = 1;
  int16_t savedRow_ = 1, savedCol_ = 1;
  int localAttr_ = 7;
  bool monoDisplay_ = false;
  std::array<int, 8> ansiColourMap_{0, 4, 2, 6, 1, 5, 3, 7};
  // The byte of the text Write is drawing, for the cursor report's position.
  size_t writeAt_ = 0;
  bool inWrite_ = false;

  // ---- sequence interpreter state (interpreter.cpp) ----
  // Where the interpreter stands; every state but Plain takes the next byte whatever it is.
  enum class SeqState : uint8_t {
    Plain,           // bytes are drawn
    AfterEsc,        // "[" begins an ANSI sequence
    AfterCtrlV,      // the AVATAR command comes next
    RepeatOperands,  // after ^Y: the character, then the count
    AnsiParameters,  // after ESC [: numbers and ";" up to the final byte
    AvatarOperands,  // the command's operand bytes, `expected` of them
    Pattern,         // after ^V ^Y: the pattern's bytes, then the repeat count
    Music,           // after ESC [ M: the music text up to byte 14
  };
  struct Sequence {
    SeqState state = SeqState::Plain;
    std::array<int16_t, 5> params{};
    int paramCount = 0;
    int number = 0;
    bool numberPresent = false;
    int avatarCommand = 0;
    int expected = 0;
    bool insertMode = false;
    std::string pattern;
    int patternCountdown = 0;  // the pattern's bytes still to come, plus one for the count
    int repeatCount = 0;
    std::string music;
    MusicSettings musicSettings;
  } seq_;
  bool Collecting() const { return seq_.state != SeqState::Plain; }

  // ---- plain bytes (local_terminal.cpp) ----
  void PlainByte(uint8_t b);
  void LineFeed();
  void WrapLine();
  void PutStep(uint8_t b);
  void PutRun(const uint8_t* bytes, size_t n);

  // ---- sequences (interpreter.cpp) ----
  void LeadIn(uint8_t b);
  // A byte while collecting, to the step of the state it comes in.
  void InterpretByte(uint8_t b);
  void BeginParameters(SeqState next);
  void AfterEsc(uint8_t b);
  void AfterCtrlV(uint8_t b);
  void RepeatOperand(uint8_t b);
  void AvatarOperand(uint8_t b);
  void AnsiParameter(uint8_t b);
  void PatternByte(uint8_t b);
  void MusicByte(uint8_t b);
  void RunAnsi(uint8_t final);
  void RunAvatar();
  void InsertStep(uint8_t b);
  void PlayMusic(std::string_view text);
  void ReportCursor();
};

}  // namespace door
