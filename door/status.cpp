// The sysop's status rows and function keys: exit, shell, hang-up, chat, time and level.
#include <string>

#include "base/numbers.h"
#include "door/door.h"

namespace door {
using base::Sat16;
using base::Sat32;
using base::TrimNum;

namespace {

constexpr int kRowWidth = platform::TextScreen::kCols;
constexpr uint8_t kStatusAttr = 0x70;  // black on light grey

// Scan codes of the sysop keys (second byte after 0).
constexpr char kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
constexpr char kCtrlPgUp = static_cast<char>(132), kCtrlPgDn = 118;
constexpr char kCtrlRight = 116, kCtrlLeft = 115;

void PadTo(std::string& row, size_t width) {
  if (row.size() < width) row.append(width - row.size(), ' ');
}

}  // namespace

void Door::DrawStatusLine() {
  // A name or speed too long is cut to its place; a number too long pushes the fields after
  // it along, and the row is cut at 80.
  std::string top = info.UserName.substr(0, 30);
  PadTo(top, 30);
  top += " TL:[" + TrimNum(info.MinutesLeft) + "]";
  PadTo(top, 42);
  top += "SL:[" + TrimNum(info.SecurityLevel) + "]";
  PadTo(top, 53);
  top += "NN:[" + TrimNum(info.NodeNumber) + "]";
  PadTo(top, 63);
  top += "BR:[" + info.BaudRate.substr(0, 12) + "]";

  std::string bottom = info.UserLocation.substr(0, 30);
  PadTo(bottom, 30);
  bottom += " [F7-Exit]   [F8-Dos]   [F9-Hangup]   [F10-Chat]";

  std::string* rows[] = {&top, &bottom};
  for (int i = 0; i < 2; ++i) {
    std::string& text = *rows[i];
    text.resize(kRowWidth, ' ');
    platform::Cell* cells = Screen().RowCells(24 + i);
    for (int c = 0; c < kRowWidth; ++c)
      cells[c] = platform::Cell{static_cast<uint8_t>(text[static_cast<size_t>(c)]), kStatusAttr};
  }
  // Written straight to the cells, so the cursor only needs putting back.
  Terminal().LocalSyncCursor();
}

bool Door::SysopKey(std::string_view key) {
  if (key.size() != 2 || key[0] != '\0') return false;
  auto restartMinute = [this] { clock_.BeginMinute(NowMs()); };
  // The restore leaves the colour of the last cell it drew and the chat hides the cursor;
  // whatever was typing before (a chat under this one, an input field) goes on as it was.
  struct Kept {
    int16_t row, col;
    OutputEngine::Colour colour;
    bool cursorShown;
  };
  auto keep = [this] {
    return Kept{Terminal().CursorRow(), Terminal().CursorCol(), output_.CallerColour(),
                Screen().CursorVisible()};
  };
  auto carryOn = [this](const Kept& k) {
    SetColor(k.colour.fg, k.colour.bg);
    Locate(k.row, k.col);
    Screen().ShowCursor(k.cursorShown);
  };

  switch (key[1]) {
    case kF7:
      DoorEnd();
      ClearLocalScreen();
      EndProgram(EndReason::SysopExit);
    case kF8: {
      const Kept kept = keep();
      ScreenBuffer saved;
      SaveScreen(saved, 1, 1, 23, 80);
      ClearScreen();
      Locate(1, 1);
      SetColor(7, 0);
      SendText("Sysop dropped to dos.. Please wait..");
      ClearLocalScreen();
      console_->Suspend();
      const bool ran = platform_.shell != nullptr && platform_.shell->Run();
      console_->Resume(Screen());
      // The sysop's time away is not the caller's idleness (plain text redraws nothing that
      // would stamp it).
      clock_.Active(NowMs());
      // A shell that would not start leaves the session as it was.
      if (!ran) Notice("The shell could not be started.");
      ClearScreen();
      RestoreScreen(saved, 1, 1, 23, 80, "Y");
      carryOn(kept);
      return true;
    }
    case kF9:
      ClearLocalScreen();
      if (info.ComPort != 0) line_->SerialSetDtr(0);
      DoorEnd();
      ClearLocalScreen();
      EndProgram(EndReason::SysopHangup);
    case kF10: {
      const Kept kept = keep();
      ScreenBuffer saved;
      SaveScreen(saved, 1, 1, 23, 80);
      SysopChat();
      RestoreScreen(saved, 1, 1, 23, 80, "Y");
      carryOn(kept);
      return true;
    }
    case kCtrlPgUp:
      if (info.MinutesLeft != 999) {
        info.MinutesLeft = Sat16(info.MinutesLeft + 1);
        restartMinute();
      }
      DrawStatusLine();
      return true;
    case kCtrlPgDn:
      if (info.MinutesLeft != 1) {
        info.MinutesLeft = Sat16(info.MinutesLeft - 1);
        restartMinute();
      }
      DrawStatusLine();
      return true;
    case kCtrlRight:
      info.SecurityLevel = info.SecurityLevel == 999 ? 1 : Sat32(int64_t{info.SecurityLevel} + 1);
      DrawStatusLine();
      return true;
    case kCtrlLeft:
      info.SecurityLevel = info.SecurityLevel == 1 ? 999 : Sat32(int64_t{info.SecurityLevel} - 1);
      DrawStatusLine();
      return true;
    default:
      return false;
  }
}

}  // namespace door
