// The door started the way each kind of BBS starts it, as the sysop's guide sets it up: a
// native door on a pty (the caller on standard input and output), a telnet socket handed over
// through DOOR32.SYS, and a serial line (a pty pair stands in for the port and the modem).
// What the caller sees is read through libvterm.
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
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "door/ending.h"
#include "support/fakes.h"
#include "support/session_runner.h"
#include "support/vterm_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWait = 8000;

// A door folder with the shipped art and a configuration whose first four lines are given.
void SetUpFolder(const fakes::TempDir& dir, const std::string& config) {
  for (const char* name : fakes::kShippedArt) dir.Write(name, fakes::ShippedArt(name));
  dir.Write("TALVO.CFG", config);
}

// The door as a child process, and the caller's end of its line.
class Launched {
 public:
  // inChild runs in the child before the exec (descriptors, session); the child's working
  // folder is dir.
  Launched(const fakes::TempDir& dir, std::vector<std::string> args, int callerFd, bool telnet,
           const std::function<void()>& inChild)
      : fd_(callerFd), telnet_(telnet) {
    std::vector<std::string> env = fakes::WithFastClock({});  // the game's pauses pass quickly
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      for (auto& v : env) putenv(v.data());
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      inChild();
      fakes::BecomeOwnedChild(parent, false);  // inChild made the session it needs
      std::vector<char*> argv{const_cast<char*>(TALVO_BINARY)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Launched() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && status_ == -1) fakes::EndOwnedChild(pid_);
  }

  void Type(std::string_view keys) {
    ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  bool WaitFor(std::string_view text, int ms = kWait) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (screen_.Contains(text)) return true;
      if (!Read(50)) break;
    }
    return screen_.Contains(text);
  }
  // The caller hangs up: the line's far end goes away.
  void HangUp() {
    close(fd_);
    fd_ = -1;
  }
  // Exit status, or -1 on time-out; reads the line meanwhile, so the door is never held.
  int WaitExit(int ms = kWait) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (status_ == -1 && Clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (fd_ < 0 || !Read(20)) usleep(20'000);
    }
    return status_;
  }
  fakes::VtermScreen& screen() { return screen_; }

 private:
  // Reads what came within ms; false when the line has closed.
  bool Read(int ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[8192];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    std::string bytes(buf, static_cast<size_t>(n));
    screen_.Feed(telnet_ ? Untelnet(bytes) : bytes);
    return true;
  }
  // The caller's telnet client: commands and option talk are not shown, IAC IAC is 255.
  std::string Untelnet(std::string_view in) {
    std::string out;
    for (unsigned char c : in) {
      switch (tn_) {
        case 0:
          if (c == 255)
            tn_ = 1;
          else
            out += static_cast<char>(c);
          break;
        case 1:
          if (c == 255)
            out += '\xff', tn_ = 0;
          else if (c == 250)
            tn_ = 3;  // SB: until IAC SE
          else if (c >= 251)
            tn_ = 2;  // WILL WONT DO DONT: one option byte
          else
            tn_ = 0;
          break;
        case 2:
          tn_ = 0;
          break;
        case 3:
          if (c == 255) tn_ = 4;
          break;
        case 4:
          tn_ = c == 240 ? 0 : 3;
          break;
      }
    }
    return out;
  }

  pid_t pid_ = -1;
  int fd_;
  bool telnet_;
  int tn_ = 0;
  int status_ = -1;
  fakes::VtermScreen screen_;
};

// Typed through the title to the menu.
void ToTheMenu(Launched& door) {
  ASSERT_TRUE(door.WaitFor("press any key...")) << door.screen().Dump();
  door.Type("x");
  ASSERT_TRUE(door.WaitFor("{Q} Quit!")) << door.screen().Dump();
}

