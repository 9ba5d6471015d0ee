// The session record every door operation and the game share: what the drop file, the
// configuration and the command line said. The door's running state is kept by its parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/authors.h"

namespace door {

enum GraphicsModes : int16_t { kAscii = 0, kAnsi = 1, kAvatar = 2 };

// PlayerName=: which of a drop file's two names is the player, where it has both (DOOR.SYS,
// DOOR32.SYS, CHAIN.TXT); the default reads each kind as it always has.
enum class PlayerName : uint8_t { kAsTheKindReads, kHandle, kRealName };

struct SessionInfo {
  std::string BbsName;
  std::string SysopName;
  std::string UserName;
  std::string UserLocation;
  std::string BaudRate;
  int16_t ComPort = 0;
  int16_t NodeNumber = 0;
  int16_t GraphicsMode = 0;
  int32_t SecurityLevel = 0;
  int16_t MinutesLeft = 0;
  int16_t DropFileType = 0;
  std::string DropFilePath;
};

// Optional settings after line 4 of the configuration file, and command-line words
// beyond the classic options.
struct DoorSettings {
  std::vector<std::string> AuthorNames{base::kBuiltInAuthorNames.begin(),
                                       base::kBuiltInAuthorNames.end()};
  std::string SerialDevice;
  bool ConsoleNone = false;  // Console=none
  bool Telnet = true;        // Telnet=no for raw sockets
  bool Utf8 = false;         // Charset=UTF-8 or the word UTF8
  bool Stdio = false;        // the word STDIO
  // Charset=auto (the default when neither the word UTF8 nor Charset= chooses): the caller's
  // terminal is asked at the start whether it speaks UTF-8.
  bool CharsetAuto = true;
  // InactivitySeconds=: the silence that ends the session; 0 never ends it.
  int InactivitySeconds = 180;
  long SerialSpeed = 0;  // SerialSpeed=; 0 leaves the port at the speed the BBS set
  // FlowControl: handshake bits for the port, 2 RTS/CTS and 1 the caller's XON/XOFF.
  // rtscts is both (as it always was), xonxoff 1, none 0.
  int Handshake = 3;
  bool CarrierDetect = true;  // Carrier=ignore for a line without DCD
  PlayerName Player = PlayerName::kAsTheKindReads;
  // WebFolder=: where the league's web pages are written at every session's end (relative
  // names from the data folder); empty writes none.
  std::string WebFolder;
};

}  // namespace door
