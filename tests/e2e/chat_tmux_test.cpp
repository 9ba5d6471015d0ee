// The sysop's chat in a LOCAL session of the real binary, on a terminal run by tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fakes.h"
#include "support/session_runner.h"
#include "support/tools.h"

namespace {

// One private tmux server for the test, so nothing else the user runs is touched.
class Tmux {
 public:
  Tmux() : socket_("talvo-chat-" + std::to_string(getpid())) {}
  // The door first, while the pane's shell still lives (see EndProgramsUnder), then the server.
  ~Tmux() {
    FILE* p =
        popen(("tmux -L " + socket_ + " list-panes -a -F '#{pane_pid}' 2>/dev/null").c_str(), "r");
    if (p != nullptr) {
      for (int pid = 0; std::fscanf(p, "%d", &pid) == 1;)
        fakes::EndProgramsUnder(pid, TALVO_BINARY);
      pclose(p);
    }
    Run("kill-server 2>/dev/null");
  }

  int Run(const std::string& args) const {
    return std::system(("tmux -L " + socket_ + " " + args).c_str());
  }
  void Keys(const std::string& keys) const { Run("send-keys -t t " + keys); }
  // The pane's 25 rows as plain text.
  std::vector<std::string> Pane() const {
    std::vector<std::string> rows;
    FILE* p = popen(("tmux -L " + socket_ + " capture-pane -p -t t 2>/dev/null").c_str(), "r");
    if (!p) return rows;
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    rows.resize(25);
    return rows;
  }
  // Polls the pane until pred holds or a generous limit passes; a slow machine only waits.
  template <class Pred>
  bool WaitFor(Pred pred) const {
    for (int i = 0; i < 200; ++i) {
      if (pred(Pane())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string socket_;
};

bool Has(const std::string& row, const std::string& text) {
  return row.find(text) != std::string::npos;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const auto& r : rows) s += r + "\n";
  return s;
}

TEST(ChatInTmux, F10OpensTheChatAndEscReturns) {
  REQUIRE_TOOL(fakes::TmuxProgram(), "tmux");
  fakes::TempDir dir;
  for (const char* f : {"TALVO.CFG", "VELMPULL.ANS", "VELM3.ANS"})
    std::filesystem::copy_file(std::string(TALVO_SOURCE_DIR) + "/art/" + f, dir.File(f));

  Tmux tmux;
  ASSERT_EQ(tmux.Run("new-session -d -s t -x 80 -y 25 \"cd '" + dir.path() + "' && '" +
                     TALVO_BINARY + "' LOCAL TALVO.CFG; echo EXIT=\\$?; sleep 30\""),
            0);
  ASSERT_TRUE(tmux.WaitFor([](const auto& p) { return Has(p[24], "[F10-Chat]"); }))
      << "no status line";
  // The title is up once the game waits for a key and the pane has stopped changing.
  std::vector<std::string> before;
  ASSERT_TRUE(tmux.WaitFor([&](const auto& p) {
    bool prompt = false;
    for (const auto& row : p) prompt = prompt || Has(row, "press any key");
    const bool settled = prompt && p == before;
    before = p;
    return settled;
  })) << "no title screen:\n"
      << Joined(tmux.Pane());

  tmux.Keys("F10");
  ASSERT_TRUE(tmux.WaitFor([](const auto& p) { return Has(p[0], "^G-Beep ^C-Clear Window"); }))
      << "the chat did not open";
  tmux.Keys("'typed by the sysop'");
  ASSERT_TRUE(tmux.WaitFor([](const auto& p) { return Has(p[12], "typed by the sysop"); }));
  const auto chat = tmux.Pane();
  EXPECT_TRUE(Has(chat[11], "HZB Nationals BBS"));
  EXPECT_TRUE(Has(chat[22], "^G-Beep"));
  EXPECT_EQ(chat[1].find_first_not_of(' '), std::string::npos) << "the caller's area is empty";

  tmux.Keys("Escape");
  if (!tmux.WaitFor([&](const auto& p) { return p == before; })) {
    const auto after = tmux.Pane();
    for (size_t r = 0; r < after.size(); ++r)
      EXPECT_EQ(after[r], before[r]) << "row " << r + 1 << " after the chat";
  }

  tmux.Keys("F7");
  EXPECT_TRUE(tmux.WaitFor([](const auto& p) {
    for (const auto& row : p)
      if (Has(row, "EXIT=0")) return true;
    return false;
  }));
}

}  // namespace
