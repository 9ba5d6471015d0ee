// The league's locks on the real program wherever the board puts it: nodes in their own working
// folders on one data folder, a lock file that cannot be used, a ledger that is a FIFO, nodes
// hung up while they wait for a lock, a name made to share another's hash, and the start-up
// sweep beside a writer stopped in the middle of a replace.
#include "league/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/ending.h"
#include "league/log.h"
#include "league/records.h"
#include "league/track.h"
#include "platform/linux_basics.h"
#include "support/league_node.h"
#include "support/session_runner.h"
#include "sysop/sysop.h"

namespace {

namespace fs = std::filesystem;
using fakes::SessionRunner;
using fakes::TempDir;

constexpr int kWait = fakes::kNodeWait;
using fakes::MakeLeague;
using fakes::Now;
using Node = fakes::LeagueNode;

league::Name23 Stored(std::string_view name) {
  league::Name23 n;
  league::SetText(n, name);
  return n;
}

// Every file and folder under dir with its bytes, the lock file and the log aside.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == league::kLockFile || name == league::kLogFile) continue;
    if (!e.is_regular_file()) {
      out[name] = "not a file";
      continue;
    }
    std::ifstream f(e.path(), std::ios::binary);
    std::ostringstream b;
    b << f.rdbuf();
    out[name] = b.str();
  }
  return out;
}

// Makes a file look as if nobody had written it for an hour.
void Age(const std::string& path) {
  timespec old[2];
  old[0].tv_sec = old[1].tv_sec = time(nullptr) - 3600;
  old[0].tv_nsec = old[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".talvotmp.") != std::string::npos)
      out.push_back(e.path().filename().string());
  return out;
}

int Tool(const std::vector<std::string>& args, sysop::Output& o) {
  platform::SystemClock clock;
  return sysop::Main(args, clock, o);
}

// Nodes each in their own working folder lock against each other in the data folder: the same
// caller is sent back on a second node, the tool sees him playing, and nothing of the league
// (locks, log, the sweep's work) lands in a working folder.
TEST(Locks, NodesInTheirOwnFoldersLockInTheDataFolder) {
  TempDir data;
  MakeLeague(data, {"AL", "JOHN DOE"});
  Node first(data.path(), "JOHN DOE", 1), second(data.path(), "JOHN DOE", 2);
  // What killed runs left: in the data folder and in a node's own folder.
  data.Write("PULLPOT.DAT.talvotmp.a1b2c3d4e5f6", "left");
  Age(data.File("PULLPOT.DAT.talvotmp.a1b2c3d4e5f6"));
  second.run.WriteFile("DOOR.SYS.talvotmp.a1b2c3d4e5f6", "left");
  Age(second.run.dir().File("DOOR.SYS.talvotmp.a1b2c3d4e5f6"));

  first.Start();
  ASSERT_TRUE(first.ToMenu());
  const auto league = Snapshot(data.path());
  second.Start();
  EXPECT_TRUE(second.run.WaitFor("already on the track on another node", kWait))
      << second.run.screen().Dump() << second.run.errors();
  EXPECT_EQ(second.run.WaitExit(kWait), 0);
  EXPECT_TRUE(Temporaries(data.path()).empty());
  EXPECT_TRUE(Temporaries(second.run.dir().path()).empty());
  EXPECT_EQ(Snapshot(data.path()), league);

  sysop::Output o;
  EXPECT_EQ(Tool({"--data", data.path(), "--wait", "1", "remove", "JOHN DOE"}, o), sysop::kBusy);
  EXPECT_NE(o.err.find("JOHN DOE is playing on a node now"), std::string::npos) << o.err;

  EXPECT_EQ(first.Quit(), 0);
  for (const SessionRunner* node : {&first.run, &second.run})
    for (std::string_view name :
         {league::kLockFile, league::kLogFile, league::kPlayersFile, league::kTrackFile})
      EXPECT_FALSE(node->HasFile(name)) << name << " in a node's own folder";
  EXPECT_TRUE(data.Has("TALVO.LCK"));
  EXPECT_NE(data.Read("TALVO.LOG").find("name=JOHN DOE"), std::string::npos);
  sysop::Output after;
  EXPECT_EQ(Tool({"--data", data.path(), "--wait", "1", "remove", "JOHN DOE"}, after), sysop::kOk)
      << after.err;
}

