// Door start-up: words, options, the configuration file, and choosing the caller's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/options.h"
#include "support/fakes.h"
#include "support/session_runner.h"
#include "support/vterm_screen.h"

namespace {

constexpr const char* kConfig = "PRAIRIE NIGHTS BBS\r\nHANK MARSH\r\ndrop/\r\n1\r\n";

// A whole drop file of the kind its name gives, its first lines as given (in their line ends),
// the rest as a BBS fills them in.
std::string Whole(std::string_view dropName, std::string_view head) {
  // Compared in capitals because the tests also write the file under names such as door32.sys.
  std::string upper(dropName);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper != "DOOR.SYS" && upper != "DOOR32.SYS") return std::string(head);
  // The whole file takes the line ends of the head, so a head of "2\n5\n" gives a DOOR32.SYS with
  // plain line feeds all through.
  const std::string eol = head.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  std::istringstream full(upper == "DOOR.SYS"
                              ? fakes::MakeDoorSys()
                              : "2\r\n0\r\n38400\r\nA BBS\r\n1\r\nJohn Doe\r\nJOHN\r\n30\r\n60\r\n"
                                "1\r\n1\r\n");
  // Cuts the carriage return that getline leaves. The template has to end its lines in CR LF, or
  // this would take a real character.
  for (std::string l; std::getline(full, l);) lines.push_back(l.substr(0, l.size() - 1));
  std::istringstream given{std::string(head)};
  size_t n = 0;
  for (std::string l; std::getline(given, l); ++n) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // Overwrites from the top: "2\n5\n" replaces the first two lines of the DOOR32.SYS template
    // and leaves the speed and all below it. at() throws if the head has more lines than the
    // template.
    lines.at(n) = l;
  }
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// The shared harness with an empty drop folder, ready for a start-up from one command line. The
// tests read the outcome from Start: an exit code when start-up ended the program, -1 when
// DoorStart returned and the session stands.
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
  // The message shows the node through the file name, and comPort shows what -P did, so one row
  // can test both. In "-P2-N3" the port is 2 and the node stays 1, because the second option has
  // no word of its own. Halves go to the even number: 2.5 gives node 2 and 3.5 gives port 4. An
  // option with no number counts as 0.
  const Case cases[] = {
      {"no -N reads node 1", "T.CFG", "drop/DORINFO1.DEF not found...", 0},
      {"-N2", "T.CFG -N2", "drop/DORINFO2.DEF not found...", 0},
      {"-N10 in small letters", "t.cfg -n10", "drop/DORINFO10.DEF not found...", 0},
      {"-N12", "-N12 T.CFG", "drop/DORINFO12.DEF not found...", 0},
      {"one word is one option", "T.CFG -P2-N3", "drop/DORINFO1.DEF not found...", 2},
      {"-N n and /N", "T.CFG -N 7 /P3", "drop/DORINFO7.DEF not found...", 3},
      {"numbers round half to even", "T.CFG -N2.5 -P3.5", "drop/DORINFO2.DEF not found...", 4},
      {"a later word overrides", "T.CFG -N4 -N5 -P1 -P2", "drop/DORINFO5.DEF not found...", 2},
      {"option without a number", "T.CFG -P -N", "drop/DORINFO0.DEF not found...", 0},
      {"leading and repeated blanks", "   T.CFG    -N3  ", "drop/DORINFO3.DEF not found...", 0},
      {"LOCALX is not LOCAL", "LOCALX T.CFG", "drop/DORINFO1.DEF not found...", 0},
      {"an option inside a word is none", "T.CFG X-P7 door-node2", "drop/DORINFO1.DEF not found...",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    h.dir.Write("T.CFG", kConfig);
    // Both spellings are on disk, so this table does not depend on the search that ignores case,
    // which has its own test further down.
    h.dir.Write("t.cfg", kConfig);
    EXPECT_EQ(h.Start(c.commandLine), door::kExitStartupRefused);
    // The whole list is compared, so words such as LOCALX and X-P7 must not bring a warning
    // either.
    EXPECT_EQ(h.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(h.door->info.ComPort, c.comPort);
  }
}

TEST(DoorStart, ConfigFileNameCarryingAnOptionIsAName) {
  StartHarness h;
  // The backslashes are ordinary characters here, so this is one file in the folder and not a
  // path.
  h.dir.Write("C:\\X-PRESS.CFG", kConfig);
  // The -P inside the name is no option: -P3 stands.
  EXPECT_EQ(h.Start("-P3 C:\\X-PRESS.CFG"), door::kExitStartupRefused);
  EXPECT_EQ(h.door->info.ComPort, 3);
  EXPECT_EQ(h.door->info.BbsName, "PRAIRIE NIGHTS BBS");
}

TEST(DoorStart, ConfigurationRefusals) {
  struct Case {
    const char* name;
    const char* commandLine;
    const char* diskName;  // nullptr: no configuration file on disk
    const char* config;
    const char* message;
    // 1 for the missing file alone. The other refusals leave the screen as it is.
    int clears;  // of the sysop's screen, before the message
  };
  const Case cases[] = {
      {"empty command line", "", nullptr, "", "No config file specified...", 0},
      {"options but no .CFG word", "LOCAL -P1", nullptr, "", "No config file specified...", 0},
      {"missing file, named as typed", "Door.cfg", nullptr, "", "Door.cfg not found...", 1},
      {"three lines", "T.CFG", "T.CFG", "A\r\nB\r\nC\r\n",
       "T.CFG needs four lines: BBS name, sysop name, drop-file path, drop-file type...", 0},
      {"empty file", "T.CFG", "T.CFG", "",
       "T.CFG needs four lines: BBS name, sysop name, drop-file path, drop-file type...", 0},
      {"type 9", "T.CFG", "T.CFG", "A\r\nB\r\n\r\n9\r\n",
       "Drop-file type 9 in T.CFG is not one of 0 to 8...", 0},
      {"type open and no drop file", "T.CFG", "T.CFG", "A\r\nB\r\n\r\nDOOR.SYS\r\n",
       "No drop file in the working folder (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF, SFDOORS.DAT, "
       "CALLINFO.BBS, CHAIN.TXT, PCBOARD.SYS or GTUSER.BBS)...",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    if (c.diskName) h.dir.Write(c.diskName, c.config);
    EXPECT_EQ(h.Start(c.commandLine), door::kExitStartupRefused);
    EXPECT_EQ(h.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(h.system.startupClears, c.clears);
  }
}

TEST(DoorStart, ConfigurationFieldsAndCaseInsensitiveName) {
  StartHarness h;
  // Plain line feeds, and a name that differs from the typed one in its capitals. The blanks
  // around My BBS have to survive, so a line loses its line end and nothing else.
  h.dir.Write("talvo.cfg", " My BBS \nThe Sysop\ndrop/\n2\n");
  EXPECT_EQ(h.Start("TALVO.CFG"), door::kExitStartupRefused);
  EXPECT_EQ(h.Messages(), std::vector<std::string>{"drop/DOOR.SYS not found..."});
  EXPECT_EQ(h.door->info.BbsName, " My BBS ");
  EXPECT_EQ(h.door->info.SysopName, "The Sysop");
  EXPECT_EQ(h.door->info.DropFilePath, "drop/");
  EXPECT_EQ(h.door->info.DropFileType, 2);
}

TEST(DoorStart, GtuserNeedsNoPortOnStandardInputOutput) {
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n6\r\n");
  EXPECT_EQ(h.Start("T.CFG"), door::kExitStartupRefused);
  // Type 6 with no -P is stopped by the port check, which speaks in two lines. The second half of
  // the test shows that the missing file would have given one.
  EXPECT_EQ(h.Messages().size(), 2u);
  // With STDIO the port check gives way; the missing file is the next stop.
  StartHarness s;
  s.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n6\r\n");
  EXPECT_EQ(s.Start("T.CFG STDIO"), door::kExitStartupRefused);
  EXPECT_EQ(s.Messages(), std::vector<std::string>{"drop/GTUSER.BBS not found..."});
}

// ---- whole start-ups ----

TEST(DoorStart, LocalSession) {
  StartHarness h;
  // The drop-file type is not checked, and no drop file is read, in local mode.
  h.dir.Write("T.CFG", "B\r\nTHE SYSOP\r\ndrop/\r\n9\r\n");
  h.clock.Set(12, 0, 0, 50);
  ASSERT_EQ(h.Start("local t.cfg -P2 -N4 STDIO"), -1);
  const auto& i = h.door->info;
  EXPECT_EQ(i.SecurityLevel, 100);
  EXPECT_EQ(i.MinutesLeft, 999);
  EXPECT_EQ(i.UserName, "THE SYSOP");
  EXPECT_EQ(i.BaudRate, "LOCAL");
  EXPECT_EQ(i.ComPort, 0);
  EXPECT_EQ(i.NodeNumber, 4);
  EXPECT_EQ(i.GraphicsMode, door::kAnsi);
  EXPECT_EQ(i.UserLocation, "N/A");
  EXPECT_EQ(i.DropFileType, 0);
  EXPECT_EQ(h.door->Clock().LastActivity(), h.clock.mono);  // monotonic, not the time of day
  EXPECT_EQ(h.door->Clock().MinuteBegan(), h.clock.mono);
  EXPECT_EQ(h.system.lineSpecs.back().kind, platform::LineSpec::Kind::None);
  EXPECT_TRUE(h.system.consoleSpecs.back().local);
  EXPECT_FALSE(h.line().opened);
  EXPECT_FALSE(h.door->Screen().CursorVisible());
  h.door->DoorEnd();
  // The drop folder was empty at the start and is empty after DoorEnd, so a local session writes
  // no drop file back.
  EXPECT_TRUE(std::filesystem::is_empty(h.dir.File("drop")));
}

std::string DropFixture(std::string_view name) {
  std::ifstream f(std::string(TALVO_FIXTURES) + "/dropfiles/" + std::string(name),
                  std::ios::binary);
  std::ostringstream out;
  out << f.rdbuf();
  return out.str();
}

TEST(DoorStart, RemoteSessionOpensThePort) {
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n2\r\nSerialDevice=/dev/ttyUSB1\r\n");
  // Written in small letters on purpose: type 2 looks for DOOR.SYS and has to find this one.
  h.dir.Write("drop/door.sys", DropFixture("DOOR.SYS"));
  h.clock.Set(12, 0, 1, 50);
  ASSERT_EQ(h.Start("T.CFG -P4 -I5 -F"), -1);
  const auto& i = h.door->info;
  EXPECT_EQ(i.UserName, "JOHN DOE");
  EXPECT_EQ(i.ComPort, 1);  // the drop file's port beats -P
  EXPECT_EQ(h.door->Clock().LastActivity(), h.clock.mono);
  EXPECT_EQ(h.door->Clock().MinuteBegan(), h.clock.mono);
  const auto& want = h.system.lineSpecs.back();
  // SerialDevice changes which device is opened, while the port number still comes from the drop
  // file. -I5 arrives as the IRQ and -F as the FOSSIL flag. Speed 0 asks for no change, so the
  // port stays as the BBS left it.
  EXPECT_EQ(want.kind, platform::LineSpec::Kind::Serial);
  EXPECT_EQ(want.port, 1);
  EXPECT_EQ(want.device, "/dev/ttyUSB1");
  EXPECT_FALSE(h.system.consoleSpecs.back().local);
  const auto& l = h.line();
  EXPECT_TRUE(l.opened);
  EXPECT_EQ(l.openPort, 1);
  EXPECT_EQ(l.openIrq, 5);
  EXPECT_EQ(l.openDataBits, 8);
  EXPECT_EQ(l.openParity, 0);
  EXPECT_EQ(l.openSpeed, 0);
  EXPECT_EQ(l.openHandshake, 3);
  EXPECT_TRUE(l.openFossil);
  // Only the charset question, blanked again: the start-up clear is for the local screen only.
  EXPECT_EQ(l.sent, "\r\xC3\xA9\x1b[6n\r  \r");
  EXPECT_FALSE(h.door->Screen().CursorVisible());
  EXPECT_TRUE(h.console().notices.empty());
}

TEST(DoorStart, SerialSettingsReachThePort) {
  struct Case {
    const char* name;
    const char* settings;
    // Not the speed asked for, which is the next field. In the refused case 12345 is asked for and
    // the port runs at 9600, and the status row shows 9600.
    long realSpeed;  // what the port then runs at; 0 unknown
    long speed;
    int handshake;
    bool carrierDetect;
    const char* baud;  // on the status row
    std::vector<std::string> notices;
  };
  // Handshake 3 is the default, xonxoff gives 1 and none gives 0. While the real speed is unknown,
  // the status row falls back on the drop file's 38400. A bad value leaves its default standing
  // and brings one notice, and a second bad line for the same setting brings another.
  const Case kCases[] = {
      {"defaults: the port as the BBS left it", "", 0, 0, 3, true, "38400", {}},
      {"the real speed is shown, not the drop file's", "", 9600, 0, 3, true, "9600", {}},
      {"speed, XON/XOFF, no carrier",
       "SerialSpeed=19200\r\nFlowControl=xonxoff\r\nCarrier=ignore\r\n",
       19200,
       19200,
       1,
       false,
       "19200",
       {}},
      {"no flow control, any case",
       "flowcontrol=NONE\r\ncarrier=Detect\r\n",
       0,
       0,
       0,
       true,
       "38400",
       {}},
      {"a speed the port refused",
       "SerialSpeed=12345\r\n",
       9600,
       12345,
       3,
       true,
       "9600",
       {"SerialSpeed=12345 cannot be set on the caller's line; it runs at 9600"}},
      {"bad values are ignored",
       "SerialSpeed=fast\r\nSerialSpeed=-9600\r\nFlowControl=dsr\r\nCarrier=maybe\r\n",
       0,
       0,
       3,
       true,
       "38400",
       {"T.CFG: setting ignored: SerialSpeed=fast", "T.CFG: setting ignored: SerialSpeed=-9600",
        "T.CFG: setting ignored: FlowControl=dsr", "T.CFG: setting ignored: Carrier=maybe"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    h.dir.Write("T.CFG", std::string("B\r\nS\r\ndrop/\r\n2\r\n") + c.settings);
    h.dir.Write("drop/DOOR.SYS", Whole("DOOR.SYS", "COM1:\r\n0\r\n8\r\n1\r\n38400\r\n"));
    // Set before the start, because the speed shown is settled during it.
    h.system.lineSpeed = c.realSpeed;
    ASSERT_EQ(h.Start("T.CFG"), -1);
    EXPECT_EQ(h.system.lineSpecs.back().carrierDetect, c.carrierDetect);
    EXPECT_EQ(h.line().openSpeed, c.speed);
    EXPECT_EQ(h.line().openHandshake, c.handshake);
    EXPECT_EQ(h.door->info.BaudRate, c.baud);
    EXPECT_EQ(h.console().notices, c.notices);
  }
}

TEST(DoorStart, ChoosesTheCallersLine) {
  using Kind = platform::LineSpec::Kind;
  struct Case {
    const char* name;
    const char* commandLine;
    const char* settings;
    int type;
    const char* dropName;
    const char* drop;
    Kind kind;
    // Compared in part: port is left out when there is no line, and handle and commType count only
    // for a line of kind Handle.
    int port, handle, commType;
    bool telnet, utf8;
    int comPort;
  };
  // STDIO goes before -H, and -H before the drop file's own line. With DOOR32.SYS holding
  // "2\n5\n", -H9 gives handle 9 and not 5 but keeps the file's type 2, and a serial type 1 is
  // kept in the same way. After a DOOR.SYS, which has no such type, the handle counts as type 2.
  // Where a line is chosen and no port is known, port 1 stands in for it.
  const Case cases[] = {
      {"serial port from DOOR.SYS", "T.CFG", "", 2, "DOOR.SYS", "COM2:\r\n", Kind::Serial, 2, -1, 0,
       true, false, 2},
      {"no port, no line", "T.CFG", "", 2, "DOOR.SYS", "COM0:\r\n", Kind::None, 0, -1, 0, true,
       false, 0},
      {"STDIO without a port takes port 1", "T.CFG STDIO", "", 2, "DOOR.SYS", "COM0:\r\n",
       Kind::Stdio, 1, -1, 0, true, false, 1},
      {"STDIO keeps the file's port", "T.CFG stdio", "", 2, "DOOR.SYS", "COM2:\r\n", Kind::Stdio, 2,
       -1, 0, true, false, 2},
      {"DOOR32 telnet handle", "T.CFG", "", 8, "door32.sys", "2\n5\n", Kind::Handle, 1, 5, 2, true,
       false, 1},
      {"DOOR32 serial handle", "T.CFG", "", 8, "DOOR32.SYS", "1\r\n7\r\n", Kind::Handle, 1, 7, 1,
       true, false, 1},
      {"DOOR32 local comm type", "T.CFG", "", 8, "DOOR32.SYS", "0\n-1\n", Kind::None, 0, -1, 0,
       true, false, 0},
      {"DOOR32 with STDIO", "T.CFG STDIO", "", 8, "DOOR32.SYS", "2\n-1\n", Kind::Stdio, 1, -1, 0,
       true, false, 1},
      {"raw socket and UTF-8", "T.CFG UTF8", "Telnet=no\r\n", 8, "DOOR32.SYS", "2\n0\n",
       Kind::Handle, 1, 0, 2, false, true, 1},
      {"GTUSER.BBS port from -P", "T.CFG -P3", "Charset=UTF-8\r\n", 6, "GTUSER.BBS",
       "1 A B C 2400 ANSI 0 45\r\n", Kind::Serial, 3, -1, 0, true, true, 3},
      {"-H hands a socket to a DOOR.SYS session", "T.CFG -H 9", "", 2, "DOOR.SYS", "COM0:\r\n",
       Kind::Handle, 1, 9, 2, true, false, 1},
      {"-H beats DOOR32.SYS line 2", "T.CFG -H9", "", 8, "DOOR32.SYS", "2\n5\n", Kind::Handle, 1, 9,
       2, true, false, 1},
      {"-H with a DOOR32.SYS serial handle stays serial", "T.CFG -H9", "", 8, "DOOR32.SYS",
       "1\n5\n", Kind::Handle, 1, 9, 1, true, false, 1},
      {"STDIO beats -H", "T.CFG -H9 STDIO", "", 2, "DOOR.SYS", "COM0:\r\n", Kind::Stdio, 1, -1, 0,
       true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n" + std::to_string(c.type) + "\r\n" + c.settings);
    h.dir.Write(std::string("drop/") + c.dropName, Whole(c.dropName, c.drop));
    ASSERT_EQ(h.Start(c.commandLine), -1);
    const auto& want = h.system.lineSpecs.back();
    EXPECT_EQ(want.kind, c.kind);
    if (c.kind != Kind::None) {
      EXPECT_EQ(want.port, c.port);
    }
    if (c.kind == Kind::Handle) {
      EXPECT_EQ(want.handle, c.handle);
      EXPECT_EQ(want.commType, c.commType);
    }
    EXPECT_EQ(want.telnet, c.telnet);
    EXPECT_EQ(want.utf8, c.utf8);
    EXPECT_EQ(h.door->info.ComPort, c.comPort);
    EXPECT_EQ(h.line().opened, c.comPort != 0);
    if (c.comPort != 0) {
      EXPECT_EQ(h.line().openPort, c.comPort);
    }
  }
}

TEST(DoorStart, ConsoleSpec) {
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n2\r\nConsole=none\r\n");
  h.dir.Write("drop/DOOR.SYS", Whole("DOOR.SYS", "COM1:\r\n"));
  ASSERT_EQ(h.Start("T.CFG"), -1);
  // Console=none asks for no console but does not make the session local, so the caller's line is
  // still used.
  const auto& want = h.system.consoleSpecs.back();
  EXPECT_TRUE(want.forceNone);
  EXPECT_FALSE(want.local);
}

TEST(DoorStart, PortThatWillNotOpenIsANotice) {
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n2\r\n");
  h.dir.Write("drop/DOOR.SYS", Whole("DOOR.SYS", "COM2:\r\n"));
  // Set before the start, which is when the port is opened. The session goes on all the same and
  // keeps port 2, and the notice is what tells the sysop.
  h.system.line->openResult = false;
  ASSERT_EQ(h.Start("T.CFG"), -1);
  ASSERT_EQ(h.console().notices.size(), 1u);
  EXPECT_NE(h.console().notices[0].find("port 2"), std::string::npos);
  EXPECT_EQ(h.door->info.ComPort, 2);
}

TEST(DoorStart, UnknownSettingsAreWarnedOnTheConsole) {
  StartHarness h;
  // The bad Telnet=maybe is passed over and the good line after it still counts, so a wrong value
  // does not use up its setting.
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n2\r\nColour=blue\r\nTelnet=maybe\r\nTelnet=no\r\n");
  h.dir.Write("drop/DOOR.SYS", Whole("DOOR.SYS", "COM1:\r\n"));
  ASSERT_EQ(h.Start("T.CFG"), -1);
  EXPECT_EQ(h.console().notices,
            (std::vector<std::string>{"T.CFG: setting ignored: Colour=blue",
                                      "T.CFG: setting ignored: Telnet=maybe"}));
  EXPECT_FALSE(h.door->settings.Telnet);
}

TEST(DoorStart, InactivitySeconds) {
  struct Case {
    const char* line;
    int seconds;
    bool warned;
  };
  // 0 to 86400 is accepted, both ends included, and 0 is kept as a value of its own. Anything
  // else, be it one second too many, a minus sign, nothing at all, a unit such as 2m or a number
  // too large for an int, leaves 180 and brings one notice.
  const Case kCases[] = {
      {"InactivitySeconds=300", 300, false},     {"inactivityseconds = 0", 0, false},
      {"InactivitySeconds=86400", 86400, false}, {"InactivitySeconds=86401", 180, true},
      {"InactivitySeconds=-5", 180, true},       {"InactivitySeconds=", 180, true},
      {"InactivitySeconds=2m", 180, true},       {"InactivitySeconds=99999999999", 180, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    StartHarness h;
    h.dir.Write("T.CFG", std::string("B\r\nS\r\ndrop/\r\n2\r\n") + c.line + "\r\n");
    h.dir.Write("drop/DOOR.SYS", Whole("DOOR.SYS", "COM1:\r\n"));
    ASSERT_EQ(h.Start("T.CFG"), -1);
    EXPECT_EQ(h.door->settings.InactivitySeconds, c.seconds);
    // The setting is in seconds and the session's clocks run in milliseconds, so 300 becomes
    // 300000.
    EXPECT_EQ(h.door->InactivityLimitMs(), c.seconds * 1000LL);
    EXPECT_EQ(h.console().notices.size(), c.warned ? 1u : 0u);
  }
}

TEST(DoorStart, StdioStandInPortIsNotWrittenBack) {
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n7\r\n");
  std::string sf = DropFixture("SFDOORS.DAT");
  // The lines before and after are part of the search text, because a line holding just 1 could
  // also match somewhere else in the file.
  const std::string port = "\r\n2400\r\n1\r\n45\r\n";  // lines 5 to 7
  ASSERT_NE(sf.find(port), std::string::npos);
  sf.replace(sf.find(port), port.size(), "\r\n2400\r\n0\r\n45\r\n");
  h.dir.Write("drop/SFDOORS.DAT", sf);
  ASSERT_EQ(h.Start("T.CFG STDIO"), -1);
  EXPECT_EQ(h.door->info.ComPort, 1);
  h.door->DoorEnd();
  EXPECT_EQ(h.dir.Read("drop/SFDOORS.DAT"), sf);
}

TEST(DoorStart, HandleStandInPortIsNotWrittenBack) {
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n7\r\n");
  std::string sf = DropFixture("SFDOORS.DAT");
  const std::string port = "\r\n2400\r\n1\r\n45\r\n";  // lines 5 to 7
  sf.replace(sf.find(port), port.size(), "\r\n2400\r\n0\r\n45\r\n");
  h.dir.Write("drop/SFDOORS.DAT", sf);
  ASSERT_EQ(h.Start("T.CFG -H 4"), -1);
  EXPECT_EQ(h.door->info.ComPort, 1);
  EXPECT_EQ(h.system.lineSpecs.back().handle, 4);
  h.door->DoorEnd();
  EXPECT_EQ(h.dir.Read("drop/SFDOORS.DAT"), sf);
}

// One TALVO.CFG for every node: -D names each node's drop file or its folder.
TEST(DoorStart, DropFileNamedOnTheCommandLine) {
  struct Case {
    const char* name;
    // Given as separate words, as a program receives its arguments. A single command line would
    // split "node 1/door.sys" at the blank.
    std::vector<std::string> words;
    const char* config;
    const char* diskName;  // where the drop file lies
    int type;
  };
  const Case cases[] = {
      {"a file with blanks in its path, type from its name",
       {"T.CFG", "-D", "node 1/door.sys"},
       "B\r\nS\r\n",
       "node 1/door.sys",
       2},
      {"a folder, the type from line 4, line 3 overridden",
       {"T.CFG", "-D", "node2", "-N", "2"},
       "B\r\nS\r\nelsewhere/\r\n1\r\n",
       "node2/DORINFO2.DEF",
       1},
      {"a file of its own name, the type from line 4",
       {"T.CFG", "-Dnode3/drop.txt"},
       "B\r\nS\r\n\r\n2\r\n",
       "node3/drop.txt",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    const std::string original =
        c.type == 2 ? DropFixture("DOOR.SYS") : DropFixture("DORINFO1.DEF");
    std::filesystem::create_directories(
        std::filesystem::path(h.dir.File(c.diskName)).parent_path());
    h.dir.Write(c.diskName, original);
    h.dir.Write("T.CFG", c.config);
    ASSERT_EQ(h.Ends([&] { h.door->DoorStart(c.words); }), -1) << h.Messages().size();
    EXPECT_EQ(h.door->info.DropFileType, c.type);
    EXPECT_EQ(h.door->info.UserName, "JOHN DOE");
    // A value changed by hand, so that the write-back at the end leaves a visible difference in
    // the file.
    h.door->info.MinutesLeft = 3;
    h.door->DoorEnd();
    EXPECT_NE(h.dir.Read(c.diskName), original);  // the minutes went back to it
  }
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\n");
  EXPECT_EQ(h.Start("T.CFG -D nowhere/DOOR.SYS"), door::kExitStartupRefused);
  EXPECT_EQ(h.Messages(), std::vector<std::string>{"nowhere/DOOR.SYS not found..."});
}

// Line 4 `0` (as the sample ships) and no -D file: the drop file is the one of a standard name
// in the folder; of several, the newest, and DOOR32.SYS before DOOR.SYS when they tie.
TEST(DoorStart, OpenTypeFindsTheDropFileByName) {
  using std::filesystem::file_time_type;
  struct File {
    const char* name;
    const char* fixture;
    // Set by hand for each file, because files written one after the other would otherwise be of
    // nearly the same age.
    int age;  // seconds before now
  };
  struct Case {
    const char* name;
    const char* words;
    std::vector<File> files;
    int type;
    std::vector<std::string> notices;
  };
  // DOOR32.SYS wins a tie but loses when it is an hour older, since age is looked at before the
  // order of names. A notice comes only where there was a choice: one file alone is read without a
  // word.
  const Case cases[] = {
      {"DOOR.SYS alone", "T.CFG", {{"door.sys", "DOOR.SYS", 0}}, 2, {}},
      {"DORINFO of the node", "T.CFG -N3", {{"DORINFO3.DEF", "DORINFO1.DEF", 0}}, 1, {}},
      {"written together: DOOR32.SYS first",
       "T.CFG",
       {{"DOOR.SYS", "DOOR.SYS", 5}, {"DOOR32.SYS", "DOOR32.SYS", 5}},
       8,
       {"Drop files DOOR32.SYS, DOOR.SYS in drop/: DOOR32.SYS is read"}},
      {"a stale DOOR32.SYS beside this call's DOOR.SYS",
       "T.CFG",
       {{"DOOR.SYS", "DOOR.SYS", 0}, {"DOOR32.SYS", "DOOR32.SYS", 3600}},
       2,
       {"Drop files DOOR32.SYS, DOOR.SYS in drop/: DOOR.SYS is read"}},
      {"-D names the folder", "T.CFG -D node2/", {{"node2/SFDOORS.DAT", "SFDOORS.DAT", 0}}, 7, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHarness h;
    std::filesystem::create_directory(h.dir.File("node2"));
    h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n0\r\n");
    for (const File& f : c.files) {
      const std::string path = std::string(f.name).find('/') == std::string::npos
                                   ? "drop/" + std::string(f.name)
                                   : std::string(f.name);
      h.dir.Write(path, DropFixture(f.fixture));
      // After the write, because writing sets the file's time to now.
      std::filesystem::last_write_time(h.dir.File(path),
                                       file_time_type::clock::now() - std::chrono::seconds(f.age));
    }
    ASSERT_EQ(h.Start(c.words), -1) << (h.Messages().empty() ? "" : h.Messages()[0]);
    EXPECT_EQ(h.door->info.DropFileType, c.type);
    EXPECT_EQ(h.console().notices, c.notices);
  }
}

// --data: the game's files in a folder of their own; the BBS's stay where they were named.
TEST(DoorStart, DataFolder) {
  StartHarness h;
  h.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n2\r\n");
  const std::string original = DropFixture("DOOR.SYS");
  h.dir.Write("drop/DOOR.SYS", original);
  std::filesystem::create_directory(h.dir.File("league"));
  // PROBE exists in the league folder alone, so reading it by its bare name proves where the
  // game's files are looked for.
  h.dir.Write("league/PROBE", "in the league folder");
  ASSERT_EQ(h.Start("T.CFG --data league"), -1);
  EXPECT_EQ(h.door->Platform().files->ReadAll("PROBE"), "in the league folder");
  ASSERT_TRUE(h.door->Platform().files->WriteAll("NEW", "x"));
  EXPECT_TRUE(h.dir.Has("league/NEW"));
  h.door->info.MinutesLeft = 3;
  h.door->DoorEnd();
  // The drop file is still found and written back under its own path. Looked for below the data
  // folder, drop/ would turn up inside league, which the next check rules out.
  EXPECT_NE(h.dir.Read("drop/DOOR.SYS"), original);
  EXPECT_FALSE(h.dir.Has("league/drop"));

  StartHarness missing;
  missing.dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n2\r\n");
  // The form with = is tested here and the form with a blank above. A folder that does not exist
  // is refused and not created.
  EXPECT_EQ(missing.Start("T.CFG --data=nowhere"), door::kExitStartupRefused);
  EXPECT_EQ(missing.Messages(), std::vector<std::string>{"--data nowhere is not a folder..."});
}

TEST(DoorStart, HelpAndVersionGoToStandardOutput) {
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    StartHarness h;
    // Counted before the start, so the check below is about lines added by it, whatever the
    // harness has set up already.
    const size_t lines = h.system.lineSpecs.size();
    EXPECT_EQ(h.Start(word), door::kExitOk);
    EXPECT_EQ(h.system.standardOutput,
              std::string(word) == "--help" ? door::UsageText() : door::VersionText());
    EXPECT_TRUE(h.Messages().empty());
    EXPECT_EQ(h.system.lineSpecs.size(), lines);  // no line opened for it
  }
}

// The real program takes its arguments as given: a path with blanks is one word.
TEST(DoorStart, ProgramTakesItsArgumentsWhole) {
  struct Case {
    const char* args;
    int status;
    const char* out;
    const char* err;
  };
  // Kept in named strings because the cases hold plain pointers into them. Pointers into temporary
  // strings would dangle by the time the loop runs.
  const std::string usage = door::UsageText(), version = door::VersionText();
  const Case cases[] = {
      {"'my door/TALVO.CFG' -N 2", door::kExitStartupRefused, "",
       "drop/DORINFO2.DEF not found...\n"},
      {"--help", door::kExitOk, usage.c_str(), ""},
      {"-h", door::kExitOk, usage.c_str(), ""},
      {"--version", door::kExitOk, version.c_str(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    fakes::TempDir dir;
    std::filesystem::create_directory(dir.File("my door"));
    dir.Write("my door/TALVO.CFG", kConfig);
    std::string cmd = "cd '" + dir.path() + "' && '" + TALVO_BINARY + "' " + c.args +
                      " </dev/null >out.txt 2>err.txt";
    int status = std::system(cmd.c_str());
    // A program ended by a signal has no exit status, so this is asserted before the status is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(dir.Read("out.txt"), c.out);
    EXPECT_EQ(dir.Read("err.txt"), c.err);
  }
}

// The real program: start-up refusals reach the sysop's terminal and the exit status.
TEST(DoorStart, ProgramRefusesWithAMessageAndStatus) {
  struct Case {
    const char* args;
    const char* message;
  };
  const std::string usage = "No config file specified...\n\n" + door::UsageText();
  // The usage follows the message only when there are no arguments at all, so -N2 gets the message
  // alone. An unknown option is told of before the refusal, as both belong in what the sysop
  // reads.
  const Case cases[] = {
      {"", usage.c_str()},  // run with nothing: how it is run
      {"-N2", "No config file specified...\n"},
      {"Missing.cfg", "Missing.cfg not found...\n"},
      {"Missing.cfg -X",
       "Unknown option -X ignored (talvo --help lists them)\nMissing.cfg not found...\n"},
      {"T.CFG -D node1/DOOR.SYS",  // a DOOR.SYS of two lines: named, with its kind and line
       "node1/DOOR.SYS cannot be read as DOOR.SYS (drop-file type 2): line 3 is missing (the "
       "file ends after line 2; a DOOR.SYS has 20 lines or more)...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    fakes::TempDir dir;
    std::filesystem::create_directory(dir.File("node1"));
    dir.Write("T.CFG", "B\r\nS\r\n\r\n8\r\n");
    dir.Write("node1/DOOR.SYS", "COM1:\r\n38400\r\n");
    std::string cmd = "cd '" + dir.path() + "' && '" + TALVO_BINARY + "' " + c.args +
                      " </dev/null >out.txt 2>err.txt";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), door::kExitStartupRefused);
    EXPECT_EQ(dir.Read("err.txt"), c.message);
    EXPECT_EQ(dir.Read("out.txt"), "");  // nothing reaches a caller on standard output
  }
}

// Run from the sysop's terminal (standard error a terminal), a missing configuration file is
// named on a cleared screen.
TEST(DoorStart, ProgramClearsTheSysopsTerminalBeforeNotFound) {
  int master = -1, slave = -1;
  // A pseudo-terminal stands in for the sysop's: the program writes to the slave end and the test
  // reads the same bytes from master.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fakes::TempDir dir;
  pid_t pid = fork();
  if (pid == 0) {
    // The alarm outlives execl, so a program that hangs is ended after 20 seconds and the read
    // below cannot wait for ever.
    alarm(20);
    // A session of its own, so that the program has no controlling terminal from whoever runs the
    // test.
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    // Standard error is the one stream on the terminal. Input and output go to /dev/null, so the
    // screen can be cleared only on the strength of standard error.
    dup2(slave, 2);
    close(master);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(TALVO_BINARY, TALVO_BINARY, "LOCAL", "Missing.cfg", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and buffers copied from the test
    // program, and 127, like 126 above, is told apart from the expected status below.
    _exit(127);
  }
  // The parent's copy has to be closed, or the terminal would still have a writer after the
  // program's end and the read would not stop.
  close(slave);
  std::string out;
  char buf[4096];
  // Read before waitpid, so that the program cannot block on a full terminal buffer while the test
  // waits for it to end. The loop stops on 0 and on the error Linux gives once the slave end is
  // closed.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), door::kExitStartupRefused);

  fakes::VtermScreen screen;
  // Fills the screen as it would look before the run. Without this text, a message on row 1 would
  // prove nothing about clearing.
  screen.Feed("$ talvo LOCAL Missing.cfg\r\nearlier output\r\n");
  screen.Feed(out);
  EXPECT_EQ(screen.RowTrimmed(1), "Missing.cfg not found...");
  EXPECT_FALSE(screen.Contains("earlier output")) << screen.Dump();
}

}  // namespace
