// The BBS drop files as values: reading one from its bytes, and the bytes it is written back
// as at the end, so the BBS sees the caller's time, level and graphics. No files are touched
// here; the door finds, reads and writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/session.h"

namespace door {

struct DropFile {
  int16_t Type = 0;  // 1 DORINFO?.DEF ... 8 DOOR32.SYS, as line 4 of the configuration file

  // The caller and the line as the file gives them; where a format has no node or port, the
  // ones given to the reader stand.
  std::string UserName;
  // Where UserName came from, for the sysop: "DOOR.SYS line 36, the handle".
  std::string NameFrom;
  std::string UserLocation;
  std::string BaudRate;
  int16_t ComPort = 0;
  int16_t NodeNumber = 0;
  int16_t GraphicsMode = 0;
  int32_t SecurityLevel = 0;
  int16_t MinutesLeft = 0;

  // What the write-back needs. The values above are also what the write-back compares the
  // session with: a field is written only when the session changed it. Lines: the file's
  // lines as read, element 0 unused so indexes are the line numbers; for GTUSER.BBS the words
  // of its one line; for PCBOARD.SYS the 32 record fields as text (numbers in decimal) and, as
  // element 33, the bytes after the record.
  std::vector<std::string> Lines;
  std::string Bytes;         // the file exactly as read
  std::string PcbRecord;     // PCBOARD.SYS: the record exactly as read
  int Door32CommType = 0;    // DOOR32.SYS line 1
  int Door32Handle = -1;     // DOOR32.SYS line 2
  bool PortStandIn = false;  // the door runs on port 1 in place of the file's 0 (STDIO)
};

// The file's name for a type (1-8); DORINFO's carries the node. Empty for other types.
std::string DropFileName(int type, int node);
// The kind's name in messages: "DOOR.SYS", "DORINFO?.DEF".
std::string DropFileKind(int type);

// Why the bytes cannot be a drop file of type 1-8, or empty when they will do: the first line
// (GTUSER.BBS: word) the door reads that is missing or not of its form, as "line 12 is missing
// (...)" or "line 19 (minutes left) is no number". So a file of another kind, or one cut short,
// is refused rather than read as a caller without ANSI or without time. Only the form of a line
// is looked at and no line is quoted: a misread line may be the caller's password.
std::string DropFileFault(int type, std::string_view bytes);

// Reads the bytes of a drop file of type 1-8. node and port are the command line's (-N, -P);
// player picks the name where the kind has a handle and a real name. Empty when the bytes
// cannot be used: a PCBOARD.SYS shorter than its record.
std::optional<DropFile> DecodeDropFile(int type, int16_t node, int16_t port,
                                       std::string_view bytes,
                                       PlayerName player = PlayerName::kAsTheKindReads);

// The caller and line fields of a decoded file into the session.
void TakeSessionFields(const DropFile& file, SessionInfo& session);

// The file's new bytes: the bytes as read with only the fields the session changed written
// in (a line's text, or a GTUSER.BBS word), so a session that changed nothing gives the file
// back byte for byte. CHAIN.TXT's seconds, and DOOR.SYS's line 18 beside its minutes, move by
// 60 a minute in the form they were read.
// PCBOARD.SYS: the record with its minutes patched and the bytes after it as read, to be
// written over the file's start; empty when the minutes did not change. Empty too for a type
// outside 1-8.
std::optional<std::string> EncodeDropFile(const DropFile& file, const SessionInfo& session);

}  // namespace door
