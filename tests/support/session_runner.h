// Runs the real door binary as a BBS would for a native door: the caller on standard input and
// output (the word STDIO), in a scratch folder holding the drop file and the configuration file.
// The child gets its own session (setsid), so it has no controlling terminal and runs headless.
// What the caller sees is read through a libvterm screen. Knows nothing of the game's internals.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "support/fakes.h"
#include "support/tools.h"
#include "support/vterm_screen.h"

namespace fakes {

inline std::string DefaultBinary() {
#ifdef TALVO_BINARY
  return TALVO_BINARY;
#else
  return {};
#endif
}

// The clock the programs of a session run on: libfaketime makes their pauses and time limits
// pass kFastClock times faster than real time, so no session waits a game pause out in real
// time. Ten times keeps the inactivity limit (3 minutes) at 18 real seconds, well beyond any
// wait of a test between two keys. The time of day runs fast too: a program that has run t
// seconds reads its clock 9t seconds ahead, so a test that compares a time the program wrote
// with its own clock sets the clock itself (FAKETIME) or runs on the real one.
inline constexpr int kFastClock = 10;
// The real milliseconds in which ms pass on that clock (at least one): for a script that times
// its steps in the session's time.
inline int OnFastClock(int ms) { return ms / kFastClock > 0 ? ms / kFastClock : 1; }
// The environment that runs a program with its clocks `speed` times faster than real time (the
// sanitizer build's runtime is told not to insist on being loaded first).
inline std::vector<std::string> SpedUpClock(int speed) {
  return {"LD_PRELOAD=" + FakeTimeLibrary(), "FAKETIME=+0 x" + std::to_string(speed),
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}
// The variables ("NAME=value", later ones winning) that start a program on top of this
// process's environment with env added and its clocks `speed` times faster: env itself where a
// clock was chosen already (FAKETIME in env or in the environment) or speed is 1, with
// LD_PRELOAD and ASAN_OPTIONS extended, not replaced. Without libfaketime the program runs on
// the real clock, only slower; where every tool is required that throws, naming it.
std::vector<std::string> WithFastClock(std::vector<std::string> env, int speed = kFastClock);

// Every program a test starts is ended and reaped by it, however the test ends. In the child,
// before the exec: a process group of its own (a session too, with newSession), and death with
// the test process (a test killed at its time-out takes its programs along). parent is the
// test's pid, taken before the fork.
void BecomeOwnedChild(pid_t parent, bool newSession);
// Ends the child's whole process group and reaps the child (blocking): what it started dies
// with it.
void EndOwnedChild(pid_t child);

// A door a terminal program runs for a test (tmux: the pane's shell, shellPid, starts it) is
// not the test's child: it is ended here (SIGKILL, so no exit code of its own runs in a dying
// session) and waited for until it is gone or a zombie. Its program is binary. Returns how
// many were ended.
int EndProgramsUnder(pid_t shellPid, const std::string& binary);

// The caller a DOOR.SYS describes.
struct DoorSysCaller {
  std::string port = "COM1:";
  std::string baud = "38400";
  int node = 1;
  std::string name = "JOHN DOE";
  std::string location = "SPRINGFIELD, IL";
  int security = 30;
  int minutesLeft = 60;
  std::string graphics = "GR";  // line 20: "GR" ANSI, "NG" plain
};

// A player record as the game makes one for a new caller, last played on the given day.
league::PlayerRecord NewPlayer(std::string_view name, double cash, int month, int day, int year);
// A session's date values for a day, as the clock gives them.
league::Dates DatesOf(int month, int day, int year);

// A 20-line DOOR.SYS with CR LF line ends (lines the door does not read hold plausible values).
std::string MakeDoorSys(const DoorSysCaller& caller = {});
// The four-line configuration file for a DOOR.SYS in the current folder, and extra lines.
std::string MakeConfig(std::string_view bbsName = "HZB Nationals BBS",
                       std::string_view sysopName = "The Sysop",
                       const std::vector<std::string>& extraLines = {});

class SessionRunner {
 public:
  // Writes TALVO.CFG and DOOR.SYS (the defaults above) into a fresh scratch folder.
  explicit SessionRunner(std::string binary = DefaultBinary(), bool cp437 = true);
  ~SessionRunner();
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  const TempDir& dir() const { return dir_; }
  void WriteFile(std::string_view name, std::string_view data) const { dir_.Write(name, data); }
  std::string ReadFile(std::string_view name) const { return dir_.Read(name); }
  bool HasFile(std::string_view name) const { return dir_.Has(name); }
  // Names of the files now in the folder, sorted.
  std::vector<std::string> Files() const;

  // Starts the binary in the folder with these arguments (default "TALVO.CFG STDIO"). A runner
  // may start one program after another ends: each gets a fresh screen and fresh output.
  void Start(std::vector<std::string> args = {"TALVO.CFG", "STDIO"});
  bool Running();

  // Bytes the caller types (sent to the child's standard input).
  void Type(std::string_view bytes);
  // Reads what the child sent for up to ms milliseconds (returns early once it has gone).
  void Pump(int ms);
  // Pumps until the screen shows the UTF-8 text; false on time-out or when the child ended
  // without showing it.
  bool WaitFor(std::string_view utf8, int timeoutMs = 5000);
  // Pumps until the screen no longer shows the text.
  bool WaitGone(std::string_view utf8, int timeoutMs = 5000);

  // Variables ("NAME=value") added to the environment of the programs started from now on.
  void SetEnvironment(std::vector<std::string> vars) { env_ = std::move(vars); }
  // The programs started from now on run on the real clock: for a test whose check is that
  // something ends a pause early, which a sped-up pause would pass by itself.
  void UseRealClock() { clockSpeed_ = 1; }
  // The caller's terminal stops taking output (a full receive window): nothing more is read
  // from the program's standard output, which holds no more than `room` bytes.
  void StopReading(int room = 4096);

  // Hang-ups.
  void CloseInput();
  void Signal(int sig);  // SIGHUP, SIGTERM, SIGKILL...

  // Waits for the child to end: its exit status, 128 + signal number when a signal ended it,
  // or -1 on time-out (the child is left running).
  int WaitExit(int timeoutMs = 5000);

  VtermScreen& screen() { return *screen_; }
  // Every byte the child wrote to standard output, and to standard error.
  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }

 private:
  void Drain(int waitMs);
  void Reap(bool block);
  std::string binary_;
  TempDir dir_;
  bool cp437_;
  std::unique_ptr<VtermScreen> screen_;
  pid_t pid_ = -1;
  int in_ = -1, outFd_ = -1, errFd_ = -1;
  bool exited_ = false;
  bool reading_ = true;
  bool typing_ = false;
  std::vector<std::string> env_;
  int clockSpeed_ = kFastClock;
  int status_ = -1;
  std::string out_, err_;
};

}  // namespace fakes
