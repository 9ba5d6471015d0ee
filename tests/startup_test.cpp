// Door start-up: words, options, the configuration file, and choosing the caller's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace {

TEST(SplitWords, Table) {
  struct Case {
    const char* in;
    std::vector<std::string> words;  // 1..n
    const char* trimmed;
  };
  const Case cases[] = {
      {"", {""}, ""},
      {"   ", {""}, ""},
      {"LOCAL", {"LOCAL"}, "LOCAL"},
      {"  A  B   C ", {"A", "B", "C"}, "A  B   C"},
      {"A\tB C", {"A\tB", "C"}, "A\tB C"},  // only the blank separates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<std::string> words{"stale", "stale", "stale", "stale", "stale"};
    EXPECT_EQ(door::Door::SplitWords(c.in, words), c.trimmed);
    ASSERT_EQ(words.size(), c.words.size() + 1);
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), c.words);
  }
}

constexpr const char* kConfig = "PRAIRIE NIGHTS BBS\r\nHANK MARSH\r\ndrop/\r\n1\r\n";

struct StartHarness : fakes::Harness {
  StartHarness() { std::filesystem::create_directory(dir.File("drop")); }
  int Start(std::string_view commandLine) {
    return Ends([&] { door->DoorStart(commandLine); });
  }
  std::vector<std::string>& Messages() { return system.startupMessages; }
};

