// The start-up options as a value: the command line's words and TALVO.CFG parsed with no door
// and no files; refusals come back as results.
#include "door/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/text.h"

namespace {

constexpr const char* kConfig = "PRAIRIE NIGHTS BBS\r\nHANK MARSH\r\ndrop/\r\n1\r\n";

// The words of a command line as the door's one-string form splits them.
door::StartOptions Parsed(std::string_view commandLine, door::Refusal* refusal = nullptr) {
  std::vector<std::string> words;
  door::SplitWords(commandLine, words);
  door::StartOptions o;
  door::Refusal r = door::ParseCommandLine(std::span<const std::string>(words).subspan(1), o);
  if (refusal) *refusal = r;
  return o;
}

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
    EXPECT_EQ(door::SplitWords(c.in, words), c.trimmed);
    ASSERT_EQ(words.size(), c.words.size() + 1);
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), c.words);
  }
}

TEST(Options, CommandLineTable) {
  struct Case {
    const char* name;
    const char* commandLine;
    const char* config;
    int node, port, irq;
    bool fossil, local;
  };
  const Case cases[] = {
      {"defaults", "T.CFG", "T.CFG", 1, 0, 0, false, false},
      {"name kept as typed, options in small letters", "t.Cfg -n10 -p2 -i5 -f local", "t.Cfg", 10,
       2, 5, true, true},
      {"one word, two options, one number", "T.CFG -P2-N3", "T.CFG", 2, 2, 0, false, false},
      {"a later word overrides", "T.CFG -N4 -N5 -P1 -P2", "T.CFG", 5, 2, 0, false, false},
      {"option without a number", "T.CFG -P -N", "T.CFG", 0, 0, 0, false, false},
      {"LOCALX is not LOCAL", "LOCALX T.CFG", "T.CFG", 1, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door::Refusal r;
    const door::StartOptions o = Parsed(c.commandLine, &r);
    EXPECT_FALSE(r);
    EXPECT_EQ(o.ConfigName, c.config);
    EXPECT_EQ(o.NodeNumber, c.node);
    EXPECT_EQ(o.ComPort, c.port);
    EXPECT_EQ(o.Irq, c.irq);
    EXPECT_EQ(o.Fossil, c.fossil);
    EXPECT_EQ(o.Local, c.local);
  }
}

TEST(Options, NoConfigWordIsARefusal) {
  for (const char* line : {"", "LOCAL -P1"}) {
    SCOPED_TRACE(line);
    door::Refusal r;
    Parsed(line, &r);
    EXPECT_EQ(r.lines, std::vector<std::string>{"No config file specified..."});
  }
}

TEST(Options, WordsStdioAndUtf8) {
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
    const door::StartOptions o = Parsed(c.commandLine);
    EXPECT_EQ(o.Settings.Stdio, c.stdio);
    EXPECT_EQ(o.Settings.Utf8, c.utf8);
  }
}

TEST(Options, ConfigLinesAndRefusals) {
  struct Case {
    const char* name;
    bool local;
    const char* config;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {"four lines", false, kConfig, nullptr},
      {"three lines", false, "A\r\nB\r\nC\r\n",
       "T.CFG needs four lines: BBS name, sysop name, drop-file path, drop-file type..."},
      {"empty file", false, "",
       "T.CFG needs four lines: BBS name, sysop name, drop-file path, drop-file type..."},
      {"type 9", false, "A\r\nB\r\n\r\n9\r\n", "Drop-file type 9 in T.CFG is not one of 1 to 8..."},
      {"type not a number", false, "A\r\nB\r\n\r\nDOOR.SYS\r\n",
       "Drop-file type 0 in T.CFG is not one of 1 to 8..."},
      {"a local session never looks at the type", true, "A\r\nB\r\n\r\n9\r\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door::StartOptions o;
    o.ConfigName = "T.CFG";
    o.Local = c.local;
    const door::Refusal r = door::ParseConfig(c.config, o);
    if (c.refusal) {
      EXPECT_EQ(r.lines, std::vector<std::string>{c.refusal});
    } else {
      EXPECT_FALSE(r);
    }
  }
  door::StartOptions o;
  ASSERT_FALSE(door::ParseConfig(" My BBS \nThe Sysop\ndrop/\n2\n", o));
  EXPECT_EQ(o.BbsName, " My BBS ");
  EXPECT_EQ(o.SysopName, "The Sysop");
  EXPECT_EQ(o.DropFilePath, "drop/");
  EXPECT_EQ(o.DropFileType, 2);
}

TEST(Options, SettingsAfterLineFour) {
  struct Case {
    const char* name;
    const char* lines;
    std::vector<std::string> authors;
    const char* device;
    bool consoleNone, telnet, utf8;
    std::vector<std::string> warnings;
  };
  const std::vector<std::string> kBuiltIn{"SILVER MARMOT", "GORDON HABERL"};
  const Case cases[] = {
      {"four lines only", "", kBuiltIn, "", false, true, false, {}},
      {"every setting",
       "AuthorNames= Jane Roe , john doe,,\r\nSerialDevice=/dev/ttyUSB0\r\nConsole=none\r\n"
       "Telnet=no\r\nCharset=UTF-8\r\n",
       {"JANE ROE", "JOHN DOE"},
       "/dev/ttyUSB0",
       true,
       false,
       true,
       {}},
      {"names without regard to case, blank lines skipped",
       "\r\nserialdevice = /dev/ttyS1\r\n\r\nCONSOLE=None\r\ntelnet=YES\r\ncharset=utf8\r\n",
       kBuiltIn, "/dev/ttyS1", true, true, true, {}},
      {"unknown names and values change nothing", "Colour=blue\r\nTelnet=maybe\r\nnonsense\r\n",
       kBuiltIn, "", false, true, false,
       {"T.CFG: setting ignored: Colour=blue", "T.CFG: setting ignored: Telnet=maybe",
        "T.CFG: setting ignored: nonsense"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door::StartOptions o;
    o.ConfigName = "T.CFG";
    ASSERT_FALSE(door::ParseConfig(std::string(kConfig) + c.lines, o));
    const auto& s = o.Settings;
    EXPECT_EQ(s.AuthorNames, c.authors);
    EXPECT_EQ(s.SerialDevice, c.device);
    EXPECT_EQ(s.ConsoleNone, c.consoleNone);
    EXPECT_EQ(s.Telnet, c.telnet);
    EXPECT_EQ(s.Utf8, c.utf8);
    EXPECT_EQ(o.Warnings, c.warnings);
  }
}

// The configuration's Charset has the last word over the command line's UTF8.
TEST(Options, ConfigCharsetOverridesTheWord) {
  door::StartOptions o = Parsed("T.CFG UTF8");
  o.ConfigName = "T.CFG";
  ASSERT_FALSE(door::ParseConfig(std::string(kConfig) + "Charset=CP437\r\n", o));
  EXPECT_FALSE(o.Settings.Utf8);
}

}  // namespace
