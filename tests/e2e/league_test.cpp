// Many nodes playing one league at once, on the real program: scripted random callers who run,
// shop, take deals, quit, hang up and are killed (some inside a full pull or inside the month's
// start, at a write picked at random), on one data folder while the clock crosses midnight into
// a new month. The oracle is bookkeeping: the ledger the nodes keep of every change to the shared
// files (TALVO.LDG) is replayed, and the stored purse and every stored cash must be what it
// gives, to the cent: a change lands whole with its ledger lines, or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "door/ending.h"
#include "game/format.h"
#include "game/game.h"
#include "league/locks.h"
#include "league/track.h"
#include "platform/linux_basics.h"
#include "support/session_runner.h"
#include "support/unix_users.h"
#include "sysop/sysop.h"

namespace {

using Clock = std::chrono::steady_clock;
using fakes::SessionRunner;

int Soak() {
  const char* s = std::getenv("TALVO_SOAK");
  int n = s ? std::atoi(s) : 1;
  return n < 1 ? 1 : n;
}

// One line of TALVO.LDG: "what node=N wait=us key=value ... name=NAME".
struct Entry {
  std::string what;
  int node = 0;
  int64_t waitUs = 0;
  std::map<std::string, std::string> f;
  std::string name;
};

std::vector<Entry> ReadLedger(const std::string& text) {
  std::vector<Entry> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    Entry e;
    auto at = line.find(" name=");
    if (at != std::string::npos) {
      e.name = line.substr(at + 6);
      line.resize(at);
    }
    std::istringstream words(line);
    words >> e.what;
    for (std::string w; words >> w;) {
      auto eq = w.find('=');
      if (eq == std::string::npos) continue;
      e.f[w.substr(0, eq)] = w.substr(eq + 1);
    }
    e.node = std::atoi(e.f["node"].c_str());
    e.waitUs = std::atoll(e.f["wait"].c_str());
    out.push_back(std::move(e));
  }
  return out;
}

