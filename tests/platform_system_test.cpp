// Which line and which console the real machine builds for a session. Each case runs in a
// child process so it can arrange its own standard descriptors and controlling terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>

#include "platform/linux_system.h"
#include "platform/null_line.h"
#include "platform/serial_line.h"
#include "platform/socket_line.h"
#include "platform/stdio_line.h"

namespace platform {
namespace {

// Runs f in a child and returns its result (0-255), or -1 when the child died.
int InChild(const std::function<int()>& f) {
  // The child gets copies of the parent's descriptors and memory, so whatever f does with dup2,
  // setsid or setenv ends with it and only the exit status comes back.
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);  // a child that hangs ends instead of holding the run
    // _exit skips the exit handlers and buffered output inherited from the test runner, which
    // would otherwise run or print a second time. Only the low 8 bits of the result survive.
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal, the alarm's included, gives -1, which no case expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard error is left as it is, so failures stay visible and a test can point descriptor 2
// elsewhere itself.
void StdioToDevNull() {
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
}

// A new session whose controlling terminal is the pty slave.
void ControllingPty(const char* slaveName) {
  // setsid drops any inherited terminal and makes the child a session leader. It must precede the
  // open, and it works because a freshly forked child does not lead a process group.
  setsid();
  int fd = open(slaveName, O_RDWR);  // the first terminal a session leader opens becomes its own
  // Closing the descriptor does not give the terminal up: it stays tied to the session.
  close(fd);
}

// The numeric values travel through the child's exit status, so they must stay small.
enum class Made { Null, Stdio, Socket, Serial, Other };
Made Kind(const Line& l) {
  // typeid compares the exact dynamic type, so a class derived from one of these would count as
  // Other.
  if (typeid(l) == typeid(NullLine)) return Made::Null;
  if (typeid(l) == typeid(StdioLine)) return Made::Stdio;
  if (typeid(l) == typeid(SocketLine)) return Made::Socket;
  if (typeid(l) == typeid(SerialLine)) return Made::Serial;
  return Made::Other;
}

TEST(LinuxSystem, PicksTheLineAdapterByWhatTheDescriptorIs) {
  int master, slave;
  char name[128];
  // The slave's path lands in name, which lets a case below open the same terminal as a serial
  // device.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  using K = LineSpec::Kind;
  struct Case {
    const char* name;
    LineSpec want;
    Made made;
    bool opens;
  };
  // The descriptors are opened before any fork, so the numbers stored here mean the same in each
  // child. What the handle really is counts before commType: a socket gives Socket under 1 and 2,
  // while a terminal gives Serial under 1 and Stdio under 2.
  const Case kCases[] = {
      {"local", {.kind = K::None}, Made::Null, true},
      {"standard input/output", {.kind = K::Stdio}, Made::Stdio, true},
      {"telnet socket handle",
       {.kind = K::Handle, .handle = sv[0], .commType = 2},
       Made::Socket,
       true},
      {"socket handle though comm type 1",
       {.kind = K::Handle, .handle = sv[0], .commType = 1},
       Made::Socket,
       true},
      {"serial handle", {.kind = K::Handle, .handle = slave, .commType = 1}, Made::Serial, true},
      {"terminal handle with comm type 2",
       {.kind = K::Handle, .handle = slave, .commType = 2},
       Made::Stdio,
       true},
      {"pipe handle", {.kind = K::Handle, .handle = pipeFds[0], .commType = 1}, Made::Stdio, true},
      {"no handle", {.kind = K::Handle, .handle = -1, .commType = 2}, Made::Stdio, true},
      {"closed handle", {.kind = K::Handle, .handle = 999, .commType = 2}, Made::Stdio, true},
      {"serial device", {.kind = K::Serial, .port = 1, .device = name}, Made::Serial, true},
      {"port without a default device", {.kind = K::Serial, .port = 5}, Made::Serial, false},
      {"missing device",
       {.kind = K::Serial, .port = 1, .device = "/dev/nonexistent"},
       Made::Serial,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int got = InChild([&] {
      // Done before the system is built, so the test runner's own standard input cannot sway the
      // choice.
      StdioToDevNull();
      LinuxSystem sys;
      auto line = sys.MakeLine(c.want);
      int irq = 0;
      bool opened = line->SerialOpen(c.want.port, irq, 8, 0, 0, 3, false);
      // Kind and open result share one number: an opened socket is 2 * 2 + 1 = 5, a serial line
      // that failed to open 3 * 2 + 0 = 6.
      return static_cast<int>(Kind(*line)) * 2 + (opened ? 1 : 0);
    });
    EXPECT_EQ(got, static_cast<int>(c.made) * 2 + (c.opens ? 1 : 0));
  }

  // A socket on standard input is a telnet caller too.
  int got = InChild([&] {
    dup2(sv[0], 0);
    LinuxSystem sys;
    return static_cast<int>(Kind(*sys.MakeLine({.kind = K::Stdio})));
  });
  EXPECT_EQ(got, static_cast<int>(Made::Socket));
  for (int fd : {master, slave, sv[0], sv[1], pipeFds[0], pipeFds[1]}) close(fd);
}

TEST(LinuxSystem, ConsoleNeverOnTheCallersLine) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  using K = LineSpec::Kind;
  enum class Std { DevNull, Pty };
  struct Case {
    const char* name;
    Std stdio;
    LineSpec line;
    ConsoleSpec console;
    bool attached;
  };
  // With local false, the same console request is refused or granted by what the line occupies.
  // With local true the standard descriptors decide: the pty is the controlling terminal in each
  // case, yet /dev/null on 0 and 1 leaves the console unattached.
  const Case kCases[] = {
      {"BBS runs the door on the controlling pty",
       Std::Pty,
       {.kind = K::Stdio},
       {.local = false},
       false},
      {"serial device is the controlling pty",
       Std::DevNull,
       {.kind = K::Serial, .device = name},
       {.local = false},
       false},
      {"caller on a socket, sysop on the terminal",
       Std::DevNull,
       {.kind = K::Handle, .handle = sv[0], .commType = 2},
       {.local = false},
       true},
      {"Console=none",
       Std::DevNull,
       {.kind = K::Handle, .handle = sv[0], .commType = 2},
       {.local = false, .forceNone = true},
       false},
      {"local without a terminal", Std::DevNull, {.kind = K::None}, {.local = true}, false},
      {"local on the terminal", Std::Pty, {.kind = K::None}, {.local = true}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int got = InChild([&] {
      // A fixed TERM keeps the result independent of the environment the tests run in.
      setenv("TERM", "xterm", 1);
      ControllingPty(name);
      if (c.stdio == Std::Pty) {
        dup2(slave, 0);
        dup2(slave, 1);
      } else {
        StdioToDevNull();
      }
      LinuxSystem sys;
      auto line = sys.MakeLine(c.line);
      ConsoleSpec want = c.console;
      // The line has to be built first, because the console request carries its descriptor.
      want.lineFd = line->WaitFd();
      auto console = sys.MakeConsole(want);
      bool attached = console->Attached();
      // Without a console the sysop's shell must not start either.
      if (!attached && sys.shell().Run()) return 99;
      return attached ? 1 : 0;
    });
    // A shell that ran returns 99, which fails whichever of 0 and 1 was expected.
    EXPECT_EQ(got, c.attached ? 1 : 0);
  }
  for (int fd : {master, slave, sv[0], sv[1]}) close(fd);
}

TEST(ExecShell, RunsOnTheConsolesTerminalAndWaitsForIt) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ExecShell shell;
  EXPECT_FALSE(shell.Run());  // no console, no shell
  setenv("SHELL", "/bin/sh", 1);
  shell.SetTerminal(slave, slave);
  const std::string typed = "tty; echo done$((40+2)); exit\n";
  // The pty holds the typed text until the shell reads it, so it can be written before Run. The
  // closing exit is what lets Run return.
  ASSERT_EQ(write(master, typed.data(), typed.size()), (ssize_t)typed.size());
  EXPECT_TRUE(shell.Run());
  std::string seen;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  // The slave is still open here, so a plain read would block once the output is drained; 100 ms
  // of silence ends the loop instead.
  while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(seen.find(name), std::string::npos) << seen;  // its input is the console's terminal
  // The terminal's echo shows the sum as typed, so done42 can only come from a shell that
  // evaluated it.
  EXPECT_NE(seen.find("done42"), std::string::npos) << seen;

  // A $SHELL that cannot start falls back to /bin/sh.
  setenv("SHELL", "/nonexistent/shell", 1);
  ASSERT_EQ(write(master, "exit\n", 5), 5);
  EXPECT_TRUE(shell.Run());
  close(master);
  close(slave);
}

TEST(LinuxSystem, HeadlessNoticesNeverGoToTheCaller) {
  for (bool stderrIsCaller : {true, false}) {
    SCOPED_TRACE(stderrIsCaller ? "standard error is the caller's socket" : "a log pipe");
    int sv[2], log[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(pipe(log), 0);
    int got = InChild([&] {
      // The new session opens no terminal afterwards, so it has no controlling one.
      setsid();  // no terminal at all
      StdioToDevNull();
      dup2(stderrIsCaller ? sv[0] : log[1], 2);
      LinuxSystem sys;
      auto line = sys.MakeLine({.kind = LineSpec::Kind::Handle, .handle = sv[0], .commType = 2});
      auto console = sys.MakeConsole({.local = false, .lineFd = line->WaitFd()});
      console->Notice("PLAYERS.DAT was mended");
      return console->Attached() ? 1 : 0;
    });
    EXPECT_EQ(got, 0);
    // The parent's copies of the writing ends must go before the reads below, or those would wait
    // forever for an end of data.
    close(log[1]);
    close(sv[0]);
    std::string caller, logged;
    char buf[256];
    for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;) caller.append(buf, n);
    for (ssize_t n; (n = read(log[0], buf, sizeof buf)) > 0;) logged.append(buf, n);
    close(sv[1]);
    close(log[0]);
    EXPECT_EQ(caller.find("mended"), std::string::npos);
    // The notice must reach the log pipe exactly when standard error is that pipe; in the other
    // round it appears in neither place.
    EXPECT_EQ(logged.find("mended") != std::string::npos, !stderrIsCaller);
  }
}

}  // namespace
}  // namespace platform