// Without a drop file the remote start-up stops at the drop file, after every option is taken:
// the message names the file the node chose.
TEST(DoorStart, OptionTable) {
  struct Case {
    const char* name;
    const char* commandLine;
    const char* message;
    int comPort;
  };
  const Case cases[] = {
      {"no -N reads node 1", "T.CFG", "drop/DORINFO1.DEF not found...", 0},
      {"-N2", "T.CFG -N2", "drop/DORINFO2.DEF not found...", 0},
      {"-N10 in small letters", "t.cfg -n10", "drop/DORINFO10.DEF not found...", 0},
      {"-N12", "-N12 T.CFG", "drop/DORINFO12.DEF not found...", 0},
      {"one word, two options, one number", "T.CFG -P2-N3", "drop/DORINFO2.DEF not found...", 2},
      {"numbers round half to even", "T.CFG -N2.5 -P3.5", "drop/DORINFO2.DEF not found...", 4},
      {"a later word overrides", "T.CFG -N4 -N5 -P1 -P2", "drop/DORINFO5.DEF not found...", 2},
      {"option without a number", "T.CFG -P -N", "drop/DORINFO0.DEF not found...", 0},
      {"leading and repeated blanks", "   T.CFG    -N3  ", "drop/DORINFO3.DEF not found...", 0},
      {"LOCALX is not LOCAL", "LOCALX T.CFG", "drop/DORINFO1.DEF not found...", 0},
      {"the number is read from the third character", "T.CFG X-P7", "drop/DORINFO1.DEF not found...",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    h.dir.Write("T.CFG", kConfig);
    h.dir.Write("t.cfg", kConfig);
    EXPECT_EQ(h.Start(c.commandLine), door::kExitStartupRefused);
    EXPECT_EQ(h.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(h.door->info.ComPort, c.comPort);
  }
}

TEST(DoorStart, ConfigFileNameCarryingAnOption) {
  StartHarness h;
  h.dir.Write("C:\\X-PRESS.CFG", kConfig);
  // The name contains -P, read from its third character on (\X-PRESS.CFG): 0, after -P3.
  EXPECT_EQ(h.Start("-P3 C:\\X-PRESS.CFG"), door::kExitStartupRefused);
  EXPECT_EQ(h.door->info.ComPort, 0);
  EXPECT_EQ(h.door->info.BbsName, "PRAIRIE NIGHTS BBS");
}

TEST(DoorStart, ConfigurationRefusals) {
  struct Case {
    const char* name;
    const char* commandLine;
    const char* diskName;  // nullptr: no configuration file on disk
    const char* config;
    const char* message;
  };
  const Case cases[] = {
      {"empty command line", "", nullptr, "", "No config file specified..."},
      {"options but no .CFG word", "LOCAL -P1", nullptr, "", "No config file specified..."},
      {"missing file, named as typed", "Door.cfg", nullptr, "", "Door.cfg not found..."},
      {"three lines", "T.CFG", "T.CFG", "A\r\nB\r\nC\r\n",
       "T.CFG needs four lines: BBS name, sysop name, drop-file path, drop-file type..."},
      {"empty file", "T.CFG", "T.CFG", "",
       "T.CFG needs four lines: BBS name, sysop name, drop-file path, drop-file type..."},
      {"type 9", "T.CFG", "T.CFG", "A\r\nB\r\n\r\n9\r\n",
       "Drop-file type 9 in T.CFG is not one of 1 to 8..."},
      {"type not a number", "T.CFG", "T.CFG", "A\r\nB\r\n\r\nDOOR.SYS\r\n",
       "Drop-file type 0 in T.CFG is not one of 1 to 8..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    if (c.diskName) h.dir.Write(c.diskName, c.config);
    EXPECT_EQ(h.Start(c.commandLine), door::kExitStartupRefused);
    EXPECT_EQ(h.Messages(), std::vector<std::string>{c.message});
  }
}

TEST(DoorStart, ConfigurationFieldsAndCaseInsensitiveName) {
  StartHarness h;
  h.dir.Write("talvo.cfg", " My BBS \nThe Sysop\ndrop/\n2\n");
  EXPECT_EQ(h.Start("TALVO.CFG"), door::kExitStartupRefused);
  EXPECT_EQ(h.Messages(), std::vector<std::string>{"drop/DOOR.SYS not found..."});
  EXPECT_EQ(h.door->info.BbsName, " My BBS ");
  EXPECT_EQ(h.door->info.SysopName, "The Sysop");
  EXPECT_EQ(h.door->info.DropFilePath, "drop/");
  EXPECT_EQ(h.door->info.DropFileType, 2);
}

TEST(DoorStart, SettingsAfterLineFour) {
  struct Case {
    const char* name;
    const char* lines;
    std::vector<std::string> authors;
    const char* device;
    bool consoleNone, telnet, utf8;
  };
  const std::vector<std::string> kBuiltIn{"SILVER MARMOT", "GORDON HABERL"};
  const Case cases[] = {
      {"four lines only", "", kBuiltIn, "", false, true, false},
      {"every setting",
       "AuthorNames= Jane Roe , john doe,,\r\nSerialDevice=/dev/ttyUSB0\r\nConsole=none\r\n"
       "Telnet=no\r\nCharset=UTF-8\r\n",
       {"JANE ROE", "JOHN DOE"},
       "/dev/ttyUSB0",
       true,
       false,
       true},
      {"names without regard to case, blank lines skipped",
       "\r\nserialdevice = /dev/ttyS1\r\n\r\nCONSOLE=None\r\ntelnet=YES\r\ncharset=utf8\r\n",
       kBuiltIn,
       "/dev/ttyS1",
       true,
       true,
       true},
      {"unknown names and values change nothing", "Colour=blue\r\nTelnet=maybe\r\nnonsense\r\n",
       kBuiltIn, "", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    h.dir.Write("T.CFG", std::string(kConfig) + c.lines);
    EXPECT_EQ(h.Start("T.CFG"), door::kExitStartupRefused);
    const auto& s = h.door->settings;
    EXPECT_EQ(s.AuthorNames, c.authors);
    EXPECT_EQ(s.SerialDevice, c.device);
    EXPECT_EQ(s.ConsoleNone, c.consoleNone);
    EXPECT_EQ(s.Telnet, c.telnet);
    EXPECT_EQ(s.Utf8, c.utf8);
  }
}

TEST(DoorStart, WordsStdioAndUtf8) {
  struct Case {
    const char* commandLine;
    bool stdio, utf8;
  };
  const Case cases[] = {
      {"T.CFG", false, false},
      {"T.CFG stdio utf8", true, true},
      {"T.CFG STDIOX UTF-8", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    StartHarness h;
    h.dir.Write("T.CFG", kConfig);
    EXPECT_EQ(h.Start(c.commandLine), door::kExitStartupRefused);
    EXPECT_EQ(h.door->settings.Stdio, c.stdio);
    EXPECT_EQ(h.door->settings.Utf8, c.utf8);
  }
}

TEST(DoorStart, GtuserNeedsNoPortOnStandardInputOutput) {
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n6\r\n");
  EXPECT_EQ(h.Start("T.CFG"), door::kExitStartupRefused);
  EXPECT_EQ(h.Messages().size(), 2u);
  // With STDIO the port check gives way; the missing file is the next stop.
  StartHarness s;
  s.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n6\r\n");
  EXPECT_EQ(s.Start("T.CFG STDIO"), door::kExitStartupRefused);
  EXPECT_EQ(s.Messages(), std::vector<std::string>{"drop/GTUSER.BBS not found..."});
}

}  // namespace