double Num(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

std::string DoorSysFor(const std::string& name, int node) {
  fakes::DoorSysCaller c;
  c.name = name;
  c.node = node;
  return fakes::MakeDoorSys(c);
}

// The fake time of day every node shares: a start shortly before the month's end, running on
// with the real clock, so nodes started later start later on it.
class SharedTime {
 public:
  explicit SharedTime(std::tm start) : start_(start), t0_(Clock::now()) {}
  // FAKETIME for a node started now.
  std::string Now() const {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0_).count();
    std::tm t = start_;
    t.tm_sec += static_cast<int>(secs);
    timegm_norm(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "@%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
  }

 private:
  static void timegm_norm(std::tm& t) {
    std::time_t s = timegm(&t);
    gmtime_r(&s, &t);
  }
  std::tm start_;
  Clock::time_point t0_;
};

enum class End { Quit, CloseInput, Hup, Kill };

struct Node {
  int number = 0;
  std::vector<std::string> names;  // this node's callers, one after another
  std::unique_ptr<SessionRunner> runner;
  std::string name;
  End end = End::Quit;
  Clock::time_point endAt, quietUntil;
  bool ended = false;  // the hang-up or kill was done
  int session = 0;
  int linesBefore = 0;  // this node's session lines in TALVO.LOG before its session began
  std::string mark;  // where the preload tells which change it killed the session inside
  bool silent = false, sawFree = false;  // a silence under way; the data lock came free in it
};

// A caller who mostly runs and answers, sometimes shops, and now and then sits silent at
// whatever prompt is up (the lock must not be held across it).
std::string CallerKey(std::mt19937& rng) {
  static const char* kKeys[] = {"1", "1", "1", "y",    "y", "\r", "\r", "\r", "2", "1", "2",
                                "3", "4", "5", "\x1b", "n", "y",  "h",  "\r", "Y", "N"};
  return kKeys[rng() % (sizeof kKeys / sizeof *kKeys)];
}

// A strong tractor's caller runs and runs, for the purse.
std::string RunnerKey(std::mt19937& rng) {
  static const char* kKeys[] = {"1", "y", "\r", "1", "y", "\r", "x", "\r"};
  return kKeys[rng() % (sizeof kKeys / sizeof *kKeys)];
}

struct LeagueRun {
  fakes::TempDir shared;
  std::vector<Node> nodes;
  int sessions = 0, hangups = 0, kills = 0, quits = 0;
  int killedAfterTheirLine = 0;  // killed once the session's line was written (leaving anyway)
  std::map<std::string, int> killedInside;  // kills the preload made, by the change
  fakes::TempDir marks;
  int silences = 0, heldThroughSilences = 0;  // whole silences, and those the lock never freed
  // Each node in its own working folder, on the shared one by --data; else every node is
  // started in the shared folder itself.
  bool ownFolders = false;

  std::unique_ptr<SessionRunner> RunnerFor(Node& n) {
    auto r = std::make_unique<SessionRunner>();
    if (ownFolders) {
      r->WriteFile("DOOR.SYS", DoorSysFor(n.name, n.number));
      return r;
    }
    std::filesystem::remove_all(r->dir().path());
    std::filesystem::create_directory_symlink(shared.path(), r->dir().path());
    std::string sub = "NODE" + std::to_string(n.number);
    std::filesystem::create_directories(shared.File(sub));
    shared.Write(sub + "/DOOR.SYS", DoorSysFor(n.name, n.number));
    shared.Write("TALVO" + std::to_string(n.number) + ".CFG",
                 "HZB Nationals BBS\r\nThe Sysop\r\n" + sub + "/\r\n2\r\n");
    return r;
  }

  void StartSession(Node& n, std::mt19937& rng, const SharedTime& time) {
    n.name = n.names[static_cast<std::size_t>(n.session) % n.names.size()];
    ++n.session;
    n.runner = RunnerFor(n);
    n.end = static_cast<End>(rng() % 4);
    n.endAt = Clock::now() + std::chrono::milliseconds(1200 + rng() % 4500);
    n.quietUntil = Clock::now();
    n.ended = false;
    // Every session is killed at a write picked at random inside the month's start, which only
    // the first loads after midnight make (they are killed until one gets through), or after
    // it; a strong tractor's inside its first full pull too, or after it. The preload marks
    // which change it was.
    const bool strong = n.name.starts_with("PULLER");
    n.mark = marks.File("node" + std::to_string(n.number) + "." + std::to_string(n.session));
    n.runner->SetEnvironment({"LD_PRELOAD=" + fakes::FakeTimeLibrary() + ":" + TALVO_KILL_AT_WRITE,
                              std::string("TALVO_KILL_AFTER=") +
                                  (strong ? "what full pull|what month start" : "what month start"),
                              "TALVO_KILL_AT=" + std::to_string(1 + rng() % 40),
                              "TALVO_KILL_MARK=" + n.mark});
    if (strong) n.endAt += std::chrono::milliseconds(2000);  // time for runs
    n.silent = false;
    setenv("FAKETIME", time.Now().c_str(), 1);
    n.linesBefore = SessionLines(n);
    if (ownFolders)
      n.runner->Start({"TALVO.CFG", "STDIO", "--data", shared.path()});
    else
      n.runner->Start({"TALVO" + std::to_string(n.number) + ".CFG", "STDIO"});
    ++sessions;
  }

  // A node's session lines in TALVO.LOG: one session at a time runs on a node, so what comes
  // between its start and its end is that session's.
  int SessionLines(const Node& n) const {
    if (!shared.Has(league::kLogFile)) return 0;
    const std::string mine = "node=" + std::to_string(n.number) + " end=";
    int count = 0;
    for (const std::string& line : base::TextLines(shared.Read(league::kLogFile)))
      if (line.find(mine) != std::string::npos) ++count;
    return count;
  }

  // Reaps a finished session; true when the node is free for the next one.
  bool Finish(Node& n) {
    if (!n.runner) return true;
    if (n.runner->Running()) return false;
    int status = n.runner->WaitExit(2000);
    EXPECT_FALSE(status == 128 + SIGSEGV || status == 128 + SIGABRT ||
                 n.runner->errors().find("runtime error") != std::string::npos ||
                 n.runner->errors().find("Sanitizer") != std::string::npos)
        << n.runner->errors();
    const int lines = SessionLines(n) - n.linesBefore;
    if (status == 128 + SIGKILL) {
      ++kills;
      // A kill may come after the session wrote its line, on its way out.
      EXPECT_LE(lines, 1) << "node " << n.number;
      killedAfterTheirLine += lines;
      if (!(n.ended && n.end == End::Kill)) {
        std::ifstream mark(n.mark);
        std::string change;
        std::getline(mark, change);
        ++killedInside[change];
      }
    } else {
      // A hung-up caller exits as carrier lost, unless he had left on his own just before.
      if (n.end != End::Quit && status != 0) {
        EXPECT_EQ(status, door::kExitCarrierLost) << n.runner->errors();
      } else {
        EXPECT_EQ(status, 0) << n.runner->errors();
      }
      EXPECT_EQ(n.runner->output().find("already on the track"), std::string::npos);
      EXPECT_EQ(lines, 1) << "node " << n.number << "'s session left no line of its own";
      ++(n.end == End::Quit ? quits : hangups);
    }
    if (ownFolders) {
      for (std::string_view name : {league::kLockFile, league::kLogFile, league::kLedgerFile,
                                    league::kPlayersFile, league::kPotFile, league::kTrackFile})
        EXPECT_FALSE(n.runner->HasFile(name)) << name << " in node " << n.number << "'s folder";
    }
    n.runner.reset();
    return true;
  }
};

// Sets the environment that puts every node started from here on the shared fake clock.
struct FakeTimeEnv {
  FakeTimeEnv() {
    setenv("LD_PRELOAD", fakes::FakeTimeLibrary().c_str(), 1);
    setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
    setenv("TZ", "UTC", 1);
    // The sanitizer build wants its runtime first; the preloaded clock comes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    saved_ = asan ? asan : "";
    std::string opts = saved_.empty() ? "" : saved_ + ":";
    setenv("ASAN_OPTIONS", (opts + "verify_asan_link_order=0").c_str(), 1);
  }
  ~FakeTimeEnv() {
    unsetenv("LD_PRELOAD");
    unsetenv("FAKETIME");
    unsetenv("FAKETIME_DONT_FAKE_MONOTONIC");
    if (saved_.empty())
      unsetenv("ASAN_OPTIONS");
    else
      setenv("ASAN_OPTIONS", saved_.c_str(), 1);
  }
  std::string saved_;
};

// What the sysop's tool did beside the nodes, run as a user of its own.
struct ToolRuns {
  std::map<std::string, std::map<int, int>> statuses;  // command: exit status, how many times
  int removed = -1;  // the status of its remove (the last try)
  std::vector<std::string> said;                       // what it said when it did not succeed
};

// The guide's sharing for a folder the test made as root: its group users' (setgid, group
// write), every file in it the group's to write.
void ShareWithGroup(const std::string& folder, gid_t group) {
  ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    ASSERT_EQ(lchown(e.path().c_str(), static_cast<uid_t>(-1), group), 0);
    chmod(e.path().c_str(), e.is_directory() ? 02775 : 0664);
  }
}

