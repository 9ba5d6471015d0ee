// The sysop's guide's recipe for ENiGMA½, followed as written, on the real binary. ENiGMA½
// itself (a Node.js BBS) is not on this machine; this test plays its part as its
// documentation and its door module describe it: a node folder with the drop file it writes
// (a lowercase door32.sys, comm type 0 for stdio, 2 with handle -1 for its socket server), the
// door spawned on a pty of the caller's size in the recipe's working folder with the recipe's
// arguments filled in ({dropFilePath}, {node}, {srvPort}), the door's bytes taken in the
// recipe's encoding, a socket server on 127.0.0.1 for io: socket, SIGHUP to the door when the
// caller hangs up, and the screen cleared the moment the door exits. The caller's terminal is
// a UTF-8 one, read through libvterm.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "door/ending.h"
#include "support/fakes.h"
#include "support/loopback.h"
#include "support/session_runner.h"
#include "support/vterm_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWait = 8000;

// The recipe's abracadabra block, as the guide gives it.
struct Recipe {
  std::string io = "stdio";        // io:
  std::string encoding = "cp437";  // encoding:
  std::vector<std::string> args;   // args:, before the variables are filled in
};
Recipe StdioRecipe() {
  return {"stdio", "cp437", {"-D", "{dropFilePath}", "-N", "{node}", "STDIO", "TALVO.CFG"}};
}
Recipe SocketRecipe() {
  return {"socket",
          "cp437",
          {"-D", "{dropFilePath}", "-N", "{node}", "--connect", "127.0.0.1:{srvPort}",
           "TALVO.CFG"}};
}

// ENiGMA½'s DOOR32.SYS: comm type and handle by the door's io, its board name, the user's id,
// real name and username, a legacy security level, 546 minutes, ANSI, the node.
std::string EnigmaDoor32(const Recipe& r, std::string_view realName, std::string_view user,
                         int node) {
  const bool socket = r.io == "socket";
  return std::string(socket ? "2" : "0") + "\r\n" + (socket ? "-1" : "0") +
         "\r\n115200\r\nENiGMA BBS\r\n7\r\n" + std::string(realName) + "\r\n" + std::string(user) +
         "\r\n30\r\n546\r\n1\r\n" + std::to_string(node) + "\r\n";
}

std::string Fill(std::string arg, std::string_view var, std::string_view value) {
  for (size_t at; (at = arg.find(var)) != std::string::npos;) arg.replace(at, var.size(), value);
  return arg;
}

