// Drop files: the codec over the fixtures and small shapes (no door), then the door finding,
// refusing, and writing the file back at the end of the session.
#include "door/dropfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fakes.h"
#include "support/session_runner.h"

namespace {

// A fixture that cannot be opened gives an empty string, not an error, so a test that would pass
// on empty data has to check for it. Opened as binary because the tests compare line ends byte for
// byte.
std::string Fixture(std::string_view name) {
  std::ifstream f(std::string(TALVO_FIXTURES) + "/dropfiles/" + std::string(name),
                  std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The file with the given 1-based lines replaced, split on a fixed line end.
std::string Replaced(const std::string& file, const std::vector<std::pair<int, std::string>>& rep,
                     std::string_view end = "\r\n") {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < file.size()) {
    // Counts on the last line closing with end as well; start then lands exactly on file.size()
    // and the loop stops.
    size_t e = file.find(end, start);
    lines.push_back(file.substr(start, e - start));
    start = e + end.size();
  }
  // at() throws for a line the file does not have, so a wrong number in a test's table fails
  // loudly instead of writing past the lines.
  for (const auto& [n, text] : rep) lines.at(n - 1) = text;
  std::string out;
  for (const auto& l : lines) out += l + std::string(end);
  return out;
}

// The codec alone, no door: the bytes decoded and their fields taken into a session, as the
// door takes them; End gives the bytes the write-back makes of the session as it is then.
struct Codec {
  // file is the decoded form, which End needs again: the write-back is made from it and from info
  // together, so that unchanged fields can keep the bytes they were read in.
  door::DropFile file;
  door::SessionInfo info;
  std::string bytes;
  std::string written;
  // Takes the same arguments as DropHarness::Prepare, so a case reads alike with or without a
  // door; the disk name has no use here, as nothing is put on disk. Type, node and port go into
  // info, where Read takes them from.
  void Prepare(std::string_view /*diskName*/, const std::string& data, int type, int node = 1,
               int port = 0) {
    bytes = data;
    info.DropFileType = static_cast<int16_t>(type);
    info.NodeNumber = static_cast<int16_t>(node);
    info.ComPort = static_cast<int16_t>(port);
  }
  // -1 when the bytes can be used, as Harness::Ends reports a normal return.
  int Read() {
    auto f = door::DecodeDropFile(info.DropFileType, info.NodeNumber, info.ComPort, bytes);
    // The status the door would exit with, so that a refusal looks the same as through
    // DropHarness.
    if (!f) return door::kExitStartupRefused;
    file = std::move(*f);
    // Reads from file, not from *f, whose contents have just been moved away.
    door::TakeSessionFields(file, info);
    return -1;
  }
  // Nothing to write (PCBOARD.SYS with its minutes as read) leaves the file as it was.
  void End() { written = door::EncodeDropFile(file, info).value_or(bytes); }
};

// The same Prepare, Read and End steps, but through a real door and a file in the temporary
// folder. Used where finding, refusing or replacing the file on disk is what matters.
struct DropHarness : fakes::Harness {
  // Puts data on disk as diskName and prepares the fields DoorStart sets before reading.
  void Prepare(std::string_view diskName, const std::string& data, int type, int node = 1,
               int port = 0) {
    dir.Write(diskName, data);
    door->info.DropFileType = static_cast<int16_t>(type);
    door->info.NodeNumber = static_cast<int16_t>(node);
    door->info.ComPort = static_cast<int16_t>(port);
  }
  int Read() {
    // Ends turns an exit of the door into its status and gives -1 when ReadDropFile simply
    // returns.
    return Ends([&] { door->ReadDropFile(); });
  }
  // DoorEnd with the colour already 7 on 0, so only the write-back and the port matter.
  void End() {
    door->Output().SetCallerColour({7, 0});
    door->DoorEnd();
  }
};

// One fixture and the session fields it must give. node and port are the values from before the
// read, which a file with its own node or port overrides: DOOR.SYS below starts with 5 and 4 and
// ends with 3 and 1.
struct ReadCase {
  const char* name;
  const char* fixture;
  int type, node, port;  // before reading: DropFileType, NodeNumber (-N), ComPort (-P)
  const char* user;
  const char* location;
  const char* baud;
  int comPort, nodeNumber, graphics, security, minutes;
};

// CHAIN.TXT holds seconds: 2719.450 / 60 is 45.3, read as 45 minutes. PCBOARD.SYS gives the name
// with the blanks that fill its 25-byte field. A kind that has no location gives N/A, and the two
// without a level here give 0.
const ReadCase kReads[] = {
    {"DORINFO1.DEF", "DORINFO1.DEF", 1, 1, 0, "JOHN DOE", "SPRINGFIELD, IL", "2400", 2, 1, 1, 50,
     45},
    {"DOOR.SYS: its port beats -P, its node beats -N", "DOOR.SYS", 2, 5, 4, "JOHN DOE",
     "SPRINGFIELD, IL", "19200", 1, 3, 1, 50, 45},
    {"CALLINFO.BBS", "CALLINFO.BBS", 3, 1, 0, "JOHN DOE", "SPRINGFIELD, IL", "2400", 2, 1, 1, 50,
     45},
    {"CHAIN.TXT: seconds to minutes, fraction dropped", "CHAIN.TXT", 4, 1, 0, "JOHN DOE", "N/A",
     "2400", 2, 1, 1, 50, 45},
    {"PCBOARD.SYS", "PCBOARD.SYS", 5, 1, 0, "JOHN DOE                 ", "N/A", "2400", 2, 3, 1, 0,
     45},
    {"GTUSER.BBS: port from -P, runs of blanks", "GTUSER.BBS", 6, 1, 3, "JOHN DOE", "N/A", "2400",
     3, 1, 1, 0, 45},
    {"SFDOORS.DAT", "SFDOORS.DAT", 7, 1, 0, "JOHN DOE", "SPRINGFIELD, IL", "2400", 1, 3, 1, 50, 45},
    {"DOOR32.SYS: handle name, telnet", "DOOR32.SYS", 8, 1, 0, "Johnny", "N/A", "38400", 1, 3, 1,
     50, 45},
};

TEST(DropFileCodec, ReadsEachFormat) {
  for (const auto& c : kReads) {
    SCOPED_TRACE(c.name);
    Codec h;
    h.Prepare(c.fixture, Fixture(c.fixture), c.type, c.node, c.port);
    // An ASSERT, as the fields mean nothing after a refusal.
    ASSERT_EQ(h.Read(), -1);
    const auto& i = h.info;
    EXPECT_EQ(i.UserName, c.user);
    EXPECT_EQ(i.UserLocation, c.location);
    EXPECT_EQ(i.BaudRate, c.baud);
    EXPECT_EQ(i.ComPort, c.comPort);
    EXPECT_EQ(i.NodeNumber, c.nodeNumber);
    EXPECT_EQ(i.GraphicsMode, c.graphics);
    EXPECT_EQ(i.SecurityLevel, c.security);
    EXPECT_EQ(i.MinutesLeft, c.minutes);
  }
}

// Single fields whose rules have corners: a small file per case, one field checked.
TEST(DropFileCodec, FieldCorners) {
  // Makes a file of count lines, each "0" except those in set, whose numbers count from 1. The
  // zeros keep the other fields plain, so the one under test decides the outcome.
  auto lines = [](std::vector<std::pair<int, std::string>> set, int count) {
    std::vector<std::string> l(count, "0");
    for (auto& [n, t] : set) l[n - 1] = t;
    std::string out;
    for (auto& x : l) out += x + "\r\n";
    return out;
  };
  struct Case {
    const char* name;
    int type;
    std::string data;
    // The session's fields come in two widths, so a case sets one of these two member pointers and
    // leaves the other null; the null one tells the check below which to skip.
    int16_t door::SessionInfo::*field16;
    int32_t door::SessionInfo::*field32;
    int want;
  };
  using S = door::SessionInfo;
  // Minutes are kept in 16 bits, so values beyond them stop at 32767 or -32768 instead of
  // wrapping. DOOR.SYS rounds, a half going to the even side (44.5 to 44), while CHAIN.TXT drops
  // the fraction: 119 / 60 is 1.98 and gives 1. The security level has 32 bits and keeps 99999.
  const Case cases[] = {
      {"DORINFO line 4 ending in a blank: no port", 1, lines({{4, "COM2 "}}, 13), &S::ComPort,
       nullptr, 0},
      {"DORINFO COM0", 1, lines({{4, "COM0"}}, 13), &S::ComPort, nullptr, 0},
      {"DORINFO graphics 2 is AVATAR", 1, lines({{10, "2"}}, 13), &S::GraphicsMode, nullptr, 2},
      {"DOOR.SYS gr in small letters is plain", 2, lines({{20, "gr"}}, 52), &S::GraphicsMode,
       nullptr, 0},
      {"DOOR.SYS minutes saturate high", 2, lines({{19, "99999"}}, 52), &S::MinutesLeft, nullptr,
       32767},
      {"DOOR.SYS minutes saturate low", 2, lines({{19, "-99999"}}, 52), &S::MinutesLeft, nullptr,
       -32768},
      {"DOOR.SYS minutes round half to even", 2, lines({{19, "44.5"}}, 52), &S::MinutesLeft,
       nullptr, 44},
      {"DOOR.SYS security keeps 32 bits", 2, lines({{15, "99999"}}, 52), nullptr, &S::SecurityLevel,
       99999},
      {"CALLINFO LOCAL on line 28: no port", 3, lines({{28, "LOCAL"}, {29, "COM2"}}, 31),
       &S::ComPort, nullptr, 0},
      {"CALLINFO one-character port line", 3, lines({{29, "3"}}, 31), &S::ComPort, nullptr, 3},
      {"CALLINFO MONO", 3, lines({{6, "MONO"}}, 31), &S::GraphicsMode, nullptr, 0},
      {"CHAIN.TXT 119 seconds is 1 minute", 4, lines({{16, "119"}}, 31), &S::MinutesLeft, nullptr,
       1},
      {"CHAIN.TXT huge seconds saturate", 4, lines({{16, "99999999"}}, 31), &S::MinutesLeft,
       nullptr, 32767},
      {"SFDOORS FALSE is plain", 7, lines({{10, "FALSE"}}, 32), &S::GraphicsMode, nullptr, 0},
      {"DOOR32 RIP counts as ANSI", 8, lines({{10, "3"}}, 11), &S::GraphicsMode, nullptr, 1},
      {"DOOR32 MaxGfx counts as ANSI", 8, lines({{10, "4"}}, 11), &S::GraphicsMode, nullptr, 1},
      {"DOOR32 unknown emulation is plain", 8, lines({{10, "9"}}, 11), &S::GraphicsMode, nullptr,
       0},
      {"DOOR32 comm type 0 runs without a line", 8, lines({{1, "0"}}, 11), &S::ComPort, nullptr, 0},
      {"DOOR32 serial comm type", 8, lines({{1, "1"}}, 11), &S::ComPort, nullptr, 1},
  };
  // Indexed by drop-file type. 0, 5 and 6 stay empty, as no case above has one of those types.
  const char* names[] = {"", "DORINFO1.DEF", "DOOR.SYS",  "CALLINFO.BBS", "CHAIN.TXT", "",
                         "", "SFDOORS.DAT",  "DOOR32.SYS"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Codec h;
    h.Prepare(names[c.type], c.data, c.type);
    ASSERT_EQ(h.Read(), -1);
    if (c.field16) {
      EXPECT_EQ(h.info.*c.field16, c.want);
    } else {
      EXPECT_EQ(h.info.*c.field32, c.want);
    }
  }
}

TEST(DropFileCodec, Door32UsesRealNameWhenHandleIsEmpty) {
  Codec h;
  h.Prepare("DOOR32.SYS", "2\n7\n38400\nX\n1\nJohn Doe\n\n50\n45\n1\n2\n", 8);
  ASSERT_EQ(h.Read(), -1);
  EXPECT_EQ(h.info.UserName, "John Doe");
}

// PlayerName= picks the handle or the real name where a kind has both, and the default reads
// each kind as it always did; the field a name came from is told for the sysop.
TEST(DropFileCodec, PlayerNameFromTheChosenField) {
  using door::PlayerName;
  const std::string doorSys = Fixture("DOOR.SYS");  // line 10 JOHN DOE, line 36 JOHNNY
  std::string shortDoorSys;                         // the 31-line form: no line 36
  for (size_t at = 0, n = 0; n < 31; ++n) {
    // The + 2 steps over the CR LF, so each copied line keeps its own end and the next search
    // starts at the following line.
    const size_t end = doorSys.find("\r\n", at) + 2;
    shortDoorSys += doorSys.substr(at, end - at);
    at = end;
  }
  struct Case {
    const char* name;
    int type;
    std::string bytes;
    PlayerName player;
    // nullptr for a kind with one name: the result is then compared with what the default setting
    // reads, not with a text written here.
    const char* user;
    // The text for the sysop: the file, the line the name came from, and why that line where the
    // setting could not be followed.
    const char* from;
  };
  const Case kCases[] = {
      {"DOOR.SYS by default", 2, doorSys, PlayerName::kAsTheKindReads, "JOHN DOE",
       "DOOR.SYS line 10, the real name"},
      {"DOOR.SYS handle", 2, doorSys, PlayerName::kHandle, "JOHNNY",
       "DOOR.SYS line 36, the handle"},
      {"DOOR.SYS real", 2, doorSys, PlayerName::kRealName, "JOHN DOE",
       "DOOR.SYS line 10, the real name"},
      {"31-line DOOR.SYS has no handle", 2, shortDoorSys, PlayerName::kHandle, "JOHN DOE",
       "DOOR.SYS line 10, the only name (the file has no line 36)"},
      {"an empty handle is no one's", 2, Replaced(doorSys, {{36, ""}}), PlayerName::kHandle, "",
       "DOOR.SYS line 36, the handle"},
      {"DOOR32.SYS by default", 8, Fixture("DOOR32.SYS"), PlayerName::kAsTheKindReads, "Johnny",
       "DOOR32.SYS line 7, the handle"},
      {"DOOR32.SYS real", 8, Fixture("DOOR32.SYS"), PlayerName::kRealName, "John Doe",
       "DOOR32.SYS line 6, the real name"},
      {"DOOR32.SYS without a handle, by default", 8,
       "2\n7\n38400\nX\n1\nJohn Doe\n\n50\n45\n1\n2\n", PlayerName::kAsTheKindReads,
       "John Doe", "DOOR32.SYS line 6, the real name (line 7, the handle, is empty)"},
      {"DOOR32.SYS without a handle, handle asked", 8,
       "2\n7\n38400\nX\n1\nJohn Doe\n\n50\n45\n1\n2\n", PlayerName::kHandle, "",
       "DOOR32.SYS line 7, the handle"},
      {"CHAIN.TXT by default", 4, Fixture("CHAIN.TXT"), PlayerName::kAsTheKindReads, "JOHN DOE",
       "CHAIN.TXT line 3, the real name"},
      {"CHAIN.TXT handle", 4, Fixture("CHAIN.TXT"), PlayerName::kHandle, "JOHNNY",
       "CHAIN.TXT line 2, the handle"},
      {"DORINFO has one name", 1, Fixture("DORINFO1.DEF"), PlayerName::kHandle, nullptr,
       "DORINFO?.DEF lines 7 and 8, its only name"},
      {"SFDOORS.DAT has one name", 7, Fixture("SFDOORS.DAT"), PlayerName::kHandle, nullptr,
       "SFDOORS.DAT line 2, its only name"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto chosen = door::DecodeDropFile(c.type, 1, 0, c.bytes, c.player);
    // Decoded without a setting, to have the name the kind gives by default.
    const auto plain = door::DecodeDropFile(c.type, 1, 0, c.bytes);
    ASSERT_TRUE(chosen && plain);
    // A kind with one name gives it whatever the setting.
    EXPECT_EQ(chosen->UserName, c.user != nullptr ? std::string(c.user) : plain->UserName);
    EXPECT_EQ(chosen->NameFrom, c.from);
    // The write-back never touches a name.
    door::SessionInfo info;
    door::TakeSessionFields(*chosen, info);
    // Nothing in the session was changed, so the bytes must come back as they were, even where the
    // name shown is the handle or is empty.
    EXPECT_EQ(door::EncodeDropFile(*chosen, info), c.bytes);
  }
}

// minutes, security and graphics are what the session ends with; lines are the lines that must
// then differ from the fixture, numbered from 1.
struct WriteCase {
  const char* name;
  const char* fixture;
  int type, port;
  int minutes, security, graphics;
  std::vector<std::pair<int, std::string>> lines;  // expected replacements
};

TEST(DropFileCodec, WritesBackOnlyTheReplacedLines) {
  const WriteCase cases[] = {
      {"DORINFO1.DEF", "DORINFO1.DEF", 1, 0, 30, 60, 0, {{12, "30"}, {11, "60"}, {10, "0"}}},
      {"DOOR.SYS to plain",
       "DOOR.SYS",
       2,
       0,
       30,
       60,
       0,
       {{18, "1800"}, {19, "30"}, {15, "60"}, {20, "NG"}}},
      {"DOOR.SYS AVATAR stays GR", "DOOR.SYS", 2, 0, 45, 50, 2, {{20, "GR"}}},
      {"CALLINFO.BBS", "CALLINFO.BBS", 3, 0, 30, 60, 0, {{5, "30"}, {4, "60"}, {6, "MONO"}}},
      {"CHAIN.TXT 2 minutes: 60 seconds a minute off those read, in their form",
       "CHAIN.TXT",
       4,
       0,
       2,
       60,
       1,
       {{11, "60"}, {16, "139.450"}}},
      {"CHAIN.TXT 999 minutes do not wrap", "CHAIN.TXT", 4, 0, 999, 50, 1, {{16, "59959.450"}}},
      {"SFDOORS.DAT", "SFDOORS.DAT", 7, 0, 30, 60, 0, {{11, "60"}, {7, "30"}, {10, "FALSE"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Codec h;
    std::string original = Fixture(c.fixture);
    h.Prepare(c.fixture, original, c.type, 1, c.port);
    ASSERT_EQ(h.Read(), -1);
    h.info.MinutesLeft = static_cast<int16_t>(c.minutes);
    h.info.SecurityLevel = c.security;
    h.info.GraphicsMode = static_cast<int16_t>(c.graphics);
    h.End();
    EXPECT_EQ(h.written, Replaced(original, c.lines));
  }
}

// The file with line n's text replaced, every line end and every other byte as they were.
std::string WithLine(const std::string& file, int n, const std::string& text) {
  size_t start = 0;
  // Steps over n - 1 line feeds to the start of line n, so the file must have at least n lines. A
  // lone CR is not taken for a line end, as in the codec.
  for (int k = 1; k < n; ++k) start = file.find('\n', start) + 1;
  size_t end = file.find('\n', start);
  if (end == std::string::npos) end = file.size();
  // A CR before the LF belongs to the line end and is kept. The end > start test keeps the step
  // inside the line, and file[end - 1] inside the string when the first line is empty.
  if (end > start && file[end - 1] == '\r') --end;
  return file.substr(0, start) + text + file.substr(end);
}

// Every real-world shape, and the odd ones BBS packages write: a session that changes nothing
// gives the file back byte for byte; one that charges a minute changes that field alone.
TEST(DropFileCodec, WriteBackTouchesOnlyWhatChanged) {
  struct Case {
    const char* fixture;  // under tests/fixtures/dropfiles
    int type, node;
    int minutesLine;      // 0: a shape whose minutes cannot be charged from what was read
    const char* oneLess;  // that line after a minute is charged
    int secondsLine = 0;  // a line of seconds beside the minutes, and what it becomes
    const char* secondsLess = nullptr;
  };
  const Case cases[] = {
      {"DORINFO1.DEF", 1, 1, 12, "44"},
      {"DOOR.SYS", 2, 1, 19, "44", 18, "2640"},
      {"CALLINFO.BBS", 3, 1, 5, "44"},
      {"CHAIN.TXT", 4, 1, 16, "2659.450"},
      {"GTUSER.BBS", 6, 1, 0, nullptr},
      {"SFDOORS.DAT", 7, 1, 7, "44"},
      {"DOOR32.SYS", 8, 1, 9, "44"},
      {"odd/CHAIN-DECIMALS.TXT", 4, 1, 16, "   2790.50"},
      {"odd/CHAIN-PADDED.TXT", 4, 1, 16, "    2845.00"},
      {"odd/DOOR-SHIFTED.SYS", 2, 1, 0, nullptr},
      {"odd/DORINFO3-SHIFTED.DEF", 1, 3, 0, nullptr},
      {"odd/SFDOORS-SHORT.DAT", 7, 1, 7, "44"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string original = Fixture(c.fixture);
    // Fixture gives an empty string for a file it cannot open, and an empty drop file would come
    // back unchanged and pass.
    ASSERT_FALSE(original.empty());
    Codec h;
    // The port is 1 because GTUSER.BBS names none itself and cannot be used without one.
    h.Prepare("", original, c.type, c.node, 1);
    ASSERT_EQ(h.Read(), -1);
    h.End();
    // First half of the check: nothing was changed between Read and End, so odd padding, decimals
    // and line ends must all survive.
    EXPECT_EQ(h.written, original);
    if (c.minutesLine == 0) continue;
    // Takes the minute off the value as decoded, whatever the fixture holds, so the expected text
    // in the table is that value less one.
    h.info.MinutesLeft = static_cast<int16_t>(h.file.MinutesLeft - 1);
    h.End();
    std::string want = WithLine(original, c.minutesLine, c.oneLess);
    // DOOR.SYS alone has a second line of time: 44 minutes are 44 x 60 = 2640 seconds.
    if (c.secondsLine != 0) want = WithLine(want, c.secondsLine, c.secondsLess);
    EXPECT_EQ(h.written, want);
  }
  // GTUSER.BBS: the minutes word alone, the runs of blanks around the others kept.
  Codec g;
  g.Prepare("", Fixture("GTUSER.BBS"), 6, 1, 1);
  ASSERT_EQ(g.Read(), -1);
  g.info.MinutesLeft = 44;
  g.End();
  EXPECT_EQ(g.written, "7  JOHN DOE 555-1212 2400,N,8,1  ANSI 24 44 50 Y\r\n");
  // PCBOARD.SYS: nothing to write unless the minutes changed, then only their two bytes.
  for (const char* fixture : {"PCBOARD.SYS", "PCBOARD140.SYS"}) {
    SCOPED_TRACE(fixture);
    const std::string original = Fixture(fixture);
    auto f = door::DecodeDropFile(5, 1, 1, original);
    ASSERT_TRUE(f);
    door::SessionInfo session;
    door::TakeSessionFields(*f, session);
    session.SecurityLevel = 250;  // not a field PCBOARD.SYS gets back
    // An empty result says that there is nothing to write, which differs from writing the same
    // bytes again. Codec::End turns it back into the bytes read.
    EXPECT_FALSE(door::EncodeDropFile(*f, session));
    session.MinutesLeft = static_cast<int16_t>(f->MinutesLeft - 1);
    auto written = door::EncodeDropFile(*f, session);
    ASSERT_TRUE(written);
    std::string want = original;
    // The minutes are a 16-bit number with the low byte first, at offsets 109 and 110. The value
    // here fits in one byte, so the high byte is 0.
    want[109] = static_cast<char>(static_cast<uint8_t>(f->MinutesLeft - 1));
    want[110] = 0;
    EXPECT_EQ(*written, want);
  }
}

// CHAIN.TXT's seconds keep the form they were read in: blanks before and after, sign,
// decimals, width; a field that is no plain number gets whole seconds.
TEST(DropFileCodec, ChainSecondsKeepTheirForm) {
  struct Case {
    const char* read;
    int minutes;  // added to the minutes read
    const char* written;
  };
  // Each minute adds or takes 60 seconds from the number as read, not from the minutes made of it:
  // 99999999 reads as the 32767 limit, yet one minute less writes 99999939. The width holds where
  // it can: "   2850.50" less 45 x 60 = 2700 is 150.50, with one more blank in front. "2850 SECS"
  // and seven decimals lose their form but not their value, and an empty field counts as 0.
  const Case cases[] = {
      {"2850", 1, "2910"},          {"2850.", 1, "2910."},       {"  2850.5  ", 1, "  2910.5  "},
      {"+2850", 1, "+2910"},        {"0002850", 1, "0002910"},   {"   2850.50", -45, "    150.50"},
      {"   29.25", -1, "  -30.75"}, {"-30", -2, "-150"},         {"99999999", -1, "99999939"},
      {"2850 SECS", 1, "2910"},     {"2850.1234567", 1, "2910"}, {"", 1, "60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    std::string file;
    for (int n = 1; n <= 16; ++n) file += (n == 16 ? std::string(c.read) : "0") + "\r\n";
    Codec h;
    h.Prepare("", file, 4);
    ASSERT_EQ(h.Read(), -1);
    // Relative to the minutes as decoded, so a minutes value of 1 charges or grants exactly one
    // minute, whatever rounding or limit the read applied.
    h.info.MinutesLeft = static_cast<int16_t>(h.file.MinutesLeft + c.minutes);
    h.End();
    EXPECT_EQ(h.written, WithLine(file, 16, c.written));
  }
}

TEST(DropFileCodec, Door32WritesBackWithItsOwnLineEnds) {
  Codec h;
  std::string original = Fixture("DOOR32.SYS");
  h.Prepare("DOOR32.SYS", original, 8);
  ASSERT_EQ(h.Read(), -1);
  h.info.MinutesLeft = 12;
  h.info.SecurityLevel = 70;
  h.End();
  // The expected file is split and joined on a bare LF, since that is how this fixture ends its
  // lines; a write-back that put CR LF on the changed lines would fail.
  EXPECT_EQ(h.written, Replaced(original, {{8, "70"}, {9, "12"}}, "\n"));
}

// The name, speed and location are the BBS's: shown changed (control bytes as '?', the port's
// real speed), never written back; the session's port, minutes and level are.
TEST(DropFileCodec, SfdoorsWritesBackOnlyTheSessionsFields) {
  Codec h;
  // A control byte in the name is what sets the file apart from the name shown: the ESC must
  // return to the file although the session holds a '?'.
  std::string original = Replaced(Fixture("SFDOORS.DAT"), {{2, "JOHN\x1b DOE"}});
  h.Prepare("SFDOORS.DAT", original, 7);
  ASSERT_EQ(h.Read(), -1);
  auto& i = h.info;
  i.UserName = "JOHN? DOE";
  i.BaudRate = "115200";
  i.UserLocation = "OMAHA, NE";
  // End may run more than once: it builds from file and info and changes neither, so the second
  // call below does not start from the first one's result.
  h.End();
  EXPECT_EQ(h.written, original);
  i.ComPort = 2;
  i.MinutesLeft = 30;
  i.SecurityLevel = 60;
  h.End();
  EXPECT_EQ(h.written, Replaced(original, {{6, "2"}, {7, "30"}, {11, "60"}}));
}

// Line ends as BBS software on Linux writes them: each line comes back ended as it was.
TEST(DropFileCodec, LineEndsAreKeptPerLine) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"CR LF", "A\r\n\r\nC\r\n50\r\n45\r\nCOLOR\r\n", "A\r\n\r\nC\r\n7\r\n9\r\nCOLOR\r\n"},
      {"LF only", "A\n\nC\n50\n45\nCOLOR\n", "A\n\nC\n7\n9\nCOLOR\n"},
      {"mixed", "A\r\nB\nC\r\n50\n45\r\nCOLOR\n", "A\r\nB\nC\r\n7\n9\r\nCOLOR\n"},
      {"last line unended, CR LF file", "A\r\nB\r\nC\r\n50\r\n45\r\nCOLOR",
       "A\r\nB\r\nC\r\n7\r\n9\r\nCOLOR"},
      {"last line unended, LF file", "A\nB\nC\n50\n45\nCOLOR", "A\nB\nC\n7\n9\nCOLOR"},
      {"a lone CR stays inside its line", "A\rX\r\nB\r\nC\r\n50\r\n45\r\nCOLOR\r\n",
       "A\rX\r\nB\r\nC\r\n7\r\n9\r\nCOLOR\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Codec h;
    h.Prepare("CALLINFO.BBS", c.in, 3);
    ASSERT_EQ(h.Read(), -1);
    EXPECT_EQ(h.info.GraphicsMode, 1);
    h.info.SecurityLevel = 7;
    h.info.MinutesLeft = 9;
    h.End();
    EXPECT_EQ(h.written, c.out);
  }
}

TEST(DropFileCodec, ShortFilesGiveEmptyValuesAndStayShort) {
  struct Case {
    const char* name;
    int type;
    const char* file;
    std::string data;
  };
  // The codec itself accepts a file that is cut short, even an empty one; turning such files away
  // is left to DropFileFault and the door.
  const Case cases[] = {
      {"empty DOOR.SYS", 2, "DOOR.SYS", ""},
      {"three-line DOOR.SYS", 2, "DOOR.SYS", "COM\r\n2400\r\n8\r\n"},
      {"one-line DORINFO", 1, "DORINFO1.DEF", "BBS\r\n"},
      {"CALLINFO without line 29", 3, "CALLINFO.BBS", "JOHN\r\n"},
      {"short CHAIN.TXT", 4, "CHAIN.TXT", "1\r\n"},
      {"short SFDOORS.DAT", 7, "SFDOORS.DAT", "1\r\nJOHN\r\n"},
      {"short DOOR32.SYS", 8, "DOOR32.SYS", "2\n"},
      {"empty GTUSER.BBS", 6, "GTUSER.BBS", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Codec h;
    h.Prepare(c.file, c.data, c.type, 1, 1);
    ASSERT_EQ(h.Read(), -1);
    EXPECT_EQ(h.info.MinutesLeft, 0);
    EXPECT_EQ(h.info.SecurityLevel, 0);
    h.info.MinutesLeft = 30;
    h.End();
    // The minutes were raised to 30, but none of these files has the place for them, and the
    // write-back adds no lines or words to hold a changed value.
    EXPECT_EQ(h.written, c.data);
  }
}

// A file of another kind, or one cut short, is named by the first line that fails, and never
// quoted (a misread line may be the password).
TEST(DropFileCodec, FaultsNameTheFirstLineThatFails) {
  // fault is the text DropFileFault must give; an empty one means the file is fit to be read as
  // that type.
  struct Case {
    const char* name;
    int type;
    std::string data;
    const char* fault;
  };
  const std::string doorSys = Fixture("DOOR.SYS");
  const Case cases[] = {
      {"DORINFO1.DEF", 1, Fixture("DORINFO1.DEF"), ""},
      {"DOOR.SYS", 2, doorSys, ""},
      {"the test's DOOR.SYS", 2, fakes::MakeDoorSys(), ""},
      {"CALLINFO.BBS", 3, Fixture("CALLINFO.BBS"), ""},
      {"CHAIN.TXT", 4, Fixture("CHAIN.TXT"), ""},
      {"PCBOARD.SYS", 5, Fixture("PCBOARD.SYS"), ""},
      {"GTUSER.BBS", 6, Fixture("GTUSER.BBS"), ""},
      {"SFDOORS.DAT", 7, Fixture("SFDOORS.DAT"), ""},
      {"DOOR32.SYS", 8, Fixture("DOOR32.SYS"), ""},
      {"DOOR32.SYS read as DOOR.SYS", 2, Fixture("DOOR32.SYS"),
       "line 12 is missing (the file ends after line 11; a DOOR.SYS has 20 lines or more)"},
      {"DOOR.SYS read as DOOR32.SYS", 8, doorSys, "line 1 (comm type) is not 0, 1 or 2"},
      {"DOOR.SYS read as CHAIN.TXT", 4, doorSys, "line 11 (security level) is no number"},
      {"DOOR.SYS read as SFDOORS.DAT", 7, doorSys, "line 6 (port) is no number"},
      {"DOOR.SYS read as DORINFO1.DEF", 1, doorSys, "line 10 (graphics) is no number"},
      {"two lines", 2, "COM1:\r\n38400\r\n",
       "line 3 is missing (the file ends after line 2; a DOOR.SYS has 20 lines or more)"},
      {"empty", 8, "", "line 1 is missing (the file is empty; a DOOR32.SYS has 11 lines or more)"},
      {"a port line of no port", 2, Replaced(doorSys, {{1, "LOCAL"}}),
       "line 1 (port) is not COM and a digit (COM1:)"},
      {"minutes as words", 2, Replaced(doorSys, {{19, "sixty"}}),
       "line 19 (minutes left) is no number"},
      {"numbers with blanks and a sign", 2, Replaced(doorSys, {{15, " +30 "}, {19, " 45"}}), ""},
      {"GTUSER.BBS of five words", 6, "1 JOHN DOE 0 2400,N,8,1\r\n",
       "word 6 is missing (its first line has 5 words; a GTUSER.BBS has 8 words or more)"},
      {"GTUSER.BBS minutes", 6, "1 JOHN DOE 0 2400 ANSI 0 lots\r\n",
       "word 8 (minutes left) is no number"},
      {"PCBOARD.SYS cut short", 5, std::string(100, ' '),
       "it is 100 bytes long, shorter than its 128-byte record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(door::DropFileFault(c.type, c.data), c.fault);
  }
}

TEST(DropFileCodec, LongFileIsKeptWhole) {
  std::string data;
  for (int n = 1; n <= 600; ++n) data += "LINE " + std::to_string(n) + "\r\n";
  Codec h;
  h.Prepare("DOOR.SYS", data, 2);
  ASSERT_EQ(h.Read(), -1);
  // 601, not 600: what follows the last CR LF is kept as an empty line, which is how the
  // write-back knows that the file ended with one.
  EXPECT_EQ(h.file.Lines.size(), 601u);
  h.info.MinutesLeft = 7;
  h.End();
  EXPECT_EQ(h.written, Replaced(data, {{19, "7"}}));
}

std::string Pcb128() { return Fixture("PCBOARD.SYS"); }

TEST(DropFileCodec, PcboardRecordIsWrittenBackInPlace) {
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"128 bytes", Pcb128()},
      {"140 bytes: the tail comes back unchanged", Fixture("PCBOARD140.SYS")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Codec h;
    h.Prepare("PCBOARD.SYS", c.file, 5);
    ASSERT_EQ(h.Read(), -1);
    const auto& l = h.file.Lines;
    // The fixed record is cut into 33 fields and whatever follows its 128 bytes is kept whole as
    // the 34th. For a file of exactly 128 bytes that last one is empty, as substr(128) then starts
    // at the end.
    ASSERT_EQ(l.size(), 34u);
    EXPECT_EQ(l[33], c.file.substr(128));
    EXPECT_EQ(l[11], "7");  // integer fields as decimal text
    EXPECT_EQ(l[14], "660");
    EXPECT_EQ(l[12], "JOHN DOE       ");
    h.info.MinutesLeft = 300;  // 0x012C
    h.End();
    std::string want = c.file;
    // The low byte comes first: 300 is 1 x 256 + 44, so 0x2C goes to offset 109 and 0x01 to offset
    // 110.
    want[109] = 0x2C;
    want[110] = 0x01;
    EXPECT_EQ(h.written, want);
  }
}

TEST(DropFileCodec, PcboardNulPaddingReadsAsBlanksButIsWrittenBackAsIs) {
  std::string file = Pcb128();
  // The name field has 25 bytes from offset 84. JOHN DOE takes the first 8, and the 17 after it
  // become NUL, which must read as the blanks they replace.
  for (int k = 84 + 8; k < 84 + 25; ++k) file[k] = '\0';
  file[11] = '\0';   // graphics flag
  file[125] = '\0';  // port
  file[111] = '\0';  // node 0 is a byte, not padding
  Codec h;
  h.Prepare("PCBOARD.SYS", file, 5);
  ASSERT_EQ(h.Read(), -1);
  EXPECT_EQ(h.info.UserName, "JOHN DOE                 ");
  // A NUL port reads as no port, and the NUL graphics flag still counts as ANSI.
  EXPECT_EQ(h.info.ComPort, 0);
  EXPECT_EQ(h.info.GraphicsMode, 1);
  EXPECT_EQ(h.info.NodeNumber, 0);
  h.End();
  // Reading NUL as a blank must not leak into the file: the bytes written back are still NUL.
  EXPECT_EQ(h.written, file);
}

TEST(DropFileCodec, PcboardPlainGraphicsFlags) {
  // Both flags mean plain text. The other tests on this record leave the flag as it is in the
  // fixture, or NUL, and get 1.
  for (char flag : {'N', '7'}) {
    SCOPED_TRACE(flag);
    std::string file = Pcb128();
    file[11] = flag;
    Codec h;
    h.Prepare("PCBOARD.SYS", file, 5);
    ASSERT_EQ(h.Read(), -1);
    EXPECT_EQ(h.info.GraphicsMode, 0);
  }
}

TEST(DropFileCodec, GtuserWritesBackOnlyTheChangedWords) {
  Codec h;
  h.Prepare("GTUSER.BBS", Fixture("GTUSER.BBS"), 6, 1, 2);
  ASSERT_EQ(h.Read(), -1);
  h.info.MinutesLeft = 12;
  h.info.GraphicsMode = 0;
  h.End();
  // Word 6 goes from ANSI to ASCII and word 8 to 12. The two double blanks stay, although the
  // words around them were split on any run of blanks.
  EXPECT_EQ(h.written, "7  JOHN DOE 555-1212 2400,N,8,1  ASCII 24 12 50 Y\r\n");
}

TEST(DropFileCodec, GtuserBaudRate) {
  struct Case {
    const char* line;
    const char* baud;
  };
  // The speed is the part of the fifth word before the first comma. Where the sixth word says
  // local, in small letters too, LOCAL takes the place of the speed.
  const Case cases[] = {
      {"1 A B C 2400,N,8,1 ANSI 0 45", "2400"},
      {"1 A B C 2400 ANSI 0 45", "2400"},
      {"1 A B C 2400,N,8,1 local 0 45", "LOCAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Codec h;
    h.Prepare("GTUSER.BBS", std::string(c.line) + "\r\n", 6, 1, 1);
    ASSERT_EQ(h.Read(), -1);
    EXPECT_EQ(h.info.BaudRate, c.baud);
  }
}

// Files that cannot be used end the start-up with a message and a refusal status.
TEST(DropFile, Refusals) {
  struct Case {
    // diskName includes the folder, as the file is written relative to the temporary folder;
    // messages must match as a whole list, so one line too many fails too.
    const char* name;
    int type, node, port;
    const char* diskName;  // nullptr: no file on disk
    std::string data;
    std::vector<std::string> messages;
  };
  // Node 12 goes into the DORINFO file name as DORINFO12.DEF. The GTUSER.BBS case has three words
  // and would fail the content check as well, but the missing port is told first, and by itself.
  const Case cases[] = {
      {"missing file, with its full name", 2, 1, 0, nullptr, "", {"drop/DOOR.SYS not found..."}},
      {"DORINFO name from the node", 1, 12, 0, nullptr, "", {"drop/DORINFO12.DEF not found..."}},
      {"GTUSER.BBS without a port",
       6,
       1,
       0,
       "drop/GTUSER.BBS",
       "1 A B\r\n",
       {"Using the GTUSER.BBS door file you must declare what port you are using.",
        "Example:  TALVO TALVO.CFG -P(port number)"}},
      {"a file of another kind, named with its kind and line",
       2,
       1,
       0,
       "drop/DOOR.SYS",
       "2\r\n5\r\n38400\r\n",
       {"drop/DOOR.SYS cannot be read as DOOR.SYS (drop-file type 2): line 4 is missing (the "
        "file ends after line 3; a DOOR.SYS has 20 lines or more)..."}},
      {"short PCBOARD.SYS",
       5,
       1,
       0,
       "drop/PCBOARD.SYS",
       std::string(127, ' '),
       {"drop/PCBOARD.SYS cannot be read as PCBOARD.SYS (drop-file type 5): it is 127 bytes "
        "long, shorter than its 128-byte record..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropHarness h;
    // The folder is there in each case, so the missing-file cases fail for the file alone.
    std::filesystem::create_directory(h.dir.File("drop"));
    if (c.diskName) h.dir.Write(c.diskName, c.data);
    // The path is put straight before the file name, so it carries its own slash.
    h.door->info.DropFilePath = "drop/";
    h.door->info.DropFileType = static_cast<int16_t>(c.type);
    h.door->info.NodeNumber = static_cast<int16_t>(c.node);
    h.door->info.ComPort = static_cast<int16_t>(c.port);
    EXPECT_EQ(h.Read(), door::kExitStartupRefused);
    EXPECT_EQ(h.system.startupMessages, c.messages);
  }
}

TEST(DropFile, NameIsFoundWhateverItsCaseAndWrittenBackThere) {
  DropHarness h;
  std::string original = Fixture("DOOR.SYS");
  h.Prepare("door.sys", original, 2);
  ASSERT_EQ(h.Read(), -1);
  EXPECT_EQ(h.door->info.UserName, "JOHN DOE");
  h.door->info.MinutesLeft = 5;
  h.End();
  // The write-back must go to the file that was read, in its own letter case; a second file beside
  // it would leave the BBS reading the old one. Five minutes are also 5 x 60 = 300 seconds.
  EXPECT_FALSE(h.dir.Has("DOOR.SYS"));
  EXPECT_EQ(h.dir.Read("door.sys"), Replaced(original, {{18, "300"}, {19, "5"}}));
}

TEST(DropFile, PcboardIsPatchedOnDisk) {
  DropHarness h;
  std::string original = Fixture("PCBOARD140.SYS");
  h.Prepare("PCBOARD.SYS", original, 5);
  ASSERT_EQ(h.Read(), -1);
  h.door->info.MinutesLeft = 300;
  h.End();
  // 300 minutes as two bytes, low byte first; the 12 bytes after the record must reach the disk
  // again too.
  original[109] = 0x2C;
  original[110] = 0x01;
  EXPECT_EQ(h.dir.Read("PCBOARD.SYS"), original);
}

TEST(DropFile, DoorEndRunsOnceAndClosesThePort) {
  DropHarness h;
  h.Prepare("DOOR.SYS", Fixture("DOOR.SYS"), 2);
  ASSERT_EQ(h.Read(), -1);
  h.End();
  EXPECT_TRUE(h.line().closed);
  // Deleted during the session, the file is created again; a second DoorEnd does nothing.
  std::filesystem::remove(h.dir.File("DOOR.SYS"));
  // Set back so that a second closing of the port would be seen.
  h.line().closed = false;
  h.door->DoorEnd();
  EXPECT_FALSE(h.dir.Has("DOOR.SYS"));
  EXPECT_FALSE(h.line().closed);
}

TEST(DropFile, DoorEndRecreatesADeletedFile) {
  DropHarness h;
  std::string original = Fixture("DORINFO1.DEF");
  h.Prepare("DORINFO1.DEF", original, 1);
  ASSERT_EQ(h.Read(), -1);
  std::filesystem::remove(h.dir.File("DORINFO1.DEF"));
  h.End();
  // Nothing in the session changed, yet the file is written, since the one it was read from is
  // gone.
  EXPECT_EQ(h.dir.Read("DORINFO1.DEF"), original);
}

TEST(DropFile, DoorEndWithoutPortOrDropFile) {
  DropHarness h;
  // Type 0 is a session without a drop file and port 0 one without a line, so DoorEnd has no file
  // to write and nothing to close.
  h.door->info.DropFileType = 0;
  h.door->info.ComPort = 0;
  h.End();
  EXPECT_FALSE(h.line().closed);
  EXPECT_TRUE(std::filesystem::is_empty(h.dir.path()));
}

TEST(DropFile, WriteBackFailureIsANoticeNotACrash) {
  DropHarness h;
  std::string original = Fixture("DOOR.SYS");
  h.Prepare("DOOR.SYS", original, 2);
  ASSERT_EQ(h.Read(), -1);
  // Switched on after the read, so that the write-back is what fails.
  h.files.failAll = true;
  h.door->info.MinutesLeft = 1;
  EXPECT_EQ(h.Ends([&] { h.End(); }), -1);
  ASSERT_EQ(h.console().notices.size(), 1u);
  EXPECT_NE(h.console().notices[0].find("DOOR.SYS"), std::string::npos);
  // The port is closed although the write failed before it; otherwise a full or locked disk would
  // leave the caller's line open.
  EXPECT_TRUE(h.line().closed);
  EXPECT_EQ(h.dir.Read("DOOR.SYS"), original);
}

// A drop folder that takes no temporary file: the changed file is written in place.
TEST(DropFile, WriteBackInPlaceWhereTheFolderTakesNoTemporary) {
  DropHarness h;
  const std::string original = Fixture("DOOR.SYS");
  h.Prepare("DOOR.SYS", original, 2);
  ASSERT_EQ(h.Read(), -1);
  // Set after the read. The usual way, through a temporary file, is then closed, and success shows
  // as the changed file with no notice.
  h.files.noTemporaries = true;
  h.door->info.MinutesLeft = static_cast<int16_t>(h.door->info.MinutesLeft - 1);
  h.End();
  EXPECT_TRUE(h.console().notices.empty());
  EXPECT_EQ(h.dir.Read("DOOR.SYS"), Replaced(original, {{18, "2640"}, {19, "44"}}));
}

TEST(DropFile, DoorEndResetsTheColour) {
  DropHarness h;
  h.StartSession(door::kAnsi, true);
  // No drop file, so that DoorEnd has just the colour and the port to deal with.
  h.door->info.DropFileType = 0;
  h.door->SetColor(12, 1);
  // Makes sure there is a colour to reset; if it were 7 already, the checks below would prove
  // nothing.
  ASSERT_NE(h.door->LocalAttr(), 7);
  // The escape sequence looked for below has to come from DoorEnd, not from SetColor.
  h.line().sent.clear();
  h.door->DoorEnd();
  EXPECT_EQ(h.door->Output().CallerColour(), (door::OutputEngine::Colour{7, 0}));
  EXPECT_NE(h.line().sent.find("\x1b["), std::string::npos);
  EXPECT_TRUE(h.line().closed);
  EXPECT_EQ(h.door->LocalAttr(), 7);
}

// The BBS reads the drop file once the door is gone, however it went: a kill in the middle of
// the write-back leaves it the file as it was or as written, whole, never cut short.
TEST(DropFile, AKillDuringTheWriteBackLeavesAWholeFile) {
  std::string original = fakes::MakeDoorSys();  // long enough that the write takes a while
  for (int n = 21; n <= 200000; ++n) original += "LINE " + std::to_string(n) + "\r\n";
  const std::string written =
      Replaced(original, {{18, "420"}, {19, "7"}});  // only what the session changed
  DropHarness h;
  h.Prepare("DOOR.SYS", original, 2);
  ASSERT_EQ(h.Read(), -1);
  h.door->info.MinutesLeft = 7;

  // How long one write-back takes, so the kills land before, during and after it.
  auto start = std::chrono::steady_clock::now();
  // The write-back runs in a child process because DoorEnd does its work once: the parent's door
  // stays un-ended and each later fork starts from the same state. _exit leaves without running
  // destructors or exit handlers, which belong to the parent.
  pid_t timed = fork();
  if (timed == 0) {
    h.End();
    _exit(0);
  }
  waitpid(timed, nullptr, 0);
  // Includes the fork and the child's exit, so it is somewhat longer than the write itself.
  const auto takes = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  ASSERT_TRUE(h.dir.Read("DOOR.SYS") == written);  // no diff of 200,000 lines on failure

  // A fixed seed, so the same random numbers are drawn each run; the delays still vary with the
  // time measured above.
  std::mt19937 rng(7);
  int cut = 0;  // kills that left the old file
  for (int round = 0; round < 30; ++round) {
    // The round before may have left the new file, so each one starts again from the old.
    h.dir.Write("DOOR.SYS", original);
    // Up to one and a half times the measured length: with 2000 us the kill comes 0 to 3000 us
    // after the fork, so some land after the file is finished.
    const auto delay = std::uniform_int_distribution<int64_t>(0, takes + takes / 2)(rng);
    pid_t child = fork();
    if (child == 0) {
      h.End();
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(child, SIGKILL);
    // Waits until the child is really gone before the file is read. A child that finished earlier
    // is still held for this call, so its process id cannot have passed to another process when
    // kill is sent.
    waitpid(child, nullptr, 0);
    const std::string now = h.dir.Read("DOOR.SYS");
    ASSERT_TRUE(now == original || now == written)
        << "round " << round << ": " << now.size() << " bytes after a kill at " << delay << " us";
    // Adds 1 when the old file was left. The count is printed but not checked, since where the
    // kills land depends on the machine.
    cut += now == original;
  }
  EXPECT_GT(takes, 0);
  std::printf("write-back %lld us; %d of 30 kills left the old file\n",
              static_cast<long long>(takes), cut);
}

}  // namespace