// toolAs: run the tool beside the nodes, again and again, as this user (nullptr: no tool).
void PlayTheLeague(bool ownFolders, fakes::UnixUsers* toolAs = nullptr) {
  const int nodeCount = Soak() > 1 ? 16 : 8;
  const auto playFor = std::chrono::seconds(Soak() > 1 ? 40 : 12);
  std::mt19937 rng(4242);

  LeagueRun run;
  run.ownFolders = ownFolders;
  // December's league under way: two callers from earlier in the month and a purse.
  run.shared.Write("NUMONTH.DAT", "12-01-2026\r\n");
  run.shared.Write("HIGHPLYR.TXT", " 1.) OLD TIMER $20,000\r\n");
  // Each node's first caller comes back with a strong tractor, so full pulls happen.
  std::string players = league::EncodePlayer(fakes::NewPlayer("OLD TIMER", 20000, 12, 30, 2026));
  std::set<std::string> earlier = {"OLD TIMER"};
  for (int i = 1; i <= nodeCount; ++i) {
    league::PlayerRecord strong =
        fakes::NewPlayer("PULLER " + std::to_string(i), 200000, 12, 30, 2026);
    strong.pulls = 20;
    strong.motor_grade = 5;
    strong.weight_tons = 14;
    players += league::EncodePlayer(strong);
    earlier.insert("PULLER " + std::to_string(i));
  }
  if (toolAs) {
    // Last in the file, so the tool may remove him while the others play.
    players += league::EncodePlayer(fakes::NewPlayer("RETIRED", 5000, 12, 3, 2026));
    earlier.insert("RETIRED");
  }
  run.shared.Write("PLAYERS.DAT", players);
  league::PotRecord pot;
  league::SetText(pot.king_name, "OLD TIMER");
  pot.purse = 123456.78;
  pot.king_day = 2;
  pot.king_month = 12;
  run.shared.Write("PULLPOT.DAT", league::EncodePot(pot));
  run.shared.Write("TALVO.LDG", "");
  ToolRuns tool;
  if (toolAs) {
    run.shared.Write("TALVO.LCK", "");
    ShareWithGroup(run.shared.path(), toolAs->Gid("bbs"));
    if (::testing::Test::HasFatalFailure()) return;
  }

  // Midnight at the end of December comes 8 seconds into the run.
  std::tm start{};
  start.tm_year = 2026 - 1900;
  start.tm_mon = 11;
  start.tm_mday = 31;
  start.tm_hour = 23;
  start.tm_min = 59;
  start.tm_sec = 52;
  SharedTime time(start);
  FakeTimeEnv env;
  platform::RealFiles files(run.shared.path());
  league::LeagueLocks locks(files);

  run.nodes.resize(static_cast<std::size_t>(nodeCount));
  for (int i = 0; i < nodeCount; ++i) {
    Node& n = run.nodes[static_cast<std::size_t>(i)];
    n.number = i + 1;
    // Each node's own callers, so no caller is on two nodes at once; one name carries a
    // control byte, which the log must show as '?'.
    n.names = {"PULLER " + std::to_string(i + 1), "CALLER " + std::to_string(i + 1)};
    if (i == 3) n.names[1] = "TAB\tCALLER";
  }

  const auto stopStarting = Clock::now() + playFor;
  const auto giveUp = stopStarting + std::chrono::seconds(40);
  // The sysop's tool beside the nodes, on the real clock and as a user of its own: the
  // readers, the bulletins, check, and once a remove of a player from before the run.
  std::thread sysop;
  if (toolAs) {
    const std::string script = toolAs->RunAs("sysop", TALVO_SYSOP_BINARY);
    sysop = std::thread([&tool, &run, script, stopStarting] {
      const std::vector<std::vector<std::string>> commands = {
          {"bulletins"}, {"standings"}, {"pot"}, {"who"}, {"check"}};
      fakes::TempDir scratch;
      for (std::size_t i = 0; Clock::now() < stopStarting; ++i) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", script,
                                         "--data", run.shared.path(), "--wait", "2"};
        // Refused (status 3) while a session plays a record after it: tried again.
        const bool remove = i % 10 == 0 && (tool.removed == -1 || tool.removed == sysop::kBusy);
        const auto& words = remove ? std::vector<std::string>{"remove", "RETIRED"}
                                   : commands[i % commands.size()];
        argv.insert(argv.end(), words.begin(), words.end());
        // Without the nodes' sped-up clock, which is root's shared memory.
        const fakes::Ran r = fakes::RunProgram(argv, scratch.File("out"), 30000, {"LD_PRELOAD="});
        if (remove)
          tool.removed = r.status;
        else
          ++tool.statuses[words[0]][r.status];
        if (r.status != 0 && !(remove && r.status == sysop::kBusy))
          tool.said.push_back(words[0] + ": " + r.out);
      }
    });
  }
  for (bool busy = true; busy && Clock::now() < giveUp;) {
    busy = false;
    for (Node& n : run.nodes) {
      if (run.Finish(n)) {
        if (Clock::now() >= stopStarting) continue;
        run.StartSession(n, rng, time);
      }
      busy = true;
      auto now = Clock::now();
      if (now >= stopStarting) n.endAt = std::min(n.endAt, now);  // time to wind up
      if (n.ended) {
        n.runner->Pump(2);
        continue;
      }
      if (now >= n.endAt && n.end != End::Quit) {
        n.ended = true;
        if (n.end == End::CloseInput) n.runner->CloseInput();
        if (n.end == End::Hup) n.runner->Signal(SIGHUP);
        if (n.end == End::Kill) n.runner->Signal(SIGKILL);
        continue;
      }
      if (now < n.quietUntil) {
        // While its caller is silent the data lock comes free, however busy the others are:
        // no node holds it across a wait for its caller.
        if (!n.sawFree) n.sawFree = locks.TryData().lock != nullptr;
        n.runner->Pump(2);  // sits at whatever prompt is up
        continue;
      }
      if (n.silent) {
        n.silent = false;
        ++run.silences;
        if (!n.sawFree) ++run.heldThroughSilences;
      }
      if (rng() % 40 == 0) {
        n.quietUntil = now + std::chrono::milliseconds(1500);
        n.silent = true;
        n.sawFree = false;
        continue;
      }
      const bool leaving = now >= n.endAt;
      const bool strong = n.name.starts_with("PULLER");
      n.runner->Type(leaving ? (rng() % 2 ? "q" : "\r") : strong ? RunnerKey(rng) : CallerKey(rng));
      n.runner->Pump(static_cast<int>(3 + rng() % 10));
    }
  }
  if (sysop.joinable()) sysop.join();
  for (Node& n : run.nodes) {
    if (n.runner && n.runner->Running()) {
      ADD_FAILURE() << "node " << n.number << " never ended:\n" << n.runner->screen().Dump();
      n.runner->Signal(SIGKILL);
      n.runner->WaitExit(2000);
    }
    run.Finish(n);
  }

  // ---- the oracle ----
  std::vector<Entry> ledger = ReadLedger(run.shared.Read("TALVO.LDG"));
  ASSERT_FALSE(ledger.empty());

  // The purse: every change applied to the one before it, in the order they were made.
  double purse = pot.purse;
  int fees = 0, wins = 0;
  int64_t longestWaitUs = 0;
  for (const Entry& e : ledger) longestWaitUs = std::max(longestWaitUs, e.waitUs);
  for (const Entry& e : ledger) {
    if (e.what != "pot") continue;
    SCOPED_TRACE("pot " + e.f.at("kind") + " by node " + std::to_string(e.node));
    const std::string& kind = e.f.at("kind");
    if (e.f.at("before") != "-") {
      EXPECT_EQ(Num(e.f.at("before")), purse) << "a change was lost or applied to a stale purse";
    }
    const double amount = Num(e.f.at("amount")), before = Num(e.f.at("before")),
                 after = Num(e.f.at("after"));
    if (kind == "fee") {
      ++fees;
      EXPECT_EQ(after, before + amount);
    } else if (kind == "win") {
      ++wins;
      EXPECT_EQ(amount, before);
      EXPECT_EQ(after, 50000);
    } else if (kind == "bonus") {
      EXPECT_EQ(after, before + 50000);
    } else if (kind == "newmonth") {
      EXPECT_EQ(after, 10000);
    }
    purse = after;
  }
  const double storedPurse = league::DecodePot(run.shared.Read("PULLPOT.DAT")).purse;
  EXPECT_EQ(storedPurse, purse);

  // Every caller's record: each load finds what his last save stored; the month's start
  // wipes the board and leaves its first caller alone in record 1.
  struct Saved {
    double cash = 0;
    int rec = 0;
    const Entry* by = nullptr;
  };
  std::map<std::string, Saved> board;
  int rollovers = 0, rejoins = 0;
  for (const Entry& e : ledger) {
    if (e.what == "rollover") {
      ++rollovers;
      board.clear();
    } else if (e.what == "rejoin") {
      ++rejoins;
    } else if (e.what == "remove") {
      board.erase(e.name);
      earlier.erase(e.name);
    } else if (e.what == "save") {
      board[e.name] = {Num(e.f.at("cash")), std::atoi(e.f.at("rec").c_str()), &e};
    } else if (e.what == "load" && e.f.at("stored") != "new") {
      auto it = board.find(e.name);
      if (it == board.end()) {
        // Records stored before the run began.
        EXPECT_TRUE(earlier.count(e.name)) << e.name;
        continue;
      }
      EXPECT_EQ(Num(e.f.at("stored")), it->second.cash)
          << e.name << "'s record was changed by another node";
    }
  }
  EXPECT_EQ(rollovers, 1) << "the month must start once";
  EXPECT_EQ(run.shared.Read("NUMONTH.DAT"), "01-01-2027\r\n");

  const std::string all = run.shared.Read("PLAYERS.DAT");
  ASSERT_EQ(all.size() % 94, 0u);
  std::set<std::string> stored;
  for (std::size_t at = 0; at < all.size(); at += 94) {
    league::PlayerRecord r = league::DecodePlayer(std::string_view(all).substr(at, 94));
    std::string name(game::TrimRight(league::Text(r.name)));
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    SCOPED_TRACE(name);
    EXPECT_TRUE(stored.insert(name).second) << "a name stands twice";
    auto it = board.find(name);
    ASSERT_NE(it, board.end()) << "a record nobody saved this month";
    EXPECT_EQ(it->second.rec, static_cast<int>(at / 94) + 1) << "saved into another place";
    EXPECT_EQ(r.cash, it->second.cash);
  }
  for (const auto& [name, saved] : board) EXPECT_TRUE(stored.count(name)) << "lost " << name;
  EXPECT_FALSE(run.shared.Has("TALVO.JNL")) << "a change cut short was never put back";

  // The session log: one whole line for every session that was not killed, and one for every
  // change a killed node left cut short, put back by the next.
  const std::string log = run.shared.Read("TALVO.LOG");
  int logLines = 0, putBack = 0;
  for (const std::string& line : base::TextLines(log)) {
    if (line.find(" end=") != std::string::npos) ++logLines;
    if (line.find(" journal=rolled-back ") != std::string::npos) ++putBack;
  }
  EXPECT_EQ(logLines, run.sessions - run.kills + run.killedAfterTheirLine);
  // Both kinds of change were killed inside at least once (the month's start, which one node
  // makes, only in the runs without the tool: the other two see to it).
  EXPECT_GT(run.killedInside["what full pull"], 0);
  if (!toolAs) {
    EXPECT_GT(run.killedInside["what month start"], 0);
  }
  EXPECT_EQ(log.find('\t'), std::string::npos);
  for (const char* how : {"end=quit", "end=hang-up"}) EXPECT_NE(log.find(how), std::string::npos);

  // Nodes sat silent at prompts all along, and the data lock came free in every silence.
  EXPECT_GT(run.silences, 0);
  EXPECT_EQ(run.heldThroughSilences, 0) << "of " << run.silences << " silences";
  std::string toolSummary;
  if (toolAs) {
    // Every command of the tool ended on its own, none crashed; its remove landed or was
    // refused with nothing changed, and its ledger line stands only when it landed.
    int runs = 0;
    for (const auto& [command, byStatus] : tool.statuses) {
      toolSummary += " " + command + ":";
      for (const auto& [status, times] : byStatus) {
        runs += times;
        toolSummary += " " + std::to_string(times) + "x" + std::to_string(status);
        EXPECT_TRUE(status >= 0 && status < 128) << command << " ended " << status;
      }
      EXPECT_TRUE(byStatus.count(0)) << command << " never succeeded";
    }
    EXPECT_GT(runs, 10);
    const bool removeLine = std::any_of(ledger.begin(), ledger.end(), [](const Entry& e) {
      return e.what == "remove" && e.name == "RETIRED";
    });
    EXPECT_EQ(removeLine, tool.removed == 0) << "remove ended " << tool.removed;
    toolSummary += "; remove: " + std::to_string(tool.removed);
    for (const std::string& line : tool.said) std::printf("tool: %s", line.c_str());
  }
  std::printf(
      "league (%s): %d nodes, %d sessions (%d quit, %d hang-ups, %d kills), %zu ledger lines, "
      "%d fees, %d purses won, %d rollover, %d rejoins; killed from inside %d full pulls and %d "
      "month "
      "starts, %d changes put back; longest lock "
      "wait %.3f ms; purse %.2f balanced%s%s\n",
      ownFolders ? "own working folders, --data" : "in the data folder", nodeCount, run.sessions,
      run.quits, run.hangups, run.kills, ledger.size(), fees, wins, rollovers, rejoins,
      run.killedInside["what full pull"], run.killedInside["what month start"], putBack,
      static_cast<double>(longestWaitUs) / 1000.0, storedPurse,
      toolAs ? "; the tool as a third user:" : "", toolSummary.c_str());
}

