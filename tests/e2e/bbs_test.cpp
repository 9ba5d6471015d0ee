// What callers and sysops see under a real BBS, on the real binaries: runs no caller can time
// or share, the drop file's handle as the player, the closing screens on a league board, and
// the door connecting back to a BBS's socket server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "door/ending.h"
#include "game/game.h"
#include "league/admin.h"
#include "national/config.h"
#include "national/keys.h"
#include "national/node.h"
#include "national/roster.h"
#include "platform/linux_basics.h"
#include "support/loopback.h"
#include "support/session_runner.h"
#include "support/sysop_run.h"

namespace {

using fakes::SessionRunner;
constexpr int kWait = 8000;

void CopyArt(SessionRunner& r) {
  for (const char* name : fakes::kShippedArt) r.WriteFile(name, fakes::ShippedArt(name));
}

struct Today {
  int year, month, day;
};
Today Now() {
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// A DOOR.SYS of the 52-line form, as ENiGMA½ and other BBSes of today write it: the real name
// on line 10, the handle on line 36.
std::string DoorSys52(std::string_view realName, std::string_view handle, int node) {
  std::vector<std::string> l(53);
  const char* fill[] = {"",      "COM1:", "57600", "8",        "",          "57600", "Y",
                        "Y",     "Y",     "Y",     "",         "Anywhere",  "123-456-7890",
                        "123-456-7890",   "NOPE",  "30",       "12",        "01/02/27",
                        "15360", "256",   "GR",    "25",       "N",         "1,2,3,4,5,6,7",
                        "1",     "01/01/99", "7",  "Z",        "0",         "0",
                        "0",     "999999", "01/01/90", "X:\\MAIN\\", "X:\\GEN\\", "The Sysop"};
  for (size_t i = 1; i < sizeof fill / sizeof *fill; ++i) l[i] = fill[i];
  l[4] = std::to_string(node);
  l[10] = realName;
  l[36] = handle;
  const char* rest[] = {"00:05", "Y", "Y", "Y", "7", "256", "07/07/90", "05:41", "05:41",
                        "9999",  "0", "0", "0", "None", "0", "0"};
  for (size_t i = 0; i < sizeof rest / sizeof *rest; ++i) l[37 + i] = rest[i];
  std::string out;
  for (size_t i = 1; i <= 52; ++i) out += l[i] + "\r\n";
  return out;
}

// From the title to the menu.
void ToTheMenu(SessionRunner& r) {
  ASSERT_TRUE(r.WaitFor("press any key...", kWait)) << r.screen().Dump();
  r.Type("x");
  ASSERT_TRUE(r.WaitFor("{Q} Quit!", kWait)) << r.screen().Dump();
}

// From the menu to the end of the program, the way a caller quits.
void Quit(SessionRunner& r) {
  r.Type("q");
  ASSERT_TRUE(r.WaitFor("the RESULTS are in!", kWait)) << r.screen().Dump();
  r.Type("x");
  ASSERT_TRUE(r.WaitFor("LAST MONTHS ASS KICKIN' DIRT MERCHANT!", kWait)) << r.screen().Dump();
  r.Type("\r");
  EXPECT_EQ(r.WaitExit(kWait), door::kExitOk) << r.errors();
}

// Plays up to n runs from the menu (no to the stranger); the cash shown after each run. Stops
// early when the session leaves the menu (a full pull's title, the judges).
std::vector<std::string> PlayRuns(SessionRunner& r, int n) {
  std::vector<std::string> cash;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (static_cast<int>(cash.size()) < n && std::chrono::steady_clock::now() < giveUp) {
    r.Pump(20);
    const auto& s = r.screen();
    if (s.Contains("Do you go for it?")) {
      r.Type("n");
      r.WaitGone("Do you go for it?");
    } else if (s.Contains("Do ya wanna still go for it?")) {
      r.Type("y");
      r.WaitGone("Do ya wanna still go for it?");
    } else if (s.Contains("<Paused>")) {
      cash.push_back(s.Text(7, 16, 21));
      r.Type("x");
      r.WaitGone("<Paused>");
    } else if (s.Contains("{Q} Quit!") && !s.Contains("Do ya")) {
      r.Type("1");
      r.WaitFor("Do ya wanna still go for it?", 2000);
    } else if (!r.Running() || s.Contains("Hit [ENTER]") || s.Contains("RESULTS")) {
      break;
    }
  }
  return cash;
}

// Two nodes whose callers press at the very same moment of the day (the time of day stands
// still for both) still get runs of their own: each run is seeded from the system's entropy.
TEST(Runs, TwoNodesInTheSameSecondGetRunsOfTheirOwn) {
  REQUIRE_TOOL(fakes::FakeTimeLibrary(), "libfaketime (package faketime)");
  const Today t = Now();
  char frozen[64];
  std::snprintf(frozen, sizeof frozen, "FAKETIME=%04d-%02d-%02d 12:00:00", t.year, t.month,
                t.day);
  std::vector<std::unique_ptr<SessionRunner>> nodes;
  for (int node = 1; node <= 2; ++node) {
    auto r = std::make_unique<SessionRunner>();
    CopyArt(*r);
    fakes::DoorSysCaller caller;
    caller.node = node;
    r->WriteFile("DOOR.SYS", fakes::MakeDoorSys(caller));
    r->SetEnvironment({"LD_PRELOAD=" + fakes::FakeTimeLibrary(), frozen,
                       "FAKETIME_DONT_FAKE_MONOTONIC=1", "ASAN_OPTIONS=verify_asan_link_order=0"});
    r->Start();
    nodes.push_back(std::move(r));
  }
  for (auto& r : nodes) ToTheMenu(*r);
  const std::vector<std::string> first = PlayRuns(*nodes[0], 3);
  const std::vector<std::string> second = PlayRuns(*nodes[1], 3);
  ASSERT_FALSE(first.empty()) << nodes[0]->screen().Dump();
  ASSERT_FALSE(second.empty()) << nodes[1]->screen().Dump();
  EXPECT_NE(first, second) << "the same runs on both nodes, from " << first[0];
  for (auto& r : nodes) r->Signal(SIGHUP), r->WaitExit(kWait);
}

// PlayerName=handle: a BBS that fills DOOR.SYS line 10 with real names it does not keep unique
// gives two accounts of one real name two players. By default line 10 is the player, as it
// always was: the second account is sent back as the same caller. talvo-sysop check says
// which field each node's last session took.
TEST(PlayerName, TheHandleOfA52LineDoorSysIsThePlayer) {
  for (bool handle : {false, true}) {
    SCOPED_TRACE(handle ? "PlayerName=handle" : "the default");
    fakes::TempDir shared;
    for (const char* name : fakes::kShippedArt) shared.Write(name, fakes::ShippedArt(name));
    std::vector<std::unique_ptr<SessionRunner>> nodes;
    const char* handles[] = {"jdoe", "impostor"};
    for (int node = 1; node <= 2; ++node) {
      auto r = std::make_unique<SessionRunner>();
      CopyArt(*r);
      r->WriteFile("DOOR.SYS", DoorSys52("John Doe", handles[node - 1], node));
      r->WriteFile("TALVO.CFG",
                   fakes::MakeConfig("HZB Nationals BBS", "The Sysop",
                                     handle ? std::vector<std::string>{"PlayerName=handle"}
                                            : std::vector<std::string>{}));
      r->Start({"TALVO.CFG", "STDIO", "--data", shared.path()});
      nodes.push_back(std::move(r));
      if (node == 1) ToTheMenu(*nodes[0]);
    }
    SessionRunner& second = *nodes[1];
    if (handle) {
      ToTheMenu(second);
      Quit(second);
    } else {
      EXPECT_TRUE(second.WaitFor("already on the track on another node", kWait))
          << second.screen().Dump();
      EXPECT_EQ(second.WaitExit(kWait), door::kExitOk);
    }
    Quit(*nodes[0]);
    const std::string players = shared.Read("PLAYERS.DAT");
    EXPECT_EQ(players.size(), handle ? 2u * 94 : 94u);
    EXPECT_EQ(players.find("John Doe") != std::string::npos, !handle);
    EXPECT_EQ(players.find("jdoe") != std::string::npos, handle);
    EXPECT_EQ(players.find("impostor") != std::string::npos, handle);

    const fakes::SysopResult check = fakes::RunSysop(shared.path(), {"check"});
    const std::string field =
        handle ? "DOOR.SYS line 36, the handle" : "DOOR.SYS line 10, the real name";
    for (int node = 1; node <= 2; ++node) {
      EXPECT_NE(check.out.find("node " + std::to_string(node) +
                               ": the player's name came from " + field + " (last session "),
                std::string::npos)
          << check.out;
    }
  }
}

// The framed boxes on a caller's screen: corners joined by a left side, top-left to bottom-
// right, whatever stands in the top and bottom edges (titles, footers).
struct Box {
  int top, left, bottom, right;
};
std::vector<Box> Boxes(const fakes::VtermScreen& s) {
  std::vector<Box> found;
  for (int r = 1; r <= s.rows(); ++r) {
    for (int c = 1; c <= s.cols(); ++c) {
      if (s.Text(r, c, 1) != "┌") continue;
      int right = 0;
      for (int k = c + 1; k <= s.cols() && right == 0; ++k)
        if (s.Text(r, k, 1) == "┐") right = k;
      int bottom = 0;
      for (int k = r + 1; k <= s.rows() && bottom == 0; ++k) {
        const std::string side = s.Text(k, c, 1);
        if (side == "└") bottom = k;
        else if (side != "│") break;
      }
      if (right > 0 && bottom > 0 && s.Text(bottom, right, 1) == "┘")
        found.push_back({r, c, bottom, right});
    }
  }
  return found;
}
bool Overlap(const Box& a, const Box& b) {
  return a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;
}

// A board in a national league: every closing screen through the caller's terminal, no cell
// drawn by two boxes; the champion's box where it stands on a board outside a league.
TEST(Closing, ALeagueBoardsBoxesNeverOverlap) {
  SessionRunner r;
  CopyArt(r);
  const Today t = Now();
  char month[32];
  std::snprintf(month, sizeof month, "%02d-01-%04d\r\n", t.month, t.year);
  r.WriteFile("NUMONTH.DAT", month);
  std::string players;
  for (int i = 0; i < 12; ++i)  // a results box down to row 17, past the champion's
    players += league::EncodePlayer(
        fakes::NewPlayer("PULLER " + std::to_string(i), 1000.0 * (i + 1), t.month, t.day, t.year));
  r.WriteFile("PLAYERS.DAT", players);
  platform::RealFiles files(r.dir().path());
  national::PublicKey key;
  ASSERT_EQ(national::MakeKeyPair(files, &key), "");
  r.WriteFile("NATIONAL.CFG", "League=3\nBoard=1\nCoordinator=1\nInbound=" + r.dir().File("in") +
                                  "\nOutbound=" + r.dir().File("out") + "\nGraceDays=2\n");
  national::Roster roster;
  roster.boards.push_back({1, "HZB Nationals BBS", {1, 2, 3, 0}, "Ames", key});
  r.WriteFile("NATROST.TXT", national::FormatRoster(roster));
  {
    auto config = national::LoadConfig(files).config;
    ASSERT_TRUE(config);
    national::Board b{files, *config, nullptr, static_cast<int64_t>(time(nullptr))};
    std::optional<league::Standings> own = league::CurrentStandings(files);
    ASSERT_TRUE(own);
    own->board = "HZB Nationals BBS";
    national::Run(b, own);
  }

  r.Start();
  ToTheMenu(r);
  r.Type("q");
  struct Screen {
    const char* shows;
    const char* key;
    size_t boxes;
  };
  const Screen kScreens[] = {
      {"the RESULTS are in!", "x", 1},
      {"NATIONAL TOP 10 TRACTOR PULLERS", "\r", 1},
      {"LAST MONTHS ASS KICKIN' DIRT MERCHANT!", "\r", 1},
      {"Thanks for playing HZB NATIONALS!!!", "", 2},
  };
  for (const Screen& s : kScreens) {
    SCOPED_TRACE(s.shows);
    ASSERT_TRUE(r.WaitFor(s.shows, kWait)) << r.screen().Dump();
    r.Pump(300);  // the screen drawn whole
    const std::vector<Box> boxes = Boxes(r.screen());
    EXPECT_EQ(boxes.size(), s.boxes) << r.screen().Dump();
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(Overlap(boxes[i], boxes[j])) << r.screen().Dump();
    if (std::string_view(s.shows).starts_with("LAST MONTHS") && boxes.size() == 1) {
      EXPECT_EQ(boxes[0].top, 11);
      EXPECT_EQ(boxes[0].left, 10);
      EXPECT_EQ(boxes[0].bottom, 15);
      EXPECT_EQ(boxes[0].right, 70);
    }
    r.Type(s.key);
  }
  EXPECT_EQ(r.WaitExit(kWait), door::kExitOk);
}

// The caller's end of a connection the door makes: a listening socket in the test, as a BBS's
// socket server is, read through the caller's terminal.
class SocketServer {
 public:
  SocketServer() { listener_ = fakes::ListenOnLoopback(port_); }
  ~SocketServer() {
    for (int fd : {listener_, conn_})
      if (fd >= 0) close(fd);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool Accept(int ms) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    conn_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
  }
  // Reads what came until the screen shows the text; answers the terminal's reports.
  bool WaitFor(std::string_view text, int ms = kWait) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!screen_.Contains(text) && std::chrono::steady_clock::now() < end) {
      pollfd p{conn_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[8192];
      const ssize_t n = read(conn_, buf, sizeof buf);
      if (n <= 0) break;
      raw_.append(buf, static_cast<size_t>(n));
      screen_.Feed(std::string_view(buf, static_cast<size_t>(n)));
      Type(screen_.TakeReplies());
    }
    return screen_.Contains(text);
  }
  void Type(std::string_view keys) {
    if (!keys.empty()) send(conn_, keys.data(), keys.size(), MSG_NOSIGNAL);
  }
  void HangUp() {
    close(conn_);
    conn_ = -1;
  }
  void Close() {
    close(listener_);
    listener_ = -1;
  }
  const std::string& raw() const { return raw_; }
  fakes::VtermScreen& screen() { return screen_; }

 private:
  int listener_ = -1, conn_ = -1, port_ = 0;
  std::string raw_;
  fakes::VtermScreen screen_;
};

// --connect: the door dials the BBS's socket server and plays the caller there, raw; a hang-up
// there is a lost carrier; a server that is not there refuses the start with status 1.
TEST(Connect, PlaysOnTheBbsSocketServer) {
  // DOOR32.SYS as such a BBS writes it: a socket (comm type 2) it has no handle for (-1).
  const std::string door32 =
      "2\r\n-1\r\n115200\r\nA BBS\r\n7\r\nJohn Doe\r\njdoe\r\n30\r\n60\r\n1\r\n1\r\n";
  // The BBS's side: its socket server, and the door started to connect to it.
  auto start = [&](SocketServer& bbs, SessionRunner& r) {
    CopyArt(r);
    r.WriteFile("DOOR32.SYS", door32);
    r.Start({"-D", "DOOR32.SYS", "--connect", bbs.Address(), "TALVO.CFG"});
    ASSERT_TRUE(bbs.Accept(kWait)) << r.errors();
    ASSERT_TRUE(bbs.WaitFor("press any key...")) << bbs.screen().Dump();
  };
  {
    SCOPED_TRACE("a session, quit");
    SocketServer bbs;
    SessionRunner r;
    start(bbs, r);
    bbs.Type("x");
    ASSERT_TRUE(bbs.WaitFor("{Q} Quit!")) << bbs.screen().Dump();
    bbs.Type("q");
    ASSERT_TRUE(bbs.WaitFor("the RESULTS are in!"));
    bbs.Type("x");
    ASSERT_TRUE(bbs.WaitFor("LAST MONTHS"));
    bbs.Type("\r");
    ASSERT_TRUE(bbs.WaitFor("Now returning you to : HZB Nationals BBS"));
    EXPECT_EQ(r.WaitExit(kWait), door::kExitOk) << r.errors();
    EXPECT_EQ(bbs.raw().find('\xff'), std::string::npos) << "telnet bytes on a raw line";
    EXPECT_NE(r.ReadFile("PLAYERS.DAT").find("jdoe"), std::string::npos);
    EXPECT_EQ(r.output(), "");  // nothing for the caller went to standard output
  }
  {
    SCOPED_TRACE("a hang-up");
    SocketServer bbs;
    SessionRunner r;
    start(bbs, r);
    bbs.HangUp();
    EXPECT_EQ(r.WaitExit(kWait), door::kExitCarrierLost);
  }
  {
    SCOPED_TRACE("nobody listening");
    SocketServer bbs;
    const std::string address = bbs.Address();
    bbs.Close();
    SessionRunner r;
    r.WriteFile("DOOR32.SYS", door32);
    r.Start({"-D", "DOOR32.SYS", "--connect", address, "TALVO.CFG"});
    EXPECT_EQ(r.WaitExit(kWait), door::kExitStartupRefused);
    EXPECT_NE(r.errors().find("--connect " + address + ": no connection (Connection refused)"),
              std::string::npos)
        << r.errors();
    EXPECT_FALSE(r.HasFile("PLAYERS.DAT"));
  }
}

}  // namespace
