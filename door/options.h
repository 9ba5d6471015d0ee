// The start-up options as a value: the command line's words and the configuration file
// (TALVO.CFG), parsed with no files touched. A start-up that cannot go on is a refusal the
// door shows and ends with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/session.h"

namespace door {

// The lines shown to the sysop before a refused start-up ends; none when it may go on.
struct Refusal {
  std::vector<std::string> lines;
  explicit operator bool() const { return !lines.empty(); }
};

struct StartOptions {
  // The command line.
  bool Local = false;        // LOCAL
  std::string ConfigName;    // the word naming a .CFG file, as typed: Linux names have a case
  int16_t NodeNumber = 1;    // -N n or -Nn
  int16_t ComPort = 0;       // -P
  int16_t Irq = 0;           // -I
  bool Fossil = false;       // -F
  std::string DropArg;       // -D: the drop file itself, or a folder to find it in
  bool HandleGiven = false;  // -H n: the caller on an open socket, as DOOR32.SYS line 2 gives it
  int32_t Handle = -1;
  std::string DataDir;   // --data: where the game's files live; empty: the working folder
  // --connect HOST:PORT: the caller is on a connection the door makes to the BBS's socket
  // server (a BBS that serves doors a port and cannot hand over a descriptor).
  std::string ConnectTo;
  bool Help = false;     // --help
  bool Version = false;  // --version

  // The configuration file's four lines; -D stands in for lines 3 and 4.
  std::string BbsName;
  std::string SysopName;
  std::string DropFilePath;
  int16_t DropFileType = 0;
  // The drop file named whole by -D (path and name), read in place of path + standard name.
  std::string DropFileNamed;

  // The Name=Value lines after them and the words STDIO and UTF8.
  DoorSettings Settings;
  // Setting lines that were not understood, for the sysop's console.
  std::vector<std::string> Warnings;
  bool TelnetGiven = false;  // a Telnet= line: otherwise a --connect line is raw
};

// The program's words as given (a word may hold blanks), read without regard to case. Only
// whole words beginning with '-' are options (and the old one-letter forms with '/': /N2,
// /P1, /I5, /F); LOCAL, STDIO and UTF8 are words of their own; a word containing .CFG names
// the configuration file. Refuses when no word does (unless --help or --version), when -D,
// --data or --connect lacks its value, --connect beside STDIO or -H (two lines for one
// caller), and an unknown -- option.
Refusal ParseCommandLine(std::span<const std::string> words, StartOptions& options);

// The configuration file's bytes (lines end in CR LF or LF). Refuses a file of fewer than
// four lines (two with -D), and outside a local session a drop-file type other than 0 to 8
// (0 or blank: told by the drop file's name).
Refusal ParseConfig(std::string_view text, StartOptions& options);

// Settles the drop file -D names, once it is known whether the path is a folder: a folder
// replaces config line 3; a file is read as named, its type taken from its name when that is
// a standard one, else from config line 4. Refuses a type that cannot be told.
Refusal ResolveDropFile(StartOptions& options, bool pathIsFolder);

// The drop-file type a file name stands for (DOOR.SYS 2, DORINFO1.DEF 1, ...), any letter
// case; 0 for none.
int DropFileTypeOfName(std::string_view fileName);

// What --help and --version print.
std::string UsageText();
std::string VersionText();

}  // namespace door