TEST(League, EightNodesBalanceToTheCentAcrossTheMonthsEnd) {
  REQUIRE_TOOL(fakes::FakeTimeLibrary(), "libfaketime (package faketime)");
  PlayTheLeague(/*ownFolders=*/false);
}

// The board's usual set-up: each node in a working folder of its own, the league's files (and
// its locks) in the one named by --data.
TEST(League, EightNodesInTheirOwnFoldersBalanceToTheCentAcrossTheMonthsEnd) {
  REQUIRE_TOOL(fakes::FakeTimeLibrary(), "libfaketime (package faketime)");
  PlayTheLeague(/*ownFolders=*/true);
}

// The guide's many users: the nodes in their own folders, and the sysop's tool beside them as a
// user of its own in the folder's group, reading, rebuilding the bulletins, checking and once
// removing a player while they play; the books still balance to the cent.
TEST(League, TheToolAsAThirdUserBesideEightNodesBalancesToTheCent) {
  REQUIRE_TOOL(fakes::FakeTimeLibrary(), "libfaketime (package faketime)");
  if (!fakes::UnixUsers::CanMake()) {
    if (fakes::InCi()) FAIL() << "real users are needed: run the tests as root";
    GTEST_SKIP() << "real users can be made only as root";
  }
  fakes::UnixUsers users;
  ASSERT_TRUE(users.AddUser("sysop"));
  ASSERT_TRUE(users.AddGroup("bbs", {"sysop"}));
  PlayTheLeague(/*ownFolders=*/true, &users);
}

