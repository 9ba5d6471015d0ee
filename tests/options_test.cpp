// The start-up options as a value: the command line's words and TALVO.CFG parsed with no door
// and no files; refusals come back as results.
#include "door/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace {

// Checks the start-up parsing with tables of inputs and expected results. A StartOptions value
// carries the state: ParseCommandLine fills it from the words, ParseConfig adds the
// configuration's lines to the same value, and ResolveDropFile then settles the drop file's path,
// name and type. The order matters, since what the command line set decides what the configuration
// may leave out. A Refusal tests true when the input was turned down, so EXPECT_FALSE on one means
// accepted; a setting that is merely ignored goes to Warnings. The settings tests append their
// lines to this valid four-line configuration.
constexpr const char* kConfig = "PRAIRIE NIGHTS BBS\r\nHANK MARSH\r\ndrop/\r\n1\r\n";

// The words of a command line as the door's one-string form splits them.
door::StartOptions Parsed(std::string_view commandLine, door::Refusal* refusal = nullptr) {
  std::vector<std::string> words;
  base::SplitWords(commandLine, words);
  door::StartOptions o;
  // SplitWords puts the words at 1 to n, so subspan(1) leaves out entry 0, which is not a word of
  // the command line.
  door::Refusal r = door::ParseCommandLine(std::span<const std::string>(words).subspan(1), o);
  // Without a refusal pointer the caller gets the options back with no sign that the line was
  // turned down, so tests that care about acceptance must pass one.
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
    // Five stale entries are more than any row yields: the longest has 3 words, which makes 4
    // entries with entry 0. A split that only overwrote entries without shrinking the vector would
    // fail the size check.
    std::vector<std::string> words{"stale", "stale", "stale", "stale", "stale"};
    // The return value is the text with its outer blanks removed and its inner runs kept, so "  A
    // B   C " comes back as "A  B   C" although the words themselves hold no blanks.
    EXPECT_EQ(base::SplitWords(c.in, words), c.trimmed);
    // This has to stop the test on failure, because the next line builds a range from begin() + 1
    // and needs at least one entry. Entry 0 is counted here but its content is not compared.
    ASSERT_EQ(words.size(), c.words.size() + 1);
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), c.words);
  }
}