// A lock file the node cannot use keeps nobody off, so the session is refused before anything
// is read or written, with the reason on the console and in the log.
TEST(Locks, ALockFileThatCannotBeUsedRefusesTheSession) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
      {"a link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }},
      {"a dangling link", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    MakeLeague(data, {"AL", "JOHN DOE"});
    data.Write("TALVO.LDG", "");
    c.make(data.File("TALVO.LCK"));
    const auto before = Snapshot(data.path());
    Node node(data.path(), "JOHN DOE", 1);
    node.Start();
    EXPECT_TRUE(node.run.WaitFor("cannot be played right now", kWait)) << node.run.screen().Dump();
    EXPECT_EQ(node.run.WaitExit(kWait), 0);
    EXPECT_EQ(Snapshot(data.path()), before);
    EXPECT_NE(node.run.errors().find("TALVO.LCK cannot be opened, read, written and locked"),
              std::string::npos)
        << node.run.errors();
    const std::string log = data.Read("TALVO.LOG");
    EXPECT_NE(log.find(" end=refused "), std::string::npos) << log;
    EXPECT_NE(log.find(" why=\"TALVO.LCK cannot be opened"), std::string::npos) << log;
    EXPECT_NE(log.find("every data file was left as it is\" name-field=\"DOOR.SYS line 10, the real "
                       "name\" name=JOHN DOE\r\n"),
              std::string::npos)
        << log;
  }
}