// The same caller on two nodes: the second is sent back at once, the first plays on unharmed.
TEST(League, SameCallerOnTwoNodes) {
  LeagueRun run;
  const fakes::TempDir& shared = run.shared;
  Node first, second;
  first.number = 1;
  second.number = 2;
  first.name = second.name = "JOHN DOE";
  first.runner = run.RunnerFor(first);
  second.runner = run.RunnerFor(second);

  first.runner->Start({"TALVO1.CFG", "STDIO"});
  bool atMenu = false;
  for (int i = 0; i < 20 && !atMenu; ++i) {
    first.runner->Type("\r");
    atMenu = first.runner->WaitFor("Choose", 500);
  }
  ASSERT_TRUE(atMenu) << first.runner->screen().Dump();
  const std::string players = shared.Read("PLAYERS.DAT"), purse = shared.Read("PULLPOT.DAT");

  second.runner->Start({"TALVO2.CFG", "STDIO"});
  EXPECT_TRUE(second.runner->WaitFor("already on the track on another node", 8000))
      << second.runner->screen().Dump();
  EXPECT_EQ(second.runner->WaitExit(8000), 0);
  EXPECT_EQ(shared.Read("PLAYERS.DAT"), players);
  EXPECT_EQ(shared.Read("PULLPOT.DAT"), purse);
  // Sent back, the session still leaves its line, with the reason.
  const std::string sentBack = shared.Read("TALVO.LOG");
  EXPECT_NE(sentBack.find(" node=2 end=same-caller runs=0/0"), std::string::npos) << sentBack;
  EXPECT_NE(sentBack.find("name=JOHN DOE\r\n"), std::string::npos) << sentBack;

  // The first node sits at its menu, then at the pause after a run: the data lock is free.
  platform::RealFiles files(shared.path());
  league::LeagueLocks locks(files);
  auto free = [&] {
    EXPECT_TRUE(locks.TryData().lock) << "held while the node waits for its caller";
  };
  free();
  for (const char* key : {"1", "Y"}) {
    first.runner->Type(key);
    first.runner->Pump(300);
  }
  EXPECT_TRUE(first.runner->WaitFor("<Paused>", 5000)) << first.runner->screen().Dump();
  free();
  for (int i = 0; i < 60 && first.runner->Running(); ++i) {
    first.runner->Type(i % 2 ? "\r" : "q");
    first.runner->Pump(150);
  }
  EXPECT_EQ(first.runner->WaitExit(10000), 0);
  league::PlayerRecord john = league::DecodePlayer(shared.Read("PLAYERS.DAT").substr(0, 94));
  EXPECT_EQ(game::TrimRight(league::Text(john.name)), "JOHN DOE");
  EXPECT_EQ(shared.Read("PLAYERS.DAT").size(), 94u);
  EXPECT_NE(shared.Read("TALVO.LOG").find("name=JOHN DOE"), std::string::npos);
}

}  // namespace