// The words as a BBS recipe fills them in, each one whole.
TEST(Options, CommandLineTable) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* config;
    int node, port, irq;
    bool fossil, local;
    const char* drop;  // -D
    int handle;        // -H, -1 when not given
    const char* data;  // --data
  };
  // Some rows pin down the number reading. "-N" followed by "-P" gives node 0, not the default 1,
  // and "-P" is still read as an option. "-P2-N3" sets port 2 and leaves the node at 1, since the
  // rest of the word is not a second option. 2.5 becomes 2 and 3.5 becomes 4, which neither
  // truncation nor rounding half up would both give. LOCALX neither turns the local session on nor
  // becomes the configuration's name.
  const Case cases[] = {
      {"defaults", {"T.CFG"}, "T.CFG", 1, 0, 0, false, false, "", -1, ""},
      {"name kept as typed, options in small letters",
       {"t.Cfg", "-n10", "-p2", "-i5", "-f", "local"},
       "t.Cfg",
       10,
       2,
       5,
       true,
       true,
       "",
       -1,
       ""},
      {"a path with blanks is one word",
       {"/bbs/my door/TALVO.CFG", "-N2"},
       "/bbs/my door/TALVO.CFG",
       2,
       0,
       0,
       false,
       false,
       "",
       -1,
       ""},
      {"a folder named like an option is a path",
       {"/bbs/door-node1/TALVO.CFG", "/bbs/-P3"},
       "/bbs/door-node1/TALVO.CFG",
       1,
       0,
       0,
       false,
       false,
       "",
       -1,
       ""},
      {"-N n and -Nn", {"T.CFG", "-N", "12"}, "T.CFG", 12, 0, 0, false, false, "", -1, ""},
      {"-N without a number before another option",
       {"T.CFG", "-N", "-P", "2"},
       "T.CFG",
       0,
       2,
       0,
       false,
       false,
       "",
       -1,
       ""},
      {"the old forms with a slash",
       {"T.CFG", "/N3", "/P2", "/I4", "/F"},
       "T.CFG",
       3,
       2,
       4,
       true,
       false,
       "",
       -1,
       ""},
      {"one word is one option", {"T.CFG", "-P2-N3"}, "T.CFG", 1, 2, 0, false, false, "", -1, ""},
      {"a later word overrides",
       {"T.CFG", "-N4", "-N5", "-P1", "-P2"},
       "T.CFG",
       5,
       2,
       0,
       false,
       false,
       "",
       -1,
       ""},
      {"numbers round half to even",
       {"T.CFG", "-N2.5", "-P3.5"},
       "T.CFG",
       2,
       4,
       0,
       false,
       false,
       "",
       -1,
       ""},
      {"LOCALX is not LOCAL", {"LOCALX", "T.CFG"}, "T.CFG", 1, 0, 0, false, false, "", -1, ""},
      {"-D with a file, path with blanks",
       {"T.CFG", "-D", "/bbs/node 1/DOOR.SYS"},
       "T.CFG",
       1,
       0,
       0,
       false,
       false,
       "/bbs/node 1/DOOR.SYS",
       -1,
       ""},
      {"-D with a folder, and joined",
       {"T.CFG", "-d/bbs/node1/"},
       "T.CFG",
       1,
       0,
       0,
       false,
       false,
       "/bbs/node1/",
       -1,
       ""},
      {"-H n as DOOR32.SYS would give it",
       {"T.CFG", "-H", "7", "-N", "3"},
       "T.CFG",
       3,
       0,
       0,
       false,
       false,
       "",
       7,
       ""},
      {"-Hn", {"T.CFG", "-H12"}, "T.CFG", 1, 0, 0, false, false, "", 12, ""},
      {"--data DIR and --data=DIR",
       {"T.CFG", "--data", "/var/talvo data"},
       "T.CFG",
       1,
       0,
       0,
       false,
       false,
       "",
       -1,
       "/var/talvo data"},
      {"--data=DIR", {"--DATA=league", "T.CFG"}, "T.CFG", 1, 0, 0, false, false, "", -1, "league"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door::StartOptions o;
    EXPECT_FALSE(door::ParseCommandLine(c.words, o));
    EXPECT_EQ(o.ConfigName, c.config);
    EXPECT_EQ(o.NodeNumber, c.node);
    EXPECT_EQ(o.ComPort, c.port);
    EXPECT_EQ(o.Irq, c.irq);
    EXPECT_EQ(o.Fossil, c.fossil);
    EXPECT_EQ(o.Local, c.local);
    EXPECT_EQ(o.DropArg, c.drop);
    // The flag tells whether a handle was given, so 0 would count as a handle too. In rows with -1
    // the Handle field itself is not checked, and code using it must look at HandleGiven first.
    EXPECT_EQ(o.HandleGiven, c.handle >= 0);
    if (c.handle >= 0) {
      EXPECT_EQ(o.Handle, c.handle);
    }
    EXPECT_EQ(o.DataDir, c.data);
  }
}

// The five rows with a missing or malformed address share this text. It is compared character for
// character, so the braces around srvPort are part of the message and are not filled in.
constexpr const char* kConnectNeeds =
    "--connect needs HOST:PORT, where the BBS's socket server listens (127.0.0.1:{srvPort})...";