// A ledger that is a FIFO is skipped with a console line, whether it was one at the load or
// became one while the caller played: the node never waits on it while it holds the data lock.
// Nor on a log that is a FIFO at the session's end.
TEST(Locks, ALedgerThatIsAFifoIsSkipped) {
  TempDir data;
  MakeLeague(data, {"AL", "JOHN DOE"});
  ASSERT_EQ(mkfifo(data.File("TALVO.LDG").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(data.File("TALVO.LOG").c_str(), 0666), 0);
  Node atLoad(data.path(), "JOHN DOE", 1);
  atLoad.Start();
  ASSERT_TRUE(atLoad.ToMenu());
  EXPECT_TRUE(atLoad.Pull());
  EXPECT_EQ(atLoad.Quit(), 0);
  EXPECT_NE(atLoad.run.errors().find("TALVO.LDG is there but is no regular file"),
            std::string::npos)
      << atLoad.run.errors();
  EXPECT_NE(atLoad.run.errors().find("Could not write TALVO.LOG"), std::string::npos)
      << atLoad.run.errors();
  EXPECT_EQ(fs::status(data.File("TALVO.LOG")).type(), fs::file_type::fifo);

  fs::remove(data.File("TALVO.LOG"));
  fs::remove(data.File("TALVO.LDG"));
  data.Write("TALVO.LDG", "");
  Node later(data.path(), "AL", 2);
  later.Start();
  ASSERT_TRUE(later.ToMenu());
  const std::string kept = data.Read("TALVO.LDG");
  EXPECT_NE(kept.find("load "), std::string::npos);
  fs::remove(data.File("TALVO.LDG"));
  ASSERT_EQ(mkfifo(data.File("TALVO.LDG").c_str(), 0666), 0);
  const std::string players = data.Read("PLAYERS.DAT");
  EXPECT_TRUE(later.Pull());
  EXPECT_EQ(later.Quit(), 0);
  EXPECT_NE(later.run.errors().find("Could not write TALVO.LDG"), std::string::npos)
      << later.run.errors();
  EXPECT_NE(data.Read("PLAYERS.DAT"), players) << "the run was not stored";
  EXPECT_EQ(fs::status(data.File("TALVO.LDG")).type(), fs::file_type::fifo);
}

// Nodes that wait for a data lock another holds end at a hang-up or a stop signal, having
// written nothing but their lines in the log.
TEST(Locks, AHangUpEndsANodeWaitingForTheLock) {
  TempDir data;
  MakeLeague(data, {"AL", "JOHN DOE", "JANE ROE"});
  data.Write("TALVO.LDG", "");
  const auto before = Snapshot(data.path());
  platform::RealFiles files(data.path());
  league::LeagueLocks locks(files);
  platform::LockResult held = locks.Data();
  ASSERT_TRUE(held.lock);

  Node hup(data.path(), "JOHN DOE", 1), term(data.path(), "JANE ROE", 2);
  hup.Start();
  term.Start();
  // Claimed, so past start-up and at the load, where the data lock is taken.
  for (const char* name : {"JOHN DOE", "JANE ROE"}) {
    bool claimed = false;
    for (int i = 0; i < 400 && !claimed; ++i) {
      claimed = locks.Claimed(Stored(name)) == true;
      if (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(claimed) << name;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(hup.run.Running());
  ASSERT_TRUE(term.run.Running());
  for (auto [node, sig] : {std::pair{&hup, SIGHUP}, std::pair{&term, SIGTERM}}) {
    SCOPED_TRACE(sig == SIGHUP ? "SIGHUP" : "SIGTERM");
    // The data lock is still held here, so only the signal can have ended the wait.
    node->run.Signal(sig);
    EXPECT_EQ(node->run.WaitExit(kWait), door::kExitCarrierLost) << node->run.errors();
  }
  held.lock.reset();
  EXPECT_EQ(Snapshot(data.path()), before);
  // Each session's line says it was hung up, with nothing played.
  const std::string log = data.Read("TALVO.LOG");
  for (const char* line :
       {" node=1 end=hang-up runs=0/0 cash=0.00/0.00 won=0.00 name-field=\"DOOR.SYS line 10, the real "
        "name\" name=JOHN DOE\r\n",
        " node=2 end=hang-up runs=0/0 cash=0.00/0.00 won=0.00 name-field=\"DOOR.SYS line 10, the real "
        "name\" name=JANE ROE\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// A lock holder stopped in the middle of its hold (SIGSTOP) keeps no session waiting past the
// caller's time: the wait ends with his time limit, the reason in TALVO.LOG, nothing stored. The
// tool's --wait holds for the bulletins lock as for the data lock.
TEST(Locks, AStoppedHolderKeepsNobodyPastHisTime) {
  TempDir data;
  MakeLeague(data, {"AL", "JOHN DOE"});
  data.Write("TALVO.LDG", "");
  const auto before = Snapshot(data.path());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    platform::RealFiles files(data.path());
    league::LeagueLocks locks(files);
    platform::LockResult d = locks.Bulletins(), b = locks.Data();
    const char ok = d.lock && b.lock ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    raise(SIGSTOP);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(ok, 'y');
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaped{holder};

  Node john(data.path(), "JOHN DOE", 1);
  fakes::DoorSysCaller c;
  c.name = "JOHN DOE";
  c.minutesLeft = 1;  // six real seconds on the sped-up clock
  john.run.WriteFile("DOOR.SYS", fakes::MakeDoorSys(c));
  const auto start = std::chrono::steady_clock::now();
  john.Start();
  EXPECT_EQ(john.run.WaitExit(30000), door::kExitTimeUp) << john.run.errors();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(Snapshot(data.path()), before);
  const std::string log = data.Read("TALVO.LOG");
  EXPECT_NE(log.find("for the data lock of TALVO.LCK, which another program held all that time"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" runs=0/0 "), std::string::npos) << log;

  // The tool's own waits: the bulletins lock is held by the stopped holder as well.
  sysop::Output o;
  const auto toolStart = std::chrono::steady_clock::now();
  EXPECT_NE(Tool({"--data", data.path(), "--wait", "1", "bulletins"}, o), sysop::kOk) << o.out;
  EXPECT_LT(std::chrono::steady_clock::now() - toolStart, std::chrono::milliseconds(2500));
  EXPECT_NE(o.err.find("locked"), std::string::npos) << o.err;
}

// The 40-bit FNV-1a of a stored name: a hash a caller can aim his name at.
uint64_t Fnv40(const league::Name23& name) {
  uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h % (uint64_t{1} << 40);
}

// A name made to share JOHN DOE's hash keeps him off no node and never makes the tool think
// he plays: callers are told apart by their whole names.
TEST(Locks, ANameMadeToShareAnothersHashKeepsNobodyOff) {
  const char* kJohn = "JOHN DOE";
  const char* kEvil = "EVIL WRDGQBUCAA";
  ASSERT_EQ(Fnv40(Stored(kJohn)), Fnv40(Stored(kEvil)));
  TempDir data;
  MakeLeague(data, {kEvil, kJohn});
  Node evil(data.path(), kEvil, 1);
  evil.Start();
  ASSERT_TRUE(evil.run.WaitFor("press any key...", kWait)) << evil.run.screen().Dump();

  platform::RealFiles files(data.path());
  league::LeagueLocks locks(files);
  EXPECT_EQ(locks.Claimed(Stored(kEvil)), true);
  EXPECT_EQ(locks.Claimed(Stored(kJohn)), false);
  Node john(data.path(), kJohn, 2);
  john.Start();
  EXPECT_TRUE(john.ToMenu());
  EXPECT_EQ(john.run.output().find("already on the track"), std::string::npos);
  EXPECT_EQ(john.Quit(), 0);

  // While the other still sits at his title, the tool takes JOHN DOE out as not playing.
  sysop::Output o;
  EXPECT_EQ(Tool({"--data", data.path(), "--wait", "1", "remove", kJohn}, o), sysop::kOk) << o.err;
  EXPECT_EQ(data.Read("PLAYERS.DAT").size(), 94u);
  evil.run.Type("x");
  ASSERT_TRUE(evil.run.WaitFor("{Q} Quit!", kWait)) << evil.run.screen().Dump();
  EXPECT_EQ(evil.Quit(), 0);
}

#ifdef TALVO_STOP_AT_FLOCK
// A writer stopped between creating its temporary and locking it (here the first load's month
// marker, under the data lock) for longer than a temporary may stand unlocked, while another
// node starts and sweeps: once it goes on, its replace is made. Where the file system has
// unnamed files the sweep never sees that temporary; where it has none, the writer finds his
// swept and makes another. The node that waits for the stopped writer's lock is hung up.
TEST(Locks, AWriterStoppedInAReplaceStillMakesItBesideTheSweep) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries only");
    TempDir data;
    for (const char* art : fakes::kShippedArt) data.Write(art, fakes::ShippedArt(art));
    Node writer(data.path(), "JOHN DOE", 1);
    const std::string mark = writer.run.dir().File("stopped");
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + TALVO_STOP_AT_FLOCK,
                                    "TALVO_STOP_MARK=" + mark,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"};
    if (!fakes::FakeTimeLibrary().empty()) env = fakes::SpedUpClock(10);
    env[0] = std::string("LD_PRELOAD=") + TALVO_STOP_AT_FLOCK +
             (fakes::FakeTimeLibrary().empty() ? "" : ":" + fakes::FakeTimeLibrary());
    env.push_back("TALVO_STOP_MARK=" + mark);
    if (!unnamed) env.push_back("TALVO_NO_UNNAMED=1");
    writer.run.SetEnvironment(env);
    writer.Start();
    int pid = 0;
    for (int i = 0; i < 400 && pid == 0; ++i) {
      std::ifstream f(mark);
      if (!(f >> pid)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(pid, 0) << writer.run.errors();
    // Stopped for an hour, as far as the sweep can tell.
    for (const auto& t : Temporaries(data.path())) Age(data.File(t));
    data.Write("PULLPOT.DAT.talvotmp.a1b2c3d4e5f6", "left by a killed run");
    Age(data.File("PULLPOT.DAT.talvotmp.a1b2c3d4e5f6"));

    Node other(data.path(), "JANE ROE", 2);
    other.Start();
    platform::RealFiles files(data.path());
    league::LeagueLocks locks(files);
    bool claimed = false;
    for (int i = 0; i < 400 && !claimed; ++i) {
      claimed = locks.Claimed(Stored("JANE ROE")) == true;
      if (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(claimed);  // past its sweep, waiting for the writer's data lock
    EXPECT_FALSE(data.Has("PULLPOT.DAT.talvotmp.a1b2c3d4e5f6"));
    // The stopped writer still holds the data lock: only the hang-up can have ended the wait.
    other.run.Signal(SIGHUP);
    EXPECT_EQ(other.run.WaitExit(kWait), door::kExitCarrierLost);
    EXPECT_TRUE(locks.TryData().busy);

    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(writer.ToMenu());
    EXPECT_EQ(writer.Quit(), 0);
    EXPECT_EQ(writer.run.errors().find("Could not write"), std::string::npos)
        << writer.run.errors();
    EXPECT_EQ(data.Read("NUMONTH.DAT"), Now().text + "\r\n");
    EXPECT_TRUE(Temporaries(data.path()).empty());
  }
}
#endif

}  // namespace
