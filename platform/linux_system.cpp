#include "platform/linux_system.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux_basics.h"
#include "platform/ncurses_console.h"
#include "platform/null_line.h"
#include "platform/serial_line.h"
#include "platform/socket_line.h"
#include "platform/stdio_line.h"

namespace platform {

namespace {
// This machine has no sound device: ANSI music and BEL play in silence and take no time, so
// a tune never holds up the caller's screen (the console rings BEL itself).
class SilentSpeaker : public Speaker {
 public:
  void Tone(double, double) override {}
  void Bell() override {}
};

bool IsSocket(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool StatFd(int fd, struct stat& st) { return fd >= 0 && fstat(fd, &st) == 0; }

// The kernel's packed device number (as in /proc/self/stat) to a dev_t.
dev_t Unpack(unsigned int n) {
  return makedev((n >> 8) & 0xfff, (n & 0xff) | ((n >> 12) & 0xfff00));
}

// The terminal behind a descriptor of /dev/tty, which itself only names "the controlling
// terminal"; false when it cannot be told.
bool RealTerminal(int ttyFd, dev_t& dev) {
  unsigned int n = 0;
  if (ioctl(ttyFd, TIOCGDEV, &n) == 0) {
    dev = Unpack(n);
    return true;
  }
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (f == nullptr) return false;
  char buf[1024];
  size_t len = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[len] = '\0';
  // Field 7, counted after the command name, which may hold blanks and parentheses.
  const char* p = std::strrchr(buf, ')');
  int ttyNr = 0;
  if (p == nullptr || std::sscanf(p + 1, " %*c %*d %*d %*d %d", &ttyNr) != 1 || ttyNr == 0)
    return false;
  dev = Unpack(static_cast<unsigned int>(ttyNr));
  return true;
}
}  // namespace

bool ExecShell::Run() {
  if (in_ < 0 || out_ < 0) return false;
  const char* env = getenv("SHELL");
  std::string shell = env != nullptr && *env != '\0' ? env : "/bin/sh";
  const char* fallback = "/bin/sh";
  // The child reports a failed exec through this pipe; a clean exec closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;

  // Like system(): keyboard signals in the shell must not end the door.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    dup2(in_, 0);
    dup2(out_, 1);
    dup2(out_, 2);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM}) signal(sig, SIG_DFL);
    execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
    execl(fallback, fallback, static_cast<char*>(nullptr));
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  bool started = false;
  if (pid > 0) {
    int err = 0;
    ssize_t n;
    do {
      n = read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    started = n == 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return started;
}

LinuxSystem::LinuxSystem() {
  // A hang-up or a stop from the BBS is a lost carrier; a write to a closed line is too.
  InstallHangupHandlers();
  speaker_ = std::make_unique<SilentSpeaker>();
  shell_ = std::make_unique<ExecShell>();
}

void LinuxSystem::NoteLine(int fd) {
  struct stat st {};
  if (!StatFd(fd, st)) return;
  bool chr = S_ISCHR(st.st_mode);
  lineIds_.push_back({chr, chr ? st.st_rdev : st.st_dev, st.st_ino});
}

void LinuxSystem::NoteLine(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return;
  bool chr = S_ISCHR(st.st_mode);
  lineIds_.push_back({chr, chr ? st.st_rdev : st.st_dev, st.st_ino});
}

std::unique_ptr<Line> LinuxSystem::MakeLine(const LineSpec& want) {
  using Kind = LineSpec::Kind;
  lineIds_.clear();
  if (want.kind == Kind::None) return std::make_unique<NullLine>();
  if (want.kind == Kind::Handle) {
    struct stat st {};
    if (StatFd(want.handle, st) && S_ISSOCK(st.st_mode)) {
      NoteLine(want.handle);
      return std::make_unique<SocketLine>(want.handle, want.telnet, want.utf8);
    }
    if (StatFd(want.handle, st) && S_ISCHR(st.st_mode) && want.commType == 1) {
      NoteLine(want.handle);
      return std::make_unique<SerialLine>(want.handle, want.utf8, want.carrierDetect);
    }
    // A handle that is closed or of the wrong kind: the caller is on standard input/output.
  } else if (want.kind == Kind::Serial) {
    std::string device(want.device);
    if (device.empty() && want.port >= 1 && want.port <= 4)
      device = "/dev/ttyS" + std::to_string(want.port - 1);
    if (!device.empty()) NoteLine(device.c_str());
    return std::make_unique<SerialLine>(std::move(device), want.utf8, want.carrierDetect);
  }
  NoteLine(0);
  NoteLine(1);
  if (IsSocket(0)) return std::make_unique<SocketLine>(0, want.telnet, want.utf8);
  return std::make_unique<StdioLine>(0, 1, want.utf8);
}

std::unique_ptr<Line> LinuxSystem::ConnectLine(std::string_view hostPort, bool telnet, bool utf8,
                                               std::string& why) {
  // A BBS that does not answer within this is not going to.
  constexpr int kConnectWaitMs = 10'000;
  lineIds_.clear();
  const int fd = ConnectTo(hostPort, kConnectWaitMs, why);
  if (fd < 0) return nullptr;
  NoteLine(fd);
  auto line = std::make_unique<SocketLine>(fd, telnet, utf8);
  line->OwnSocket();
  return line;
}

bool LinuxSystem::IsCallersLine(int ttyFd, int lineFd) const {
  dev_t tty = 0;
  if (!RealTerminal(ttyFd, tty)) return true;  // not provably someone else's: keep it off
  auto same = [&](const DeviceId& id) { return id.chr && id.dev == tty; };
  for (const auto& id : lineIds_)
    if (same(id)) return true;
  struct stat line {};
  if (StatFd(lineFd, line)) {
    bool chr = S_ISCHR(line.st_mode);
    if (same({chr, chr ? line.st_rdev : line.st_dev, line.st_ino})) return true;
  }
  return false;
}

std::unique_ptr<Console> LinuxSystem::MakeConsole(const ConsoleSpec& want) {
  shell_->SetTerminal(-1, -1);
  std::unique_ptr<NcursesConsole> console;
  if (want.forceNone) {
    // headless by request
  } else if (want.local) {
    if (isatty(0) && isatty(1)) console = NcursesConsole::Start(0, 1);
  } else {
    // Only a terminal that is provably not the caller's: a BBS running the door on a pty
    // makes /dev/tty the caller's line, and the caller must never get the sysop's keys.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0 && !IsCallersLine(tty, want.lineFd)) {
      console = NcursesConsole::Start(tty, tty, tty);
    } else if (tty >= 0) {
      close(tty);
    }
  }
  if (!console) {
    // Some BBSes hand the caller's connection to the door as standard error too.
    struct stat err {};
    bool errIsLine = false;
    if (!want.local && StatFd(2, err)) {
      bool chr = S_ISCHR(err.st_mode);
      DeviceId id{chr, chr ? err.st_rdev : err.st_dev, err.st_ino};
      for (const auto& l : lineIds_)
        if (l.chr == id.chr && l.dev == id.dev && (l.chr || l.ino == id.ino)) errIsLine = true;
    }
    // A headless console writes its notices to standard error itself.
    errorTaken_ = true;
    return std::make_unique<HeadlessConsole>(errIsLine);
  }
  struct stat err {
  }, term{};
  errorTaken_ = StatFd(2, err) && StatFd(console->TerminalFd(), term) && S_ISCHR(err.st_mode) &&
                err.st_rdev == term.st_rdev;
  shell_->SetTerminal(console->WaitFd(), console->TerminalFd());
  return console;
}

void LinuxSystem::StartupMessage(std::string_view line) {
  // Paths and settings as the BBS gave them: no byte of them may act on the sysop's terminal.
  SafeLineToStderr(line);
}

void LinuxSystem::ClearStartupScreen() {
  if (isatty(2) == 1) std::fputs("\x1b[2J\x1b[H", stderr);
}

void LinuxSystem::StandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void LinuxSystem::ErrorLine(std::string_view line) {
  if (errorTaken_) return;
  SafeLineToStderr(line);
}

bool LinuxSystem::HangupRequested() { return HangupSignalled(); }

}  // namespace platform