TEST(Options, CommandLineRefusalsAndRequests) {
  struct Case {
    std::vector<std::string> words;
    const char* refusal;  // nullptr: accepted
    bool help, version;
  };
  // "--help" and "--version" are accepted with no configuration named, which is otherwise a
  // refusal. "-D" followed by "-N2" is refused, so an option is not swallowed as the path. The
  // --connect rows lack a port, end at the colon, lack a host, or give a port that is not a
  // number. The two conflict rows put --connect before and after its rival, so the clash must be
  // found in either order.
  const Case cases[] = {
      {{"--help"}, nullptr, true, false},
      {{"--version"}, nullptr, false, true},
      {{"T.CFG", "-D"}, "-D needs the drop file, or the folder it is in...", false, false},
      {{"T.CFG", "-D", "-N2"}, "-D needs the drop file, or the folder it is in...", false, false},
      {{"T.CFG", "--data"}, "--data needs the folder the game's files are in...", false, false},
      {{"T.CFG", "--nodes=2"},
       "Unknown option --nodes=2 (talvo --help lists them)...",
       false,
       false},
      {{"T.CFG", "--connect"}, kConnectNeeds, false, false},
      {{"T.CFG", "--connect", "127.0.0.1"}, kConnectNeeds, false, false},
      {{"T.CFG", "--connect=127.0.0.1:"}, kConnectNeeds, false, false},
      {{"T.CFG", "--connect", ":5000"}, kConnectNeeds, false, false},
      {{"T.CFG", "--connect", "localhost:telnet"}, kConnectNeeds, false, false},
      {{"T.CFG", "--connect", "127.0.0.1:5000", "STDIO"},
       "--connect and STDIO both name the caller's line: give one...",
       false,
       false},
      {{"T.CFG", "-H", "4", "--connect=127.0.0.1:5000"},
       "--connect and -H both name the caller's line: give one...",
       false,
       false},
  };
  for (const auto& c : cases) {
    // The last word labels the row in a failure message; back() needs a non-empty list, so a row
    // without words cannot be added here.
    SCOPED_TRACE(c.words.back());
    door::StartOptions o;
    const door::Refusal r = door::ParseCommandLine(c.words, o);
    if (c.refusal) {
      // Comparing the whole vector also checks that the refusal is exactly one line long.
      EXPECT_EQ(r.lines, std::vector<std::string>{c.refusal});
    } else {
      EXPECT_FALSE(r);
    }
    // Both flags are checked for refused rows as well: a refusal must not also ask for the help or
    // the version.
    EXPECT_EQ(o.Help, c.help);
    EXPECT_EQ(o.Version, c.version);
  }
  // -h alone is help; -H with a number the handle; other letters are named and ignored.
  {
    door::StartOptions o;
    EXPECT_FALSE(door::ParseCommandLine(std::vector<std::string>{"-h"}, o));
    EXPECT_TRUE(o.Help);
  }
  {
    door::StartOptions o;
    EXPECT_FALSE(
        door::ParseCommandLine(std::vector<std::string>{"T.CFG", "-h", "5", "-X", "-Q7", "/Z"}, o));
    EXPECT_FALSE(o.Help);
    EXPECT_TRUE(o.HandleGiven);
    EXPECT_EQ(o.Handle, 5);
    // The warnings come in the order of the words. "/Z" has none, because only the unknown options
    // with a dash are reported; a word with a slash may be a path.
    EXPECT_EQ(o.Warnings,
              (std::vector<std::string>{"Unknown option -X ignored (talvo --help lists them)",
                                        "Unknown option -Q7 ignored (talvo --help lists them)"}));
  }
  EXPECT_NE(door::UsageText().find("-D PATH"), std::string::npos);
  EXPECT_NE(door::UsageText().find("AuthorNames=SILVER MARMOT,GORDON HABERL"), std::string::npos);
  // rfind with position 0 can match only at the very start, so this checks that the text begins
  // with "talvo ".
  EXPECT_EQ(door::VersionText().rfind("talvo ", 0), 0u);
}

