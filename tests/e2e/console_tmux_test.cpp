// The real binary in LOCAL mode inside tmux: the sysop's screen shows CP437 glyphs and PC
// colours, and the sysop's keys (sent by tmux as its terminal would) reach the door as codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fakes.h"
#include "support/session_runner.h"
#include "support/tools.h"

namespace {

// Runs a program (no shell) and returns what it printed, or nullopt when it failed. quiet: its
// output goes nowhere (a tmux server it starts would hold our pipe open for good).
std::optional<std::string> RunProgram(std::vector<std::string> args, bool quiet = false) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    } else {
      dup2(out[1], 1);
    }
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL(fakes::TmuxProgram(), "tmux");
    for (const char* f : {"TALVO.CFG", "VELMPULL.ANS", "VELM3.ANS"})
      dir_.Write(f, fakes::ShippedArt(f));
    socket_ = "talvo-console-test-" + std::to_string(getpid());
    const std::string command = "cd '" + dir_.path() + "' && TERM=tmux-256color LANG=C.UTF-8 '" +
                                TALVO_BINARY + "' " + args_ + "; echo EXIT=$?; sleep 30";
    ASSERT_TRUE(RunProgram({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x",
                            "80", "-y", std::to_string(rows_), "-s", "door", command},
                           /*quiet=*/true));
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    // The door first, while its shell still lives: killed with the server, it would end in a
    // session being torn down, and its exit (the sanitizer's leak check) could hang there.
    const std::string panes =
        RunProgram({"tmux", "-L", socket_, "list-panes", "-a", "-F", "#{pane_pid}"}).value_or("");
    for (std::istringstream in(panes);
         const auto& pid : std::vector<std::string>(std::istream_iterator<std::string>(in), {}))
      fakes::EndProgramsUnder(std::stoi(pid), TALVO_BINARY);
    RunProgram({"tmux", "-L", socket_, "kill-server"}, true);
    unlink(("/tmp/tmux-" + std::to_string(getuid()) + "/" + socket_).c_str());
  }
  std::string Capture(bool escapes = false) {
    std::vector<std::string> args = {"tmux", "-L", socket_, "capture-pane", "-p", "-t", "door"};
    if (escapes) args.push_back("-e");
    return RunProgram(args).value_or("");
  }
  void Keys(const std::string& key) {
    RunProgram({"tmux", "-L", socket_, "send-keys", "-t", "door", key});
  }
  // Waits up to 5 s for the screen to show text.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  int rows_ = 25;                         // the terminal's height
  std::string args_ = "LOCAL TALVO.CFG";  // the door's command line
  fakes::TempDir dir_;
  std::string socket_;
  bool started_ = false;
};

TEST_F(Tmux, LocalScreenGlyphsColoursAndSysopKeys) {
  ASSERT_TRUE(WaitFor("TL:[999]")) << Capture();
  EXPECT_TRUE(WaitFor("\u2580\u2580\u2580")) << Capture();  // the title's half blocks
  EXPECT_NE(Capture().find("SL:[100]"), std::string::npos);
  // The status rows in black on grey.
  std::string coloured = Capture(true);
  EXPECT_NE(coloured.find("\x1b[30m\x1b[47mThe Sysop"), std::string::npos);

  Keys("C-NPage");  // Ctrl+PgDn: one minute less
  EXPECT_TRUE(WaitFor("TL:[998]")) << Capture();
  Keys("C-Right");  // Ctrl+Right: security level up
  EXPECT_TRUE(WaitFor("SL:[101]")) << Capture();
  Keys("C-Left");
  Keys("C-Left");
  EXPECT_TRUE(WaitFor("SL:[99]")) << Capture();
  Keys("C-PPage");
  EXPECT_TRUE(WaitFor("TL:[999]")) << Capture();

  Keys("Enter");  // past the title to the main screen's boxes
  EXPECT_TRUE(WaitFor("\u250c\u2500")) << Capture();
  Keys("F7");  // the sysop ends the session
  EXPECT_TRUE(WaitFor("EXIT=0")) << Capture();
}

// The default size of most terminal windows: the caller's 23 rows whole and the first status
// row, and the session goes on.
class Tmux80x24 : public Tmux {
 protected:
  Tmux80x24() { rows_ = 24; }
};

TEST_F(Tmux80x24, TheGameAndOneStatusRow) {
  ASSERT_TRUE(WaitFor("TL:[999]")) << Capture();
  ASSERT_TRUE(WaitFor("press any key...")) << Capture();
  Keys("Enter");
  ASSERT_TRUE(WaitFor("{Q} Quit!")) << Capture();
  std::vector<std::string> rows;
  std::istringstream lines(Capture());
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 24u) << Capture();
  EXPECT_NE(rows[0].find("H Z B"), std::string::npos) << Capture();      // the top bar
  EXPECT_NE(rows[21].find("Choose :"), std::string::npos) << Capture();  // the menu box's foot
  EXPECT_EQ(rows[23].rfind("The Sysop", 0), 0u) << Capture();            // the first status row
  EXPECT_NE(rows[23].find("TL:[999]"), std::string::npos);
  EXPECT_EQ(Capture().find("F7-Exit"), std::string::npos);  // the second is left off
  EXPECT_EQ(Capture().find("This terminal"), std::string::npos);
  Keys("F7");
  EXPECT_TRUE(WaitFor("EXIT=0")) << Capture();
}

// The caller on the tmux pane itself (STDIO): a real terminal's keys and its answer to the
// charset question. tmux speaks UTF-8, so the title's glyphs must come out right.
class TmuxCaller : public Tmux {
 protected:
  TmuxCaller() {
    args_ = "TALVO.CFG STDIO";
    dir_.Write("DOOR.SYS", fakes::MakeDoorSys());
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::istringstream lines(Capture());
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
  }
};

TEST_F(TmuxCaller, CursorAndFunctionKeysOfARealTerminal) {
  ASSERT_TRUE(WaitFor("press any key...")) << Capture();
  EXPECT_EQ(Rows()[0].rfind("\u2584\u2584\u2584", 0), 0u) << Capture();  // found UTF-8 by itself
  Keys("Enter");
  ASSERT_TRUE(WaitFor("{Q} Quit!")) << Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string menu = Capture();
  for (const char* key : {"Home", "End", "Up", "Right", "PageUp", "IC", "F1", "F7", "F9", "F10"})
    Keys(key);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(Capture(), menu);

  Keys("2");
  ASSERT_TRUE(WaitFor("Choose:")) << Capture();
  Keys("3");
  ASSERT_TRUE(WaitFor("How Many?")) << Capture();
  Keys("5");
  Keys("Left");
  Keys("1");
  Keys("Enter");
  EXPECT_TRUE(WaitFor("Final Cost:  1 @")) << Capture();
}

TEST_F(Tmux, SysopHangUpHasItsOwnExitStatus) {
  ASSERT_TRUE(WaitFor("TL:[999]")) << Capture();
  Keys("F9");
  EXPECT_TRUE(WaitFor("EXIT=5")) << Capture();
}

}  // namespace
