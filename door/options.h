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
  bool Local = false;       // LOCAL
  std::string ConfigName;   // the word naming a .CFG file, as typed: Linux names have a case
  int16_t NodeNumber = 1;   // -N
  int16_t ComPort = 0;      // -P
  int16_t Irq = 0;          // -I
  bool Fossil = false;      // -F

  // The configuration file's four lines.
  std::string BbsName;
  std::string SysopName;
  std::string DropFilePath;
  int16_t DropFileType = 0;

  // The Name=Value lines after them and the words STDIO and UTF8.
  DoorSettings Settings;
  // Setting lines that were not understood, for the sysop's console.
  std::vector<std::string> Warnings;
};

// The command line's words as typed, read without regard to case. Refuses when no word
// names a configuration file.
Refusal ParseCommandLine(std::span<const std::string> words, StartOptions& options);

// The configuration file's bytes (lines end in CR LF or LF). Refuses a file of fewer than
// four lines, and outside a local session a drop-file type other than 1 to 8.
Refusal ParseConfig(std::string_view text, StartOptions& options);

}  // namespace door