std::string SampleConfig() {
  std::ifstream f(std::string(TALVO_SOURCE_DIR) + "/docs/TALVO.CFG", std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The board: its drop folder and the door folder the recipe names as cwd, set up as the guide
// says (the shipped files copied into the door folder).
class Enigma {
 public:
  explicit Enigma(const Recipe& recipe, std::string_view settings = "")
      : recipe_(recipe), screen_(recipe.encoding == "cp437") {
    std::filesystem::create_directories(root_.File("doors/talvo"));
    std::filesystem::create_directories(root_.File("drop/node1"));
    for (const char* name : fakes::kShippedArt)
      root_.Write(std::string("doors/talvo/") + name, fakes::ShippedArt(name));
    root_.Write("doors/talvo/TALVO.CFG", SampleConfig() + std::string(settings));
  }
  ~Enigma() {
    for (int fd : {master_, listener_, conn_})
      if (fd >= 0) close(fd);
    if (pid_ > 0 && status_ == -1) fakes::EndOwnedChild(pid_);
  }
  std::string DoorFile(std::string_view name) const {
    return root_.Read("doors/talvo/" + std::string(name));
  }

  // The caller picks the door: the drop file written, the door spawned.
  void RunDoor(std::string_view realName = "John Doe", std::string_view user = "jdoe") {
    const std::string dropFile = root_.File("drop/node1/door32.sys");
    root_.Write("drop/node1/door32.sys", EnigmaDoor32(recipe_, realName, user, 1));
    std::string srvPort = "-1";
    if (recipe_.io == "socket") {
      int port = 0;
      listener_ = fakes::ListenOnLoopback(port);
      ASSERT_GE(listener_, 0);
      srvPort = std::to_string(port);
    }
    std::vector<std::string> args{TALVO_BINARY};
    for (const std::string& a : recipe_.args)
      args.push_back(Fill(Fill(Fill(a, "{dropFilePath}", dropFile), "{node}", "1"), "{srvPort}",
                          srvPort));
    winsize size{25, 80, 0, 0};
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &size), 0);
    const std::string cwd = root_.File("doors/talvo");
    std::vector<std::string> env = fakes::WithFastClock({});  // the game's pauses pass quickly
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      for (auto& v : env) putenv(v.data());
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd : {0, 1, 2}) dup2(slave, fd);
      close(slave);
      close(master_);
      fakes::BecomeOwnedChild(parent, false);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(slave);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }

  // The caller's keys go to the door: on its pty, or on the connection to the socket server.
  void Type(std::string_view keys) {
    const int fd = recipe_.io == "socket" ? conn_ : master_;
    if (fd >= 0 && !keys.empty()) {
      ASSERT_GT(write(fd, keys.data(), keys.size()), 0);
    }
  }
  // Moves the door's bytes to the caller (the pty's are the caller's only in stdio) for up to
  // ms, until the caller sees text; false when he never does.
  bool WaitFor(std::string_view text, int ms = kWait) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!screen_.Contains(text) && Clock::now() < end && Pump(20)) {
    }
    return screen_.Contains(text);
  }
  // The caller hangs up: ENiGMA½ kills the door's process (node-pty's kill, SIGHUP).
  void HangUp() { kill(pid_, SIGHUP); }
  // Waits for the door to exit, passing its bytes on meanwhile; then, as ENiGMA½ does, resets
  // and clears the caller's screen. The caller's screen as the door left it is kept.
  int WaitExit(int ms = kWait) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (status_ == -1 && Clock::now() < end) {
      Pump(10);
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        Pump(0);
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
    }
    if (status_ != -1) {
      atExit_ = screen_.Dump();
      screen_.Feed("\x1b[0m\x1b[25;80H\x1b[r\x1b[25;0H\r\n\r\n\x1b[2J\x1b[1;1H");
    }
    return status_;
  }
  fakes::VtermScreen& screen() { return screen_; }
  const std::string& atExit() const { return atExit_; }
  const std::string& fromDoor() const { return fromDoor_; }

 private:
  // One look at the door's outputs; false once the door is gone and nothing is left.
  bool Pump(int ms) {
    if (recipe_.io == "socket" && conn_ < 0 && listener_ >= 0) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) conn_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    pollfd p[2] = {{master_, POLLIN, 0}, {conn_, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return status_ == -1;
    char buf[8192];
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) continue;
      any = true;
      // In socket mode the pty's output goes nowhere: only the connection reaches the caller.
      if ((i == 0) != (recipe_.io == "socket")) {
        fromDoor_.append(buf, static_cast<size_t>(n));
        screen_.Feed(std::string_view(buf, static_cast<size_t>(n)));
        Type(screen_.TakeReplies());
      }
    }
    return any || status_ == -1;
  }

  Recipe recipe_;
  fakes::TempDir root_;
  fakes::VtermScreen screen_;
  int master_ = -1, listener_ = -1, conn_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string fromDoor_, atExit_;
};

void PlayAndQuit(Enigma& bbs) {
  ASSERT_TRUE(bbs.WaitFor("press any key...")) << bbs.screen().Dump();
  bbs.Type("x");
  ASSERT_TRUE(bbs.WaitFor("{Q} Quit!")) << bbs.screen().Dump();
  bbs.Type("q");
  ASSERT_TRUE(bbs.WaitFor("the RESULTS are in!")) << bbs.screen().Dump();
  bbs.Type("x");
  ASSERT_TRUE(bbs.WaitFor("LAST MONTHS ASS KICKIN' DIRT MERCHANT!")) << bbs.screen().Dump();
  bbs.Type("\r");
  ASSERT_TRUE(bbs.WaitFor("Now returning you to : HZB Nationals BBS")) << bbs.screen().Dump();
  EXPECT_EQ(bbs.WaitExit(), door::kExitOk);
}