// A Linux BBS (or telnetd) runs a native door on a pty: the caller on standard input, output
// and error, the pty the door's controlling terminal. The sysop's console must not land on
// the caller's screen.
TEST(Launcher, NativeDoorOnAPty) {
  fakes::TempDir dir;
  SetUpFolder(dir, "HZB Nationals BBS\r\nThe Sysop\r\n\r\n2\r\n");
  dir.Write("DOOR.SYS", fakes::MakeDoorSys());
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  Launched door(dir, {"TALVO.CFG", "STDIO"}, master, false, [&] {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd : {0, 1, 2}) dup2(slave, fd);
    close(slave);
    close(master);
    setenv("TERM", "xterm", 1);
  });
  close(slave);
  ToTheMenu(door);
  EXPECT_FALSE(door.screen().Contains("TL:["));  // no sysop's status rows for the caller
  door.Type("q");
  ASSERT_TRUE(door.WaitFor("the RESULTS are in!")) << door.screen().Dump();
  door.Type("x");
  ASSERT_TRUE(door.WaitFor("LAST MONTHS ASS KICKIN' DIRT MERCHANT!")) << door.screen().Dump();
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Now returning you to : HZB Nationals BBS"));
  EXPECT_EQ(door.WaitExit(), door::kExitOk);
  EXPECT_EQ(dir.Read("DOOR.SYS"), fakes::MakeDoorSys());
  EXPECT_TRUE(dir.Has("SCORES.TXT"));
}

// A BBS that answers telnet itself hands the connected socket over: DOOR32.SYS comm type 2 and
// the handle, inherited by the door; standard input goes nowhere, standard output and error to
// the BBS's log. The caller's client tells its 80x24 window, routine news for nobody: the log
// must not get a line for it.
TEST(Launcher, TelnetSocketThroughDoor32) {
  fakes::TempDir dir;
  SetUpFolder(dir, "HZB Nationals BBS\r\nThe Sysop\r\n\r\n8\r\n");
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int handed = accept(listener, nullptr, nullptr);  // inherited across the exec
  ASSERT_GE(handed, 0);
  close(listener);
  dir.Write("DOOR32.SYS", "2\r\n" + std::to_string(handed) +
                              "\r\n38400\r\nA BBS 1.0\r\n14\r\nJohn Doe\r\nJOHN DOE\r\n30\r\n60\r\n"
                              "1\r\n3\r\n");
  const std::string log = dir.File("bbs.log");
  Launched door(dir, {"TALVO.CFG"}, caller, true, [&] {
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    for (int fd : {1, 2}) dup2(out, fd);
  });
  close(handed);
  // IAC WILL NAWS, then IAC SB NAWS 0 80 0 24 IAC SE.
  door.Type(std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 12));
  ToTheMenu(door);
  // The door looks at the client's news when a wait for a key ends without one (a second).
  door.WaitFor("never shown", fakes::OnFastClock(3000));
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), door::kExitCarrierLost);
  EXPECT_NE(dir.Read("PLAYERS.DAT").find("JOHN DOE"), std::string::npos);
  EXPECT_EQ(dir.Read("bbs.log").find("window"), std::string::npos) << dir.Read("bbs.log");
}

// A serial line: the door opens the device named in TALVO.CFG at the speed set there; the
// caller's modem hangs up.
TEST(Launcher, SerialLine) {
  fakes::TempDir dir;
  int modem = -1, port = -1;
  char name[128]{};
  ASSERT_EQ(openpty(&modem, &port, name, nullptr, nullptr), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(port, &t), 0);
  cfsetispeed(&t, B9600);  // as the BBS left the port
  cfsetospeed(&t, B9600);
  ASSERT_EQ(tcsetattr(port, TCSANOW, &t), 0);
  SetUpFolder(dir, std::string("HZB Nationals BBS\r\nThe Sysop\r\n\r\n2\r\nSerialDevice=") + name +
                       "\r\nSerialSpeed=19200\r\nFlowControl=rtscts\r\n");
  dir.Write("DOOR.SYS", fakes::MakeDoorSys());  // COM1:
  Launched door(dir, {"TALVO.CFG"}, modem, false, [&] {
    setsid();
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1}) dup2(null, fd);
    close(port);
    close(modem);
  });
  ToTheMenu(door);
  ASSERT_EQ(tcgetattr(port, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  close(port);
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), door::kExitCarrierLost);
}

}  // namespace
