/*
 * Starts a program in a scratch folder with pipes on its three standard streams and lets a test
 * play its caller: send keys, wait for text on a terminal screen, collect the exit status. Start
 * makes the pipes and the child, and Drain alone reads them, keeping the raw bytes and feeding
 * standard output to the screen; typing and waiting both go through it. Reap alone records that
 * the child has ended, so that knowledge is as fresh as the last call that led there. The free
 * functions prepare the environment and files of a session and end programs left over.
 */
#include "support/session_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace fakes {

namespace {

// Steady, so setting the system's date neither stretches nor cuts a time limit.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The value env gives name (its last word), else the environment's; nullopt when neither does.
std::optional<std::string> Lookup(const std::vector<std::string>& env, std::string_view name) {
  // Backwards, so the last setting wins, as when Start applies them in order. The size check keeps
  // the index below in range; the '=' check keeps a search for FAKETIME from taking FAKETIMES=1.
  for (auto v = env.rbegin(); v != env.rend(); ++v)
    if (v->size() > name.size() && v->compare(0, name.size(), name) == 0 &&
        (*v)[name.size()] == '=')
      return v->substr(name.size() + 1);
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> WithFastClock(std::vector<std::string> env, int speed) {
  // A FAKETIME that is set but empty counts as chosen too: Lookup then gives an empty string, not
  // nullopt.
  if (speed <= 1 || Lookup(env, "FAKETIME")) return env;
  const std::string library = FakeTimeLibrary();
  if (library.empty()) {
    if (ToolsRequired()) throw std::runtime_error(MissingTool("libfaketime (package faketime)"));
    return env;
  }
  // Appended to what is there: a test's own preload stays, and libfaketime comes after it.
  const auto extended = [&](std::string_view name, const std::string& more) {
    const std::optional<std::string> was = Lookup(env, name);
    // With LD_PRELOAD=/a.so in force and /b.so as more, this gives LD_PRELOAD=/a.so:/b.so; an
    // unset or empty value gives no leading colon.
    return std::string(name) + "=" + (was && !was->empty() ? *was + ":" : "") + more;
  };
  env.push_back(extended("LD_PRELOAD", library));
  env.push_back(extended("ASAN_OPTIONS", "verify_asan_link_order=0"));
  env.push_back("FAKETIME=+0 x" + std::to_string(speed));
  return env;
}

void BecomeOwnedChild(pid_t parent, bool newSession) {
  if (newSession) {
    setsid();
  } else {
    setpgid(0, 0);
  }
  // Stays in force across the exec. It must be set before the parent is checked: the other way
  // round, a parent dying between the two steps would go unnoticed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(125);  // the test died before the death signal was set
}

void EndOwnedChild(pid_t child) {
  // A pid of 0 would make kill signal the test's own group, and -1 every process it may signal.
  if (child <= 0) return;
  kill(-child, SIGKILL);
  kill(child, SIGKILL);  // in case it left its group
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // libfaketime removes its shared memory at a clean exit only: a killed program leaves it.
  const std::string pid = std::to_string(child);
  unlink(("/dev/shm/faketime_shm_" + pid).c_str());
  unlink(("/dev/shm/sem.faketime_sem_" + pid).c_str());
}

namespace {
// The parent pid and the state letter of a process, from /proc; false when it has gone.
bool ProcState(pid_t pid, pid_t& ppid, char& state) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return false;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // In "42 (a) b) S 7" the last parenthesis leaves " S 7", so state S and parent 7; the first
  // would leave " b) S 7".
  const char* p = std::strrchr(buf, ')');  // the name may hold blanks and parentheses
  int parent = 0;
  if (p == nullptr || std::sscanf(p + 1, " %c %d", &state, &parent) != 2) return false;
  ppid = parent;
  return true;
}
}  // namespace

int EndProgramsUnder(pid_t shellPid, const std::string& binary) {
  std::error_code ec;
  // The exe link in /proc holds a resolved path, so binary must be resolved too before the two can
  // be equal.
  const auto want = std::filesystem::canonical(binary, ec);
  std::vector<pid_t> ended;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    pid_t ppid = 0;
    char state = 0;
    if (!ProcState(pid, ppid, state) || ppid != shellPid || state == 'Z') continue;
    std::error_code linkEc;
    if (std::filesystem::read_symlink(e.path() / "exe", linkEc) != want) continue;
    kill(pid, SIGKILL);
    ended.push_back(pid);
  }
  for (pid_t pid : ended) {
    // These are not our children, so waitpid cannot wait for them; /proc is polled instead, for
    // about 5 s each (500 times 10 ms). A zombie counts as ended: reaping it is its parent's part.
    for (int i = 0; i < 500; ++i) {
      pid_t ppid = 0;
      char state = 0;
      if (!ProcState(pid, ppid, state) || state == 'Z') break;
      usleep(10'000);
    }
  }
  return static_cast<int>(ended.size());
}

league::Dates DatesOf(int month, int day, int year) {
  league::Dates d;
  // Only the month is padded: 3, 7, 2026 gives the texts "03", "7" and "2026".
  d.month_text = (month < 10 ? "0" : "") + std::to_string(month);
  d.day_text = std::to_string(day);
  d.year_text = std::to_string(year);
  d.month_number = month;
  d.day_number = day;
  d.year_number = year;
  return d;
}

league::PlayerRecord NewPlayer(std::string_view name, double cash, int month, int day, int year) {
  league::PlayerRecord r;
  league::SetText(r.name, name);
  r.spare_text.fill(0);
  r.reserved_a = r.weight_tons = r.reserved_b = 5;
  r.cash = cash;
  r.motor_grade = 1;
  char played[16];
  // The remainders bound the width, so the text fits the buffer: 3, 7, 2026 gives "03-07-2026", 10
  // characters. The number fields below take the values uncut.
  std::snprintf(played, sizeof played, "%02d-%02d-%04d", month % 100, day % 100, year % 10000);
  league::SetText(r.last_played, played);
  r.last_month = static_cast<int16_t>(month);
  r.last_day = static_cast<int16_t>(day);
  r.last_year = static_cast<int16_t>(year);
  r.pulls_left = 10;
  r.next_motor_price = 13500;
  return r;
}

std::string MakeDoorSys(const DoorSysCaller& c) {
  // A line's meaning is its place, so none may be dropped or moved. Both time lines come from
  // minutesLeft: 60 gives "3600", then "60".
  const std::string lines[] = {
      c.port,                  // 1 port
      c.baud,                  // 2 speed
      "8",                     // 3 data bits
      std::to_string(c.node),  // 4 node
      c.baud,                  // 5 locked speed
      "Y",                     // 6 screen display
      "N",                     // 7 printer
      "Y",                     // 8 page bell
      "Y",                     // 9 caller alarm
      c.name,                  // 10 caller's name
      c.location,              // 11 location
      "555-123-4567",          // 12 home phone
      "555-765-4321",          // 13 data phone
      "SECRET",                // 14 password
      std::to_string(c.security),
      "12",        // 16 times on
      "12/21/26",  // 17 last call
      std::to_string(c.minutesLeft * 60),
      std::to_string(c.minutesLeft),
      c.graphics,  // 20 graphics
  };
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string MakeConfig(std::string_view bbsName, std::string_view sysopName,
                       const std::vector<std::string>& extraLines) {
  std::string out;
  out.append(bbsName).append("\r\n");
  out.append(sysopName).append("\r\n");
  // The third line is empty and the fourth is "2"; extraLines start at the fifth.
  out += "\r\n2\r\n";
  for (const auto& l : extraLines) out += l + "\r\n";
  return out;
}

SessionRunner::SessionRunner(std::string binary, bool cp437)
    : binary_(std::move(binary)), cp437_(cp437), screen_(std::make_unique<VtermScreen>(cp437)) {
  // A child that has gone must not kill the test through a write on its closed pipe.
  std::signal(SIGPIPE, SIG_IGN);
  dir_.Write("TALVO.CFG", MakeConfig());
  dir_.Write("DOOR.SYS", MakeDoorSys());
}

SessionRunner::~SessionRunner() {
  // Once reaped, the child's pid may pass to another process, so it is signalled only before that.
  // A child that ended unreaped still holds its pid.
  if (pid_ > 0 && !exited_) EndOwnedChild(pid_);
  for (int fd : {in_, outFd_, errFd_})
    if (fd >= 0) close(fd);
}

std::vector<std::string> SessionRunner::Files() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void SessionRunner::Start(std::vector<std::string> args) {
  if (binary_.empty()) throw std::runtime_error("no binary to run");
  // This does not look for itself: call WaitExit or Running first, or a program that ended
  // unnoticed still counts as running.
  if (pid_ > 0 && !exited_) throw std::runtime_error("the last program is still running");
  std::vector<std::string> env = WithFastClock(env_, clockSpeed_);
  for (int* fd : {&in_, &outFd_, &errFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  exited_ = false;
  reading_ = true;
  status_ = -1;
  out_.clear();
  err_.clear();
  screen_ = std::make_unique<VtermScreen>(cp437_);
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps the test's ends out of the program. If it held the write end of its own
  // input, CloseInput would never give it an end of file. The copies dup2 makes do not carry the
  // flag.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> argStore;
  argStore.push_back(binary_);
  for (auto& a : args) argStore.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    BecomeOwnedChild(parent, true);  // no controlling terminal: the door runs headless
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // From here a relative binary_ is looked up from the scratch folder. Status 126 means this
    // step failed, 127 the exec.
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across exec, and the constructor ignores this one for the
    // whole test process.
    signal(SIGPIPE, SIG_DFL);
    // putenv keeps the pointer, not a copy; env lives until the exec.
    for (auto& v : env) putenv(v.data());
    execv(binary_.c_str(), argv.data());
    _exit(127);
  }
  // With the child's ends still open here, its output would never reach end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  // Type relies on a full pipe failing with EAGAIN, and Drain on an empty one ending its read
  // loop. The child's own ends stay blocking.
  SetNonBlocking(in_);
  SetNonBlocking(outFd_);
  SetNonBlocking(errFd_);
}

void SessionRunner::Reap(bool block) {
  if (pid_ <= 0 || exited_) return;
  int st = 0;
  // Stops are not asked for, so a program halted by SIGSTOP still counts as running.
  pid_t r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  if (r == pid_) {
    exited_ = true;
    if (WIFEXITED(st))
      status_ = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
      status_ = 128 + WTERMSIG(st);
  }
}

bool SessionRunner::Running() {
  Reap(false);
  return pid_ > 0 && !exited_;
}

void SessionRunner::Type(std::string_view bytes) {
  while (!bytes.empty() && in_ >= 0) {
    ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return;  // the child has gone; what it missed is the test's to find
      // Its keys wait while it sends: keep reading, or a write blocked on its full input and
      // its send blocked on our full output hold each other until its stall limit.
      if (!Running()) return;
      // Drain answers the terminal's queries through Type; the flag keeps such an answer from
      // landing in the middle of these bytes.
      typing_ = true;
      Drain(10);
      typing_ = false;
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void SessionRunner::StopReading(int room) {
  // Holds until the next Start. Standard error is still read.
  reading_ = false;
  if (outFd_ >= 0) fcntl(outFd_, F_SETPIPE_SZ, room);
}

void SessionRunner::Drain(int waitMs) {
  // poll skips a negative descriptor, which is how an unread or unopened stream is left out.
  pollfd fds[2] = {{reading_ ? outFd_ : -1, POLLIN, 0}, {errFd_, POLLIN, 0}};
  int n = poll(fds, 2, waitMs);
  if (n <= 0) return;
  char buf[8192];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
    for (;;) {
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) break;
      if (i == 0) {
        out_.append(buf, static_cast<size_t>(got));
        screen_->Feed(std::string_view(buf, static_cast<size_t>(got)));
      } else {
        err_.append(buf, static_cast<size_t>(got));
      }
    }
  }
  // Answer what the terminal wants to say back (cursor reports), as a caller's terminal would.
  if (typing_) return;  // answered after the keys being typed
  std::string replies = screen_->TakeReplies();
  // If the input is full, Type calls Drain again, but with typing_ set that call returns before
  // this point, so they nest no deeper.
  if (!replies.empty()) Type(replies);
}

void SessionRunner::Pump(int ms) {
  if (outFd_ < 0) return;
  int64_t end = NowMs() + ms;
  for (;;) {
    int64_t left = end - NowMs();
    // Slices of at most 20 ms, so the child's end is noticed soon; a limit of 0 still reads once.
    Drain(static_cast<int>(std::clamp<int64_t>(left, 0, 20)));
    if (!Running()) {
      // Picks up what it wrote between the last read and its end.
      Drain(0);
      return;
    }
    if (left <= 0) return;
  }
}

bool SessionRunner::WaitFor(std::string_view utf8, int timeoutMs) {
  int64_t end = NowMs() + timeoutMs;
  for (;;) {
    if (screen_->Contains(utf8)) return true;
    if (outFd_ < 0) return false;
    // Asked before reading: if the child had already ended, the read below finds its last output,
    // so false is final.
    bool running = Running();
    Drain(running ? 20 : 0);
    if (screen_->Contains(utf8)) return true;
    if (!running || NowMs() >= end) return false;
  }
}

bool SessionRunner::WaitGone(std::string_view utf8, int timeoutMs) {
  int64_t end = NowMs() + timeoutMs;
  for (;;) {
    // Text that has not appeared yet counts as gone, so wait for it to show first.
    if (!screen_->Contains(utf8)) return true;
    if (outFd_ < 0) return false;
    bool running = Running();
    Drain(running ? 20 : 0);
    if (!screen_->Contains(utf8)) return true;
    if (!running || NowMs() >= end) return false;
  }
}

void SessionRunner::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void SessionRunner::Signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

int SessionRunner::WaitExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int64_t end = NowMs() + timeoutMs;
  while (Running()) {
    if (NowMs() >= end) return -1;
    // Reading goes on while waiting, or a child blocked on a full output pipe could not reach its
    // exit.
    Drain(10);
  }
  // Whatever was still in the pipes.
  for (int i = 0; i < 50; ++i) {
    size_t before = out_.size() + err_.size();
    Drain(0);
    if (out_.size() + err_.size() == before) break;
  }
  return status_;
}

}  // namespace fakes
