// The local sequence interpreter: ANSI and AVATAR sequences, ^Y repeats, AVATAR patterns and
// ANSI music, acted out on the local screen so the sysop sees what the caller sees.
#include <algorithm>

#include "base/numbers.h"
#include "door/local_terminal.h"

namespace door {
using base::Sat16;

namespace {

// kCtrlY plays two parts: on its own it starts a character repeat, and straight after ^V it is the
// command that starts a pattern.
constexpr uint8_t kEsc = 27, kCtrlV = 22, kCtrlY = 25, kMusicEnd = 14;
// AfterCtrlV lets through only 0 to 14 and 25, so no byte from the line can select this value;
// RepeatOperand alone sets it.
constexpr int kRepeatCommand = 50;  // the ^Y character repeat, run like an AVATAR command
constexpr size_t kMusicCap = 1024;  // a music text that never ends stops growing here

// Parameter bytes each AVATAR command takes.
constexpr int AvatarOperands(int command) {
  // A result of 0 makes AfterCtrlV run the command at once. A command added here with operands
  // needs its count in this table, or its operand bytes are shown as text.
  switch (command) {
    case 1:
    case 25:
      return 1;
    case 8:
      return 2;
    case 12:
      return 3;
    case 13:
      return 4;
    case 10:
    case 11:
      return 5;
    default:
      return 0;
  }
}

}  // namespace

// Any byte other than ESC and ^V is taken for ^Y, so the caller must pass only these three.
void LocalTerminal::LeadIn(uint8_t b) {
  if (b == kEsc) {
    seq_.state = SeqState::AfterEsc;
  } else if (b == kCtrlV) {
    seq_.state = SeqState::AfterCtrlV;
  } else {  // ^Y: character and count follow
    seq_.state = SeqState::RepeatOperands;
    seq_.expected = 2;
    seq_.paramCount = 0;
    seq_.insertMode = false;
  }
}

// Each call takes one byte and everything between calls is kept in seq_, so a sequence may arrive
// split over any number of sends.
void LocalTerminal::InterpretByte(uint8_t b) {
  switch (seq_.state) {
    case SeqState::Plain:
      PlainByte(b);
      return;
    case SeqState::AfterEsc:
      AfterEsc(b);
      return;
    case SeqState::AfterCtrlV:
      AfterCtrlV(b);
      return;
    case SeqState::RepeatOperands:
      RepeatOperand(b);
      return;
    case SeqState::AnsiParameters:
      AnsiParameter(b);
      return;
    case SeqState::AvatarOperands:
      AvatarOperand(b);
      return;
    case SeqState::Pattern:
      PatternByte(b);
      return;
    case SeqState::Music:
      MusicByte(b);
      return;
  }
}

// The zero fill matters to RunAnsi, which reads the first two parameters before it looks at how
// many were given.
void LocalTerminal::BeginParameters(SeqState next) {
  seq_.state = next;
  seq_.number = 0;
  seq_.numberPresent = false;
  seq_.paramCount = 0;
  seq_.params.fill(0);
}

void LocalTerminal::AfterEsc(uint8_t b) {
  if (b == '[') {
    BeginParameters(SeqState::AnsiParameters);
    return;
  }
  seq_.state = SeqState::Plain;
  PlainByte(b);  // the ESC itself is dropped
}

// Command 0 is accepted, takes no operands and does nothing. Any other byte that is no command
// loses its ^V and is handled as plain text.
void LocalTerminal::AfterCtrlV(uint8_t b) {
  if (b > 14 && b != kCtrlY) {
    seq_.state = SeqState::Plain;
    PlainByte(b);
    return;
  }
  seq_.avatarCommand = b;
  seq_.expected = AvatarOperands(b);
  if (seq_.expected == 0) {
    RunAvatar();
  } else {
    BeginParameters(SeqState::AvatarOperands);
  }
}

// The first byte is the character and the second the count, both taken raw: ^Y, "x", 5 leaves "x"
// and 5 in params, and RunAvatar then puts five of them.
void LocalTerminal::RepeatOperand(uint8_t b) {
  seq_.params[static_cast<size_t>(seq_.paramCount++)] = b;
  if (seq_.paramCount < 2) return;
  seq_.avatarCommand = kRepeatCommand;
  RunAvatar();
}

// Operands are raw bytes, not digits, so an ESC or ^V arriving here is a value and starts no new
// sequence.
void LocalTerminal::AvatarOperand(uint8_t b) {
  Sequence& q = seq_;
  if (q.paramCount < static_cast<int>(q.params.size())) {
    q.params[static_cast<size_t>(q.paramCount++)] = b;
  }
  if (q.paramCount >= q.expected) RunAvatar();
}

// Takes what follows ESC [. For "12;5H" the digits build 12, the ";" stores it, the 5 is still
// pending when "H" arrives, and RunAnsi stores that one itself.
void LocalTerminal::AnsiParameter(uint8_t b) {
  Sequence& q = seq_;
  q.insertMode = false;
  if (b >= '0' && b <= '9') {
    // The test is on the value, so leading zeros do not count as digits. The largest number that
    // can be built is 999, which fits the int16_t it is stored in.
    if (q.number >= 100) {  // a fourth digit: the sequence is abandoned, the digit shown
      q.state = SeqState::Plain;
      PlainByte(b);
      return;
    }
    q.number = q.number * 10 + (b - '0');
    q.numberPresent = true;
    return;
  }
  if (b == ';') {
    // An empty parameter takes no slot, so the numbers after it move up one. Numbers beyond the
    // size of params are dropped without ending the sequence.
    if (q.numberPresent && q.paramCount < static_cast<int>(q.params.size())) {
      q.params[static_cast<size_t>(q.paramCount++)] = static_cast<int16_t>(q.number);
    }
    q.number = 0;
    q.numberPresent = false;
    return;
  }
  RunAnsi(b);
}

// The countdown starts at the pattern's length plus one, the extra byte being the repeat count.
// With length 2, "a" arrives at 3, "b" at 2 and the count at 1; a count of 3 then puts "ababab". A
// length of 0 still consumes the count byte and puts nothing.
void LocalTerminal::PatternByte(uint8_t b) {
  Sequence& q = seq_;
  if (q.patternCountdown > 1) {
    q.pattern += static_cast<char>(b);
  } else {
    q.repeatCount = b;
  }
  if (--q.patternCountdown > 0) return;
  q.state = SeqState::Plain;
  for (int i = 0; i < q.repeatCount; ++i) {
    for (char c : q.pattern) PutStep(static_cast<uint8_t>(c));
  }
  q.pattern.clear();
  q.repeatCount = 0;
}

void LocalTerminal::MusicByte(uint8_t b) {
  Sequence& q = seq_;
  if (b != kMusicEnd) {
    // Past the cap the bytes are still swallowed, so the rest of a long tune does not spill onto
    // the screen as text.
    if (q.music.size() < kMusicCap) q.music += static_cast<char>(b);
    return;
  }
  q.state = SeqState::Plain;
  std::string_view text = q.music;
  // The letter after the M chooses foreground or background play in ANSI music. It is no note, and
  // both are played alike here.
  if (!text.empty() && (text[0] == 'F' || text[0] == 'f' || text[0] == 'B' || text[0] == 'b')) {
    text.remove_prefix(1);
  }
  // text is a view into q.music, so the buffer may be cleared only after the playing.
  PlayMusic(text);
  q.music.clear();
}

void LocalTerminal::RunAnsi(uint8_t final) {
  Sequence& q = seq_;
  // Only these finals use numbers, so only for them is the last one, which no ";" followed,
  // stored. The other finals ignore their parameters.
  if (final == 'H' || final == 'f' || final == 'A' || final == 'B' || final == 'C' ||
      final == 'D' || final == 'm') {
    if (q.numberPresent && q.paramCount < static_cast<int>(q.params.size())) {
      q.params[static_cast<size_t>(q.paramCount++)] = static_cast<int16_t>(q.number);
    }
    q.number = 0;
    q.numberPresent = false;
  }
  const int count = q.paramCount;
  const int p1 = q.params[0], p2 = q.params[1];
  auto inRows = [this](int row) { return row >= windowTop_ && row <= windowBottom_; };
  auto inCols = [this](int col) { return col >= windowLeft_ && col <= windowRight_; };

  // This has to return before the state goes back to Plain, or the tune's letters would be shown
  // as text.
  if (final == 'M') {  // ANSI music: collected up to byte 14
    q.state = SeqState::Music;
    q.music.clear();
    return;
  }
  q.state = SeqState::Plain;
  switch (final) {
    case 'H':  // CUP
    case 'f': {
      const int row = count >= 1 ? p1 : 1;
      const int col = count >= 2 ? p2 : 1;
      // Row and column are screen positions, not offsets into the window. A target outside the
      // window is ignored whole rather than moved to the edge.
      if (inRows(row) && inCols(col)) {
        cursorRow_ = static_cast<int16_t>(row);
        cursorCol_ = static_cast<int16_t>(col);
        LocalSyncCursor();
      }
      break;
    }
    case 'A':    // CUU
    case 'B': {  // CUD
      const int step = count >= 1 ? p1 : 1;
      const int row = cursorRow_ + (final == 'A' ? -step : step);
      // A step that would leave the window is not shortened: from row 22 with the bottom at 24, a
      // move down by 5 leaves the cursor on 22. The sideways moves below stop at the edge instead.
      if (inRows(row)) {
        cursorRow_ = static_cast<int16_t>(row);
        LocalSyncCursor();
      }
      break;
    }
    case 'C':  // CUF
      cursorCol_ = Sat16(std::min<int>(cursorCol_ + (count >= 1 ? p1 : 1), windowRight_));
      LocalSyncCursor();
      break;
    case 'D':  // CUB
      cursorCol_ = Sat16(std::max<int>(cursorCol_ - (count >= 1 ? p1 : 1), windowLeft_));
      LocalSyncCursor();
      break;
    case 's':  // SCOSC
      savedCol_ = cursorCol_;
      savedRow_ = cursorRow_;
      break;
    case 'u':  // SCORC: no window check, the cursor may leave the window
      cursorCol_ = savedCol_;
      cursorRow_ = savedRow_;
      LocalSyncCursor();
      break;
    case 'J':  // ED, any form clears the window
      LocalClearWindow();
      cursorRow_ = windowTop_;
      cursorCol_ = windowLeft_;
      LocalSyncCursor();
      break;
    case 'K':  // EL, any form clears to the window's right edge
      for (int c = cursorCol_; c <= std::min<int>(windowRight_, 80); ++c) {
        screen_.Put(cursorRow_, c, ' ', static_cast<uint8_t>(localAttr_));
      }
      break;
    case 'm':  // SGR
      // Parameters apply from left to right, each on the result of the one before: "0;1" gives 7
      // and then 15, while "1;0" ends at 7.
      for (int i = 0; i < count; ++i) {
        const int v = q.params[static_cast<size_t>(i)];
        if (v == 0) {
          localAttr_ = 7;
        } else if (v == 1) {
          localAttr_ |= 8;
        } else if (v == 5) {
          localAttr_ |= 128;
        } else if (v >= 30 && v <= 37 && !monoDisplay_) {
          // 248 keeps the bright, background and blink bits and replaces the three foreground
          // bits; 143 below keeps all but the three background bits. The map turns the ANSI colour
          // number into the one used in the attribute.
          localAttr_ = (localAttr_ & 248) | ansiColourMap_[static_cast<size_t>(v - 30)];
        } else if (v >= 40 && v <= 47 && !monoDisplay_) {
          localAttr_ = (localAttr_ & 143) | (ansiColourMap_[static_cast<size_t>(v - 40)] << 4);
        }
      }
      break;
    case 'n':  // DSR: any form is answered with the cursor position
      ReportCursor();
      break;
    case kEsc:  // a new ESC inside a sequence is lost, and the "[" after it shows as text
      break;
    default:  // not ours: the final byte shows as text
      PlainByte(final);
  }
}

void LocalTerminal::RunAvatar() {
  Sequence& q = seq_;
  const int command = q.avatarCommand;
  const auto& p = q.params;
  // The reset comes before the command runs because command 25 sets the state to Pattern, which a
  // later reset would undo.
  q.state = SeqState::Plain;
  q.avatarCommand = 0;
  q.expected = 0;
  const auto attr = [this] { return static_cast<uint8_t>(localAttr_); };

  // Fills from the cursor to (lastRow, lastCol), both clamped to the window's far edges.
  auto fill = [this](int lastRow, int lastCol, uint8_t ch) {
    // The fill starts at the cursor and leaves it where it was. If the cursor is already past the
    // clamped corner, nothing is drawn.
    lastRow = std::min<int>({lastRow, windowBottom_, platform::TextScreen::kRows});
    lastCol = std::min<int>({lastCol, windowRight_, platform::TextScreen::kCols});
    for (int r = std::max<int>(cursorRow_, 1); r <= lastRow; ++r) {
      for (int c = std::max<int>(cursorCol_, 1); c <= lastCol; ++c) {
        screen_.Put(r, c, ch, static_cast<uint8_t>(localAttr_));
      }
    }
  };

  switch (command) {
    case 1:
      // The mask drops the blink bit, so a colour set here never blinks until command 2 adds it.
      localAttr_ = p[0] & 127;
      break;
    case 2:
      localAttr_ |= 128;
      break;
    case 3:
    case 4: {
      const int row = cursorRow_ + (command == 3 ? -1 : 1);
      if (row >= windowTop_ && row <= windowBottom_) {
        cursorRow_ = static_cast<int16_t>(row);
        LocalSyncCursor();
      }
      break;
    }
    case 5:
      cursorCol_ = Sat16(std::max<int>(cursorCol_ - 1, windowLeft_));
      LocalSyncCursor();
      break;
    case 6:
      cursorCol_ = Sat16(std::min<int>(cursorCol_ + 1, windowRight_));
      LocalSyncCursor();
      break;
    case 7:
      for (int c = cursorCol_; c <= std::min<int>(windowRight_, 80); ++c) {
        screen_.Put(cursorRow_, c, ' ', attr());
      }
      break;
    case 8:
      if (p[0] >= windowTop_ && p[0] <= windowBottom_ && p[1] >= windowLeft_ &&
          p[1] <= windowRight_) {
        cursorRow_ = p[0];
        cursorCol_ = p[1];
        LocalSyncCursor();
      }
      break;
    case 9:
      // Among these handlers, a byte after ESC [, a ^Y repeat and the pattern command each switch
      // this off again.
      q.insertMode = true;
      break;
    case 10:
    case 11: {
      // The operands are the line count, then top, left, bottom and right. The upper left is held
      // to the screen's first cell, the lower right to the window's edges.
      const int top = std::max<int>(p[1], 1), left = std::max<int>(p[2], 1);
      const int bottom = std::min<int>(p[3], windowBottom_);
      const int right = std::min<int>(p[4], windowRight_);
      if (command == 10) {
        LocalScrollUp(top, left, bottom, right, p[0]);
      } else {
        LocalScrollDown(top, left, bottom, right, p[0]);
      }
      break;
    }
    case 12:
      localAttr_ = p[0] & 127;
      fill(p[1], p[2], ' ');
      break;
    case 13:
      // Unlike command 12, this keeps the blink bit for the fill itself and clears it afterwards,
      // so the text that follows does not blink. The fill character comes before the corner in the
      // operands.
      localAttr_ = p[0];
      fill(p[2], p[3], static_cast<uint8_t>(p[1]));
      localAttr_ &= 127;
      break;
    case 14: {  // delete the character under the cursor; the row's end fills with a blank
      const int row = cursorRow_;
      if (row < 1 || row > platform::TextScreen::kRows) break;
      platform::Cell* cells = screen_.RowCells(row);
      const int from = std::max<int>(cursorCol_, 1);
      if (from < platform::TextScreen::kCols) {
        // With the cursor on column 78, columns 79 and 80 move to 78 and 79. The copy overlaps
        // itself, which is sound because it runs forward to a lower place. The whole screen row
        // shifts, whatever the window.
        std::copy(cells + from, cells + platform::TextScreen::kCols, cells + from - 1);
      }
      cells[platform::TextScreen::kCols - 1] = platform::Cell{' ', attr()};
      break;
    }
    case 25:
      q.insertMode = false;
      q.pattern.clear();
      q.patternCountdown = p[0] + 1;
      q.state = SeqState::Pattern;
      break;
    case kRepeatCommand:
      for (int i = 0; i < p[1]; ++i) PutStep(static_cast<uint8_t>(p[0]));
      break;
    default:  // 0 and unknown commands do nothing
      break;
  }
}

void LocalTerminal::InsertStep(uint8_t b) {
  const int row = cursorRow_;
  // Runs from the right so that each character is read before its cell is overwritten: with the
  // cursor on 78, 79 goes to 80 and then 78 to 79. The character in column 80 is lost, and the
  // moved ones take the current attribute.
  for (int c = 79; c >= std::max<int>(cursorCol_, 1); --c) {
    screen_.Put(row, c + 1, screen_.Get(row, c).ch, static_cast<uint8_t>(localAttr_));
  }
  screen_.Put(row, cursorCol_, b, static_cast<uint8_t>(localAttr_));
  cursorCol_ = Sat16(cursorCol_ + 1);  // no wrap: may pass column 80, never overflows
}

void LocalTerminal::PlayMusic(std::string_view text) {
  // The music player speaks to a speaker; this one hands its tones to the callback.
  class ToneOut : public platform::Speaker {
   public:
    // Keeps a reference to the callback, not a copy, so the object must not outlive it; it lives
    // only for the one call below.
    explicit ToneOut(const std::function<void(double, double)>& tone) : tone_(tone) {}
    void Tone(double hz, double ms) override { tone_(hz, ms); }
    void Bell() override {}

   private:
    const std::function<void(double, double)>& tone_;
  };
  // With no callback for tones the text is dropped before it is parsed, so settings in it do not
  // reach musicSettings either.
  if (!callbacks_.tone) return;
  ToneOut out(callbacks_.tone);
  PlayMusicText(text, seq_.musicSettings, out);
}

}  // namespace door