// Both of the recipe's modes: a whole session, the player by his unique username (DOOR32.SYS
// line 7), the art's CP437 drawn right on a UTF-8 caller's terminal through ENiGMA½'s cp437
// encoding, and no telnet bytes on the caller's screen.
TEST(EnigmaRecipe, StdioAndSocketModesPlayAWholeSession) {
  for (const Recipe& recipe : {StdioRecipe(), SocketRecipe()}) {
    SCOPED_TRACE(recipe.io);
    Enigma bbs(recipe);
    bbs.RunDoor();
    ASSERT_TRUE(bbs.WaitFor("press any key...")) << bbs.screen().Dump();
    EXPECT_EQ(bbs.screen().Text(1, 1, 3), "▄▄▄");
    PlayAndQuit(bbs);
    EXPECT_NE(bbs.DoorFile("PLAYERS.DAT").find("jdoe"), std::string::npos);
    EXPECT_EQ(bbs.DoorFile("PLAYERS.DAT").find("John Doe"), std::string::npos);
    EXPECT_EQ(bbs.fromDoor().find('\xff'), std::string::npos) << "telnet requests for the caller";
    EXPECT_NE(bbs.DoorFile("TALVO.LOG").find("name-field=\"DOOR32.SYS line 7, the handle\""),
              std::string::npos);
  }
}

// Charset=auto under either encoding ENiGMA½ may be set to, and Charset=UTF-8 with
// encoding: utf8: the caller sees the game's block characters, never their bytes misread.
TEST(EnigmaRecipe, TheOutputEncodingAndTheCharset) {
  struct Case {
    const char* encoding;
    const char* settings;
  };
  const Case kCases[] = {
      {"cp437", ""},
      {"utf8", ""},
      {"utf8", "Charset=UTF-8\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + c.settings);
    Recipe recipe = StdioRecipe();
    recipe.encoding = c.encoding;
    Enigma bbs(recipe, c.settings);
    bbs.RunDoor();
    ASSERT_TRUE(bbs.WaitFor("press any key...")) << bbs.screen().Dump();
    EXPECT_EQ(bbs.screen().Text(1, 1, 3), "▄▄▄") << bbs.screen().Dump();
    bbs.HangUp();
    EXPECT_EQ(bbs.WaitExit(), door::kExitCarrierLost);
  }
}

// ENiGMA½ clears the caller's screen the moment a door exits: the door's last words stay
// three seconds first. A hang-up (ENiGMA½'s SIGHUP) ends the door at once.
TEST(EnigmaRecipe, LastWordsStayUntilTheDoorExitsAndHangUpsEndAtOnce) {
  {
    SCOPED_TRACE("silence");
    Enigma bbs(StdioRecipe(), "InactivitySeconds=2\r\n");
    bbs.RunDoor();
    ASSERT_TRUE(bbs.WaitFor("press any key...")) << bbs.screen().Dump();
    ASSERT_TRUE(bbs.WaitFor("No key for 2 seconds: back to the BBS.", kWait));
    EXPECT_EQ(bbs.WaitExit(), door::kExitInactivity);
    // Still on the screen when the door exits (how long they stay is the fake clock's to tell,
    // in last_words_test).
    EXPECT_NE(bbs.atExit().find("No key for 2 seconds: back to the BBS."), std::string::npos);
    EXPECT_NE(bbs.fromDoor().find("No key for 2 seconds: back to the BBS.\r\n"),
              std::string::npos);
    EXPECT_FALSE(bbs.screen().Contains("No key for"));  // the BBS's clear came after
  }
  {
    SCOPED_TRACE("a hang-up");
    Enigma bbs(SocketRecipe());
    bbs.RunDoor();
    ASSERT_TRUE(bbs.WaitFor("press any key..."));
    // Ended by the hang-up, as its status says: a door that missed it would wait at the title
    // for the inactivity limit and end with that limit's status.
    bbs.HangUp();
    EXPECT_EQ(bbs.WaitExit(), door::kExitCarrierLost);
  }
}

}  // namespace