// -D stands in for config lines 3 and 4: a folder for the path, a file whole, its type from
// its name when line 4 leaves it open.
TEST(Options, DropFileFromTheCommandLine) {
  // The folder flag is handed to ResolveDropFile as the answer to whether the -D path is a folder,
  // so the rows need no such path on the disk.
  struct Case {
    const char* name;
    const char* drop;
    bool folder;
    const char* line4;  // nullptr: a two-line configuration
    const char* refusal;
    const char* path;
    const char* named;
    int type;
  };
  const Case cases[] = {
      {"file, type from its name", "/bbs/node 1/door32.sys", false, "", nullptr, "/bbs/node 1/",
       "/bbs/node 1/door32.sys", 8},
      {"file, two-line config", "DORINFO3.DEF", false, nullptr, nullptr, "", "DORINFO3.DEF", 1},
      {"file of another name, type from line 4", "/tmp/drop.txt", false, "2", nullptr, "/tmp/",
       "/tmp/drop.txt", 2},
      {"a standard name beats line 4", "/bbs/node1/DOOR32.SYS", false, "2", nullptr, "/bbs/node1/",
       "/bbs/node1/DOOR32.SYS", 8},
      {"and the other way round", "door.sys", false, "8", nullptr, "", "door.sys", 2},
      {"file of no known name, type open", "/tmp/drop.txt", false, "0",
       "The drop-file type of /tmp/drop.txt cannot be told from its name: give it on line 4 of "
       "T.CFG...",
       "", "", 0},
      {"folder", "/bbs/node1", true, "7", nullptr, "/bbs/node1/", "", 7},
      {"folder with its slash", "/bbs/node1/", true, "7", nullptr, "/bbs/node1/", "", 7},
      {"folder, type open: found there by name", "/bbs/node1", true, "", nullptr, "/bbs/node1/", "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door::StartOptions o;
    ASSERT_FALSE(door::ParseCommandLine(std::vector<std::string>{"T.CFG", "-D", c.drop}, o));
    std::string config = "BBS\r\nSYSOP\r\n";
    if (c.line4) config += std::string("old/path/\r\n") + c.line4 + "\r\n";
    ASSERT_FALSE(door::ParseConfig(config, o));
    const door::Refusal r = door::ResolveDropFile(o, c.folder);
    if (c.refusal) {
      EXPECT_EQ(r.lines, std::vector<std::string>{c.refusal});
      // A refused row ends here, so its path, name and type columns are not compared with
      // anything.
      continue;
    }
    EXPECT_FALSE(r);
    EXPECT_EQ(o.DropFilePath, c.path);
    EXPECT_EQ(o.DropFileNamed, c.named);
    EXPECT_EQ(o.DropFileType, c.type);
  }
  // Without -D a two-line configuration is still short.
  door::StartOptions o;
  o.ConfigName = "T.CFG";
  EXPECT_TRUE(door::ParseConfig("BBS\r\nSYSOP\r\n", o));
}

TEST(Options, DropFileTypeOfName) {
  const std::pair<const char*, int> cases[] = {
      {"DORINFO1.DEF", 1}, {"dorinfo12.def", 1}, {"DORINFOX.DEF", 0}, {"DORINFO.DEF", 0},
      {"door.sys", 2},     {"CALLINFO.BBS", 3},  {"Chain.Txt", 4},    {"PCBOARD.SYS", 5},
      {"GTUSER.BBS", 6},   {"SFDOORS.DAT", 7},   {"DOOR32.SYS", 8},   {"DOOR.SYS.BAK", 0},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(door::DropFileTypeOfName(name), type);
  }
}

TEST(Options, NoConfigWordIsARefusal) {
  // "LOCAL -P1" shows that a local session needs a configuration too, and that neither word is
  // mistaken for its name.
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
  // The words match whole and without regard to case. UTF-8 with a dash is not the command-line
  // word, although the configuration's Charset setting accepts that spelling.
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
      {"type 9", false, "A\r\nB\r\n\r\n9\r\n", "Drop-file type 9 in T.CFG is not one of 0 to 8..."},
      {"type -1", false, "A\r\nB\r\n\r\n-1\r\n",
       "Drop-file type -1 in T.CFG is not one of 0 to 8..."},
      {"type 0: told by the drop file's name", false, "A\r\nB\r\n\r\n0\r\n", nullptr},
      {"a local session never looks at the type", true, "A\r\nB\r\n\r\n9\r\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door::StartOptions o;
    // No command line is parsed here, so the name and the local flag are set by hand. They must be
    // in place before ParseConfig, which quotes the name in its refusals and skips the type check
    // for a local session.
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
  // Bare line feeds work as well as CR LF, and the blanks around the BBS name are kept, unlike
  // those around setting values.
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
  // AuthorNames replaces the built-in list instead of adding to it; its entries are trimmed and
  // put in capitals, and the trailing commas add no names. An unknown value leaves the default
  // standing, so Telnet stays on after "maybe", and the whole line is quoted in a warning. Comment
  // lines give no warning, even when indented.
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
       kBuiltIn,
       "/dev/ttyS1",
       true,
       true,
       true,
       {}},
      {"unknown names and values change nothing",
       "Colour=blue\r\nTelnet=maybe\r\nnonsense\r\n",
       kBuiltIn,
       "",
       false,
       true,
       false,
       {"T.CFG: setting ignored: Colour=blue", "T.CFG: setting ignored: Telnet=maybe",
        "T.CFG: setting ignored: nonsense"}},
      {"comments are skipped",
       "; the sysop's notes\r\n;Console=none\r\n  # Telnet=no\r\n",
       kBuiltIn,
       "",
       false,
       true,
       false,
       {}},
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

// --connect: the socket server's address as typed, in either form; the line is raw unless
// TALVO.CFG asks for telnet.
TEST(Options, ConnectBackToTheBbs) {
  struct Case {
    const char* line;
    const char* settings;
    const char* to;
    bool telnet;
  };
  // Telnet is on by default, as the last row shows, and --connect turns it off; the third row's
  // setting turns it on again. The second row has the option in capitals, joined by "=", and ahead
  // of the configuration's name.
  const Case cases[] = {
      {"T.CFG --connect 127.0.0.1:40123", "", "127.0.0.1:40123", false},
      {"--CONNECT=[::1]:40123 T.CFG", "", "[::1]:40123", false},
      {"T.CFG --connect bbs.example.net:23", "Telnet=yes\r\n", "bbs.example.net:23", true},
      {"T.CFG", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    door::Refusal r;
    door::StartOptions o = Parsed(c.line, &r);
    // The message is evaluated only when the assertion fails, so lines[0] is not touched for an
    // accepted command line.
    ASSERT_FALSE(r) << r.lines[0];
    o.ConfigName = "T.CFG";
    // This must run on the options Parsed returned, since a fresh value would have lost the
    // address and the raw-line default that came with it.
    ASSERT_FALSE(door::ParseConfig(std::string(kConfig) + c.settings, o));
    EXPECT_EQ(o.ConnectTo, c.to);
    EXPECT_EQ(o.Settings.Telnet, c.telnet);
  }
}

TEST(Options, PlayerNameSetting) {
  using door::PlayerName;
  struct Case {
    const char* lines;
    PlayerName player;
    bool warned;
  };
  // "alias" is not an accepted value: the player name stays at its default and one warning is
  // added.
  const Case cases[] = {
      {"", PlayerName::kAsTheKindReads, false},
      {"PlayerName=handle\r\n", PlayerName::kHandle, false},
      {"playername = REAL\r\n", PlayerName::kRealName, false},
      {"PlayerName=alias\r\n", PlayerName::kAsTheKindReads, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    door::StartOptions o;
    o.ConfigName = "T.CFG";
    ASSERT_FALSE(door::ParseConfig(std::string(kConfig) + c.lines, o));
    EXPECT_EQ(o.Settings.Player, c.player);
    EXPECT_EQ(o.Warnings.size(), c.warned ? 1u : 0u);
  }
}

// The configuration's Charset has the last word over the command line's UTF8.
TEST(Options, ConfigCharsetOverridesTheWord) {
  // Starting with UTF8 already on makes the check mean something, since the flag is off by default
  // and CP437 has to switch it back.
  door::StartOptions o = Parsed("T.CFG UTF8");
  o.ConfigName = "T.CFG";
  ASSERT_FALSE(door::ParseConfig(std::string(kConfig) + "Charset=CP437\r\n", o));
  EXPECT_FALSE(o.Settings.Utf8);
}

// The web folder is a path: its case and inner blanks are kept; an empty value writes no pages.
TEST(Options, WebFolderIsKeptAsTyped) {
  struct Case {
    const char* lines;
    const char* folder;
  };
  // The blanks around the value go, while the one inside "Talvo Pull" stays. When the setting
  // appears twice, the later line wins.
  const Case cases[] = {
      {"", ""},
      {"WebFolder= /srv/www/Talvo Pull/ \r\n", "/srv/www/Talvo Pull/"},
      {"webfolder=web\r\n", "web"},
      {"WebFolder=/srv/a\r\nWebFolder=\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    door::StartOptions o;
    o.ConfigName = "T.CFG";
    ASSERT_FALSE(door::ParseConfig(std::string(kConfig) + c.lines, o));
    EXPECT_EQ(o.Settings.WebFolder, c.folder);
    EXPECT_TRUE(o.Warnings.empty());
  }
}

}  // namespace
