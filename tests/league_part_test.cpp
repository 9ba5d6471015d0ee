// The league part on its own: a scratch data folder, real files and real locks, no door.
// Processes of their own where the locks must be another holder's (fcntl locks are a
// process's own).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "game/game.h"
#include "league/admin.h"
#include "league/bulletins.h"
#include "league/locks.h"
#include "league/log.h"
#include "league/records.h"
#include "league/session.h"
#include "league/standings.h"
#include "league/track.h"
#include "platform/linux_basics.h"
#include "support/fakes.h"
#include "support/session_runner.h"
#include "sysop/sysop.h"

namespace {

using league::PlayerRecord;
using league::PotRecord;

league::Dates Dec22() {
  league::Dates d;
  d.month_text = "12";
  d.day_text = "22";
  d.year_text = "2026";
  d.month_number = 12;
  d.day_number = 22;
  d.year_number = 2026;
  return d;
}

// One caller's session on the folder.
struct Caller {
  platform::Files* files;
  std::vector<std::string> notices;
  league::Session s;
  Caller(platform::Files& f, platform::Clock& clock, std::string_view name, int node = 1)
      : files(&f), s(files, clock) {
    s.notice = [this](const std::string& l) { notices.push_back(l); };
    s.SetCaller(name, node, "THE SYSOP", "TEST BBS");
    s.SetDates(Dec22());
  }
  league::Loaded Load() {
    EXPECT_FALSE(s.Claim());
    return s.Load();
  }
  const PlayerRecord& player() const { return s.Player(); }
};

struct Folder {
  fakes::TempDir dir;
  platform::RealFiles files{dir.path()};
  fakes::FakeClock clock;
  Folder() {
    dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
    dir.Write("HIGHPLYR.TXT", " 1.) NOBODY $1\r\n");
    dir.Write("TALVO.LDG", "");
  }
  void Players(const std::vector<PlayerRecord>& records) {
    std::string all;
    for (const auto& r : records) all += league::EncodePlayer(r);
    dir.Write("PLAYERS.DAT", all);
  }
  void Purse(double purse) {
    PotRecord p;
    league::SetText(p.king_name, "SOMEBODY");
    p.purse = purse;
    p.king_day = 21;
    p.king_month = 12;
    dir.Write("PULLPOT.DAT", league::EncodePot(p));
  }
  PotRecord StoredPot() const { return league::DecodePot(dir.Read("PULLPOT.DAT")); }
  PlayerRecord Stored(int n) const {
    return league::DecodePlayer(dir.Read("PLAYERS.DAT").substr((n - 1) * 94, 94));
  }
  std::vector<std::string> Ledger() const { return base::TextLines(dir.Read("TALVO.LDG")); }
};

// Runs f in a child process and returns its exit status (or 128 + the signal).
int InChild(const std::function<int()>& f) {
  const pid_t pid = fork();
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each operation re-reads what is stored, changes it and writes it in one hold, with its
// ledger line (dated) before the change.
TEST(LeaguePart, EachOperationStoresAndTellsTheLedger) {
  Folder f;
  f.Players({fakes::NewPlayer("ALICE", 30000, 12, 21, 2026)});
  f.Purse(20000);
  Caller john(f.files, f.clock, "JOHN DOE");
  const league::Loaded loaded = john.Load();
  ASSERT_FALSE(loaded.refusal);
  EXPECT_TRUE(loaded.freshTractor);
  EXPECT_EQ(john.s.RecordNumber(), 2);
  EXPECT_EQ(league::Text(f.Stored(2).name).substr(0, 8), "JOHN DOE");

  // A run: the fee taken and the run counted, stored with the purse's gain.
  PlayerRecord after = john.player();
  after.cash -= 1000;
  after.runs_today = 1;
  after.pulls = 1;
  EXPECT_EQ(john.s.StoreRun(after, {2000}).kind, league::Stored::kStored);
  EXPECT_EQ(f.Stored(2).cash, 9000);
  EXPECT_EQ(f.Stored(2).runs_today, 1);
  EXPECT_EQ(f.StoredPot().purse, 22000);

  // Another node's fee lands between: the next change adds to it, never to a stale purse.
  f.Purse(f.StoredPot().purse + 500);
  john.s.AddToPurse(100);
  EXPECT_EQ(f.StoredPot().purse, 22600);

  // A full pull takes the purse as stored, fee first.
  john.s.Change([&](PlayerRecord& p) { p = after; });
  EXPECT_EQ(john.s.TakePurse({2026, 12, 22}, 1000).kind, league::Stored::kStored);
  EXPECT_EQ(f.StoredPot().purse, 50000);
  EXPECT_EQ(f.Stored(2).cash, 9000 + 23600 + 5000);
  EXPECT_EQ(f.Stored(2).full_pulls, 1);
  EXPECT_EQ(league::Text(f.StoredPot().king_name).substr(0, 8), "JOHN DOE");

  const std::vector<std::string> ledger = f.Ledger();
  ASSERT_GE(ledger.size(), 4u);
  for (const auto& line : ledger)
    EXPECT_NE(line.find(" at=2026-12-22T12:00:00"), std::string::npos) << line;
  EXPECT_EQ(ledger.back().substr(0, 4), "save");
  EXPECT_NE(ledger[ledger.size() - 2].find(" kind=win "), std::string::npos);
}

// A run whose record the disk refuses pays the purse nothing yet: its fee waits for the save
// that stores the record, so the purse never holds money no stored record paid.
TEST(LeaguePart, ARunsFeeWaitsForItsRecord) {
  Folder f;
  f.Players({fakes::NewPlayer("JOHN DOE", 10000, 12, 21, 2026)});
  f.Purse(20000);
  fakes::FailingFiles files(f.dir.path());
  Caller john(files, f.clock, "JOHN DOE");
  ASSERT_FALSE(john.Load().refusal);
  files.failWrites = {"PLAYERS.DAT"};
  PlayerRecord after = john.player();
  after.cash -= 1000;
  john.s.Change([&](PlayerRecord& p) { p = after; });
  const league::Stored run = john.s.StoreRun(after, {2000});
  EXPECT_EQ(run.kind, league::Stored::kNotStored);
  EXPECT_EQ(run.fault->file, "PLAYERS.DAT");
  EXPECT_EQ(f.StoredPot().purse, 20000);
  EXPECT_EQ(f.Stored(1).cash, 10000);
  files.failWrites.clear();
  john.s.Save();
  EXPECT_EQ(f.StoredPot().purse, 22000);
  EXPECT_EQ(f.Stored(1).cash, 9000);
}

// A damaged players file is mended at the load, and the console is told.
TEST(LeaguePart, RepairAtLoad) {
  Folder f;
  PlayerRecord bad = fakes::NewPlayer("ALICE", NAN, 12, 21, 2026);
  bad.motor_grade = 99;
  std::string all = league::EncodePlayer(bad) + std::string(94, '\0') +
                    league::EncodePlayer(fakes::NewPlayer("BOB", 500, 12, 21, 2026)) + "xy";
  f.dir.Write("PLAYERS.DAT", all);
  f.Purse(20000);
  Caller john(f.files, f.clock, "JOHN DOE");
  ASSERT_FALSE(john.Load().refusal);
  const std::string now = f.dir.Read("PLAYERS.DAT");
  ASSERT_EQ(now.size(), 3u * 94);  // ALICE, BOB, and the caller; the nameless record dropped
  EXPECT_EQ(f.Stored(1).cash, 0);
  EXPECT_EQ(f.Stored(1).motor_grade, 5);
  EXPECT_EQ(john.s.RecordNumber(), 3);
  ASSERT_FALSE(john.notices.empty());
  EXPECT_NE(john.notices[0].find("PLAYERS.DAT was damaged"), std::string::npos);
  EXPECT_NE(f.dir.Read("TALVO.LDG").find(" file=PLAYERS.DAT records=2\r\n"), std::string::npos);
}

// Two holders at once: while another process holds the data lock, an operation waits for it
// and then adds to what that holder stored. Eight processes' changes all count.
TEST(LeaguePart, TwoHoldersAtOnce) {
  Folder f;
  f.Purse(10000);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    platform::RealFiles files(f.dir.path());
    league::LeagueLocks locks(files);
    platform::LockResult held = locks.Data();
    if (!held.lock) _exit(3);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(4);
    usleep(300'000);
    PotRecord p = league::DecodePot(*files.ReadAll("PULLPOT.DAT"));
    p.purse += 1;
    files.WriteAll("PULLPOT.DAT", league::EncodePot(p));
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  Caller john(f.files, f.clock, "JOHN DOE");
  john.s.AddToPurse(100);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(f.StoredPot().purse, 10101);
  EXPECT_GE(john.s.LongestLockWaitUs(), 100'000);

  std::vector<pid_t> nodes;
  for (int n = 0; n < 8; ++n) {
    const pid_t pid = fork();
    if (pid == 0) {
      platform::RealFiles files(f.dir.path());
      fakes::FakeClock clock;
      Caller node(files, clock, "NODE " + std::to_string(n), n + 1);
      for (int i = 0; i < 50; ++i) node.s.AddToPurse(1);
      _exit(0);
    }
    nodes.push_back(pid);
  }
  for (pid_t pid : nodes) waitpid(pid, &status, 0);
  EXPECT_EQ(f.StoredPot().purse, 10101 + 400);
}

// Files that end the process at the write they are told to: a node killed in the middle of a
// change, with some of its files written and some not.
class KilledAt : public platform::RealFiles {
 public:
  KilledAt(const std::string& dir, std::string name) : RealFiles(dir), name_(std::move(name)) {}
  bool WriteAt(std::string_view name, int64_t offset, std::string_view data) override {
    if (name == name_) _exit(9);
    return RealFiles::WriteAt(name, offset, data);
  }

 private:
  std::string name_;
};

// A run killed after its record and its ledger line were written and before the purse was: the
// files are a mix until the next holder of the data lock puts them back, before anything else,
// with a line in TALVO.LOG.
TEST(LeaguePart, AKillInTheMiddleOfAChangeIsPutBackByTheNextHolder) {
  Folder f;
  f.Players({fakes::NewPlayer("JOHN DOE", 10000, 12, 21, 2026)});
  f.Purse(20000);
  const std::string players = f.dir.Read("PLAYERS.DAT"), purse = f.dir.Read("PULLPOT.DAT");
  EXPECT_EQ(InChild([&] {
              KilledAt files(f.dir.path(), "PULLPOT.DAT");
              fakes::FakeClock clock;
              platform::Files* folder = &files;
              league::Session s(folder, clock);
              s.SetCaller("JOHN DOE", 3, "THE SYSOP");
              PlayerRecord player = league::DecodePlayer(players);
              player.cash = 1;
              s.Take(player, 1);
              s.StoreRun(player, {2500, 2500});
              return 0;
            }),
            9);
  EXPECT_NE(f.dir.Read("PLAYERS.DAT"), players);
  EXPECT_FALSE(f.Ledger().empty());
  EXPECT_TRUE(f.dir.Has("TALVO.JNL"));

  Caller next(f.files, f.clock, "JANE ROE", 4);
  EXPECT_EQ(next.s.ReadStandings("")->players.size(), 1u);
  EXPECT_EQ(f.dir.Read("PLAYERS.DAT"), players);
  EXPECT_EQ(f.dir.Read("PULLPOT.DAT"), purse);
  EXPECT_TRUE(f.Ledger().empty());
  EXPECT_FALSE(f.dir.Has("TALVO.JNL"));
  EXPECT_EQ(f.dir.Read("TALVO.LOG"),
            "2026-12-22 12:00:00 node=4 journal=rolled-back change=\"run rec=1\"\r\n");
  ASSERT_EQ(next.notices.size(), 1u);
  EXPECT_NE(next.notices[0].find("put back as they were"), std::string::npos) << next.notices[0];
  league::LeagueLocks locks(f.files);
  EXPECT_TRUE(locks.TryData().lock);

  // The sysop's tool is a holder too: it puts back what a killed node left before it reads,
  // and says so, and the command still succeeds.
  for (const char* command : {"standings", "bulletins"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(InChild([&] {
                KilledAt files(f.dir.path(), "PULLPOT.DAT");
                fakes::FakeClock clock;
                Caller c(files, clock, "JOHN DOE", 5);
                c.s.Take(league::DecodePlayer(players), 1);
                c.s.TakePurse({2026, 12, 22}, 100);
                return 0;
              }),
              9);
    EXPECT_TRUE(f.dir.Has("TALVO.JNL"));
    f.dir.Write("TALVO.LOG", "");
    sysop::Output o;
    EXPECT_EQ(sysop::RunCommand({command}, f.files, f.clock, 1000, o), sysop::kOk) << o.err;
    const std::string board = command == std::string("standings") ? o.out : f.dir.Read("SCORES.TXT");
    EXPECT_NE(board.find("JOHN DOE"), std::string::npos) << board;
    EXPECT_NE(board.find("$10,000"), std::string::npos) << board;  // the winnings never landed
    EXPECT_NE(o.err.find("put back as they were"), std::string::npos) << o.err;
    EXPECT_EQ(f.dir.Read("PLAYERS.DAT"), players);
    EXPECT_EQ(f.dir.Read("PULLPOT.DAT"), purse);
    EXPECT_NE(f.dir.Read("TALVO.LOG").find(" node=0 journal=rolled-back change=\"full pull rec=1\""),
              std::string::npos)
        << f.dir.Read("TALVO.LOG");
  }
}

// The sysop's reset between a caller's load and his run: the old month's run and fee never
// land in the new month's files; the caller starts again in the new league.
TEST(LeaguePart, AResetBetweenLoadAndFeeKeepsTheOldMonthOut) {
  Folder f;
  f.Players({fakes::NewPlayer("ALICE", 90000, 12, 21, 2026),
             fakes::NewPlayer("JOHN DOE", 10000, 12, 21, 2026)});
  f.Purse(20000);
  Caller john(f.files, f.clock, "JOHN DOE");
  ASSERT_FALSE(john.Load().refusal);
  john.s.AddToPurse(0);
  const league::ResetResult reset = league::ResetLeague(f.files, f.clock, {2026, 12, 22}, 1000);
  ASSERT_EQ(reset.lock, league::LockFault::kNone);
  ASSERT_FALSE(reset.fault);
  PlayerRecord after = john.player();
  after.cash -= 1111;
  after.runs_today = 1;
  EXPECT_EQ(john.s.StoreRun(after, {2222}).kind, league::Stored::kRejoined);
  EXPECT_EQ(f.StoredPot().purse, 10000);
  EXPECT_EQ(f.dir.Read("PLAYERS.DAT").size(), 94u);
  EXPECT_EQ(f.Stored(1).cash, 10000);
  EXPECT_EQ(f.Stored(1).runs_today, 0);
  EXPECT_EQ(john.player().cash, 10000);
  for (const auto& line : f.Ledger())
    EXPECT_EQ(line.find("kind=fee"), std::string::npos) << "no fee after the reset: " << line;
}

// The purse replayed from the ledger goes across the sysop's changes: every pot line starts
// where the one before it ended, and the replay ends at the stored purse.
TEST(LeaguePart, TheLedgerReplaysAcrossTheSysopsChanges) {
  Folder f;
  f.Players(
      {fakes::NewPlayer("ALICE", 90000, 12, 21, 2026), fakes::NewPlayer("BOB", 500, 12, 21, 2026)});
  f.Purse(20000);
  {
    Caller bob(f.files, f.clock, "BOB");
    ASSERT_FALSE(bob.Load().refusal);
    bob.s.AddToPurse(700);
  }
  sysop::Output o;
  ASSERT_EQ(sysop::RunCommand({"remove", "ALICE"}, f.files, f.clock, 1000, o), sysop::kOk) << o.err;
  ASSERT_EQ(sysop::RunCommand({"reset"}, f.files, f.clock, 1000, o), sysop::kOk) << o.err;
  {
    Caller bob(f.files, f.clock, "BOB");
    ASSERT_FALSE(bob.Load().refusal);
    bob.s.AddToPurse(300);
  }
  double purse = 20000;
  int pots = 0;
  bool removed = false, reset = false;
  for (const auto& line : f.Ledger()) {
    if (line.starts_with("remove ")) removed = line.find("name=ALICE") != std::string::npos;
    if (line.starts_with("reset ")) reset = true;
    if (!line.starts_with("pot ")) continue;
    ++pots;
    auto field = [&](std::string_view key) {
      const auto at = line.find(" " + std::string(key) + "=");
      return line.substr(at + key.size() + 2, line.find(' ', at + 1) - at - key.size() - 2);
    };
    if (field("before") != "-") {
      EXPECT_EQ(std::stod(field("before")), purse) << line;
    }
    purse = std::stod(field("after"));
  }
  EXPECT_TRUE(removed);
  EXPECT_TRUE(reset);
  EXPECT_GE(pots, 3);
  EXPECT_EQ(purse, f.StoredPot().purse);
  EXPECT_EQ(purse, 10300);
}

// `remove` and then `reset`: the champion is the leader of the records as they stand, not a
// bulletin; the bulletins follow each change.
TEST(LeaguePart, RemoveThenResetCrownsTheRecordsLeader) {
  Folder f;
  f.Players({fakes::NewPlayer("SILVER MARMOT", 900000, 12, 21, 2026),
             fakes::NewPlayer("ALICE", 90000, 12, 21, 2026),
             fakes::NewPlayer("BOB", 500, 12, 21, 2026)});
  f.Purse(20000);
  f.dir.Write("HIGHPLYR.TXT", " 1.) SILVER MARMOT $900,000\r\n");
  sysop::Output o;
  ASSERT_EQ(sysop::RunCommand({"remove", "Silver Marmot"}, f.files, f.clock, 1000, o), sysop::kOk)
      << o.err;
  const std::string alice = " 1.) ALICE " + league::BulletinMoney(90000) + "\r\n";
  EXPECT_EQ(f.dir.Read("HIGHPLYR.TXT"), alice);
  EXPECT_EQ(f.dir.Read("SCORES.TXT").find("SILVER"), std::string::npos);
  ASSERT_EQ(sysop::RunCommand({"reset"}, f.files, f.clock, 1000, o), sysop::kOk) << o.err;
  EXPECT_EQ(f.dir.Read("MONTHIGH.TXT"), alice);
  EXPECT_NE(o.out.find("last month's champion:  1.) ALICE"), std::string::npos) << o.out;
  // The new league has nobody yet: its board is empty, and the leader file keeps the last.
  EXPECT_EQ(f.dir.Read("SCORES.TXT").find("ALICE"), std::string::npos);
}

// `talvo-sysop bulletins` writes what a session's end writes, byte for byte: the results
// screen's end of a played session, and the end of one that ended otherwise.
TEST(LeaguePart, TheToolsBulletinsAreTheSessionsEnd) {
  std::vector<PlayerRecord> players;
  for (int i = 0; i < 25; ++i)
    players.push_back(fakes::NewPlayer("PLAYER " + std::to_string(i), 1000.0 * ((i * 7) % 13), 12,
                                       1 + i % 20, 2026));
  auto toolRewrites = [](fakes::TempDir& dir, platform::Files& files, platform::Clock& clock) {
    const std::string scores = dir.Read("SCORES.TXT"), high = dir.Read("HIGHPLYR.TXT");
    ASSERT_NE(scores.find("PLAYER 12"), std::string::npos);
    dir.Write("SCORES.TXT", "old\r\n");
    dir.Write("HIGHPLYR.TXT", "old\r\n");
    sysop::Output o;
    ASSERT_EQ(sysop::RunCommand({"bulletins"}, files, clock, 1000, o), sysop::kOk) << o.err;
    EXPECT_EQ(dir.Read("SCORES.TXT"), scores);
    EXPECT_EQ(dir.Read("HIGHPLYR.TXT"), high);
    EXPECT_NE(o.out.find("bulletins rebuilt: 2"), std::string::npos) << o.out;
  };
  {
    SCOPED_TRACE("the results screen");
    fakes::Harness h;
    std::string all;
    for (const auto& r : players) all += league::EncodePlayer(r);
    h.dir.Write("PLAYERS.DAT", all);
    h.dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
    h.dir.Write("HIGHPLYR.TXT", "old\r\n");
    h.dir.Write("TALVO.CFG", fakes::MakeConfig());
    h.dir.Write("DOOR.SYS", fakes::MakeDoorSys());
    h.line().Type("xqx\r");  // the title, quit, the results, the champion
    game::Game g(*h.door);
    EXPECT_EQ(h.Ends([&] { g.GameMain("TALVO.CFG"); }), door::kExitOk);
    ASSERT_NE(h.line().sent.find("RESULTS"), std::string::npos);
    toolRewrites(h.dir, h.files, h.clock);
  }
  {
    SCOPED_TRACE("a session's end without it");
    Folder f;
    f.Players(players);
    f.Purse(20000);
    {
      Caller john(f.files, f.clock, "PLAYER 3");
      ASSERT_FALSE(john.Load().refusal);
      john.s.Ended("hang-up");
    }
    toolRewrites(f.dir, f.files, f.clock);
  }
  {
    // Damage written after the last load (a node's bad write, a restore): the tool's board is
    // the mended one the next session's end writes, with no byte a terminal would act on.
    SCOPED_TRACE("damaged records");
    Folder f;
    std::vector<PlayerRecord> damaged = players;
    damaged.push_back(fakes::NewPlayer("EVIL\x1b[2J\x07\r\n", INFINITY, 12, 3, 2026));
    damaged.push_back(fakes::NewPlayer("NOTHING", NAN, 12, 3, 2026));
    f.Players(damaged);
    f.Purse(20000);
    sysop::Output o;
    ASSERT_EQ(sysop::RunCommand({"bulletins"}, f.files, f.clock, 1000, o), sysop::kOk) << o.err;
    const std::string scores = f.dir.Read("SCORES.TXT"), high = f.dir.Read("HIGHPLYR.TXT");
    for (char bad : {'\x1b', '\x07'}) EXPECT_EQ(scores.find(bad), std::string::npos) << scores;
    EXPECT_EQ(scores.find("EVIL"), scores.find("EVIL?[2J??")) << scores;
    EXPECT_EQ(high.find("EVIL"), std::string::npos) << high;  // no record's +inf leads
    f.dir.Write("SCORES.TXT", "old\r\n");
    {
      // A caller back on the day he last played, so that his load changes no line of the board.
      league::Dates dec5 = Dec22();
      dec5.day_text = "5";
      dec5.day_number = 5;
      f.clock.date = {2026, 12, 5};
      Caller back(f.files, f.clock, "PLAYER 24");
      back.s.SetDates(dec5);
      ASSERT_FALSE(back.Load().refusal);
      back.s.Ended("hang-up");
    }
    EXPECT_EQ(f.dir.Read("SCORES.TXT"), scores);
    EXPECT_EQ(f.dir.Read("HIGHPLYR.TXT"), high);
  }
}

// With --data, every file and lock of the league is in the data folder, whatever the working
// folder: the session's league follows the folder the start-up settles on.
TEST(LeaguePart, EveryFileAndLockLivesInTheDataFolder) {
  fakes::Harness h;
  std::filesystem::create_directory(h.dir.File("DATA"));
  h.dir.Write("TALVO.CFG", fakes::MakeConfig());
  h.dir.Write("DOOR.SYS", fakes::MakeDoorSys());
  h.dir.Write("DATA/TALVO.LDG", "");
  h.line().Type("xqx\r");
  game::Game g(*h.door);
  EXPECT_EQ(h.Ends([&] { g.GameMain("TALVO.CFG --data DATA"); }), door::kExitOk);
  for (const char* f : {"PLAYERS.DAT", "PULLPOT.DAT", "NUMONTH.DAT", "SCORES.TXT", "HIGHPLYR.TXT",
                        "MONTHIGH.TXT", "TALVO.LOG", "TALVO.LCK"}) {
    EXPECT_TRUE(h.dir.Has(std::string("DATA/") + f)) << f;
    EXPECT_FALSE(h.dir.Has(f)) << f;
  }
  EXPECT_NE(h.dir.Read("DATA/TALVO.LDG").find("load node=1"), std::string::npos);
}

// Real files whose lock requests are not had once broken: a lock file gone bad or, with
// interrupted, a hang-up during every wait.
struct BreakingFiles : platform::RealFiles {
  using RealFiles::RealFiles;
  bool broken = false, interrupted = false;
  platform::LockResult LockRange(std::string_view n, int64_t o, int64_t len, bool wait,
                                 const platform::GiveUp& giveUp = {}) override {
    if (!broken) return RealFiles::LockRange(n, o, len, wait, giveUp);
    platform::LockResult r;
    r.interrupted = interrupted && wait;
    return r;
  }
};

// Every file in the folder with its bytes, the lock file and the log aside.
std::map<std::string, std::string> Snapshot(const fakes::TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != league::kLockFile && name != league::kLogFile) out[name] = dir.Read(name);
  }
  return out;
}

// A lock that is not had ends the session at the operation that needed it: nothing is read or
// written without it, no ledger line, the bulletins and the track are left as they are; the
// log's line alone is written, with the reason when the lock file could not be used.
TEST(LeaguePart, ALockNotHadEndsTheSessionWithNothingMoreStored) {
  struct Case {
    const char* name;
    bool atClaim, interrupted;
  };
  const Case kCases[] = {
      {"a lock file that cannot be used, at the claim", true, false},
      {"a hang-up at the claim", true, true},
      {"a lock file that cannot be used, mid-session", false, false},
      {"a hang-up mid-session", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Folder f;
    f.Players({fakes::NewPlayer("ALICE", 30000, 12, 21, 2026)});
    f.Purse(20000);
    BreakingFiles files(f.dir.path());
    {
      Caller john(files, f.clock, "JOHN DOE");
      if (!c.atClaim) {
        ASSERT_FALSE(john.Load().refusal);
      }
      const auto before = Snapshot(f.dir);
      files.broken = true;
      files.interrupted = c.interrupted;
      bool lost = false;
      try {
        if (c.atClaim) {
          john.s.Claim();
        } else {
          PlayerRecord after = john.player();
          after.runs_today = 1;
          john.s.StoreRun(after, {500});
        }
      } catch (const league::LockLost& e) {
        lost = true;
        EXPECT_EQ(e.interrupted, c.interrupted);
        if (!c.interrupted) {
          EXPECT_EQ(e.refusal.reason, "refused");
          EXPECT_EQ(e.refusal.callerLine, "Sorry, the game cannot be played right now.");
          EXPECT_NE(e.refusal.why.find(c.atClaim ? "every data file was left as it is"
                                                 : "nothing more was stored"),
                    std::string::npos)
              << e.refusal.why;
        }
        john.s.Ended(c.interrupted ? "hang-up" : e.refusal.reason, e.refusal.why);
      }
      EXPECT_TRUE(lost) << "went on without the lock";
      EXPECT_EQ(Snapshot(f.dir), before);
    }
    const std::string log = f.dir.Read("TALVO.LOG");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    if (c.interrupted) {
      EXPECT_NE(log.find(" end=hang-up "), std::string::npos) << log;
      EXPECT_EQ(log.find(" why="), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(" end=refused "), std::string::npos) << log;
      EXPECT_NE(log.find(" why=\"TALVO.LCK cannot be opened, read, written and locked ("),
                std::string::npos)
          << log;
    }
  }
}

// A ledger line the disk refuses is said once on the console and no more lines follow (a
// replay would go wrong from the missing line on); the changes themselves are stored.
TEST(LeaguePart, ALedgerLineRefusedEndsTheLedgerForTheSession) {
  Folder f;
  f.Players({fakes::NewPlayer("ALICE", 30000, 12, 21, 2026)});
  f.Purse(20000);
  fakes::FailingFiles files(f.dir.path());
  Caller john(files, f.clock, "JOHN DOE");
  files.failWrites = {std::string(league::kLedgerFile)};
  ASSERT_FALSE(john.Load().refusal);
  files.failWrites.clear();
  PlayerRecord after = john.player();
  after.runs_today = 1;
  EXPECT_EQ(john.s.StoreRun(after, {500}).kind, league::Stored::kStored);
  EXPECT_EQ(f.Stored(2).runs_today, 1);
  EXPECT_EQ(f.dir.Read("TALVO.LDG"), "");
  EXPECT_EQ(std::count_if(john.notices.begin(), john.notices.end(),
                          [](const std::string& n) {
                            return n ==
                                   "Could not write TALVO.LDG: this session keeps no more of it";
                          }),
            1);
}

// `who`: the callers on the track now, with node and since when; a killed node's line is not
// shown. The standings value ranks as the bulletins do.
TEST(LeaguePart, WhoIsOnTheTrack) {
  Folder f;
  f.Purse(20000);
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t node = fork();
  if (node == 0) {
    platform::RealFiles files(f.dir.path());
    fakes::FakeClock clock;
    clock.Set(23, 59, 58);
    Caller c(files, clock, "JOHN DOE", 4);
    if (c.Load().refusal) _exit(3);
    char b = 1;
    if (write(ready[1], &b, 1) != 1) _exit(4);
    if (read(release[0], &b, 1) != 1) _exit(5);
    _exit(0);  // killed as far as the track is told: no end of session
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  sysop::Output o;
  EXPECT_EQ(sysop::RunCommand({"who"}, f.files, f.clock, 1000, o), sysop::kOk) << o.err;
  EXPECT_EQ(o.out,
            "NODE  SINCE                PLAYER\n"
            "   4  2026-12-22T23:59:58  JOHN DOE\n");
  // Still on the track, a second session of the same caller is refused.
  Caller again(f.files, f.clock, "JOHN DOE", 5);
  const auto refused = again.s.Claim();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, "same-caller");
  ASSERT_EQ(write(release[1], &b, 1), 1);
  int status = 0;
  waitpid(node, &status, 0);
  o = {};
  EXPECT_EQ(sysop::RunCommand({"who"}, f.files, f.clock, 1000, o), sysop::kOk);
  EXPECT_EQ(o.out, "NODE  SINCE                PLAYER\n(nobody on the track)\n");
}

// A caller whose name holds a control byte is on the track while he plays, his line showing
// it as '?' as the log does.
TEST(LeaguePart, WhoShowsANameWithAControlByte) {
  Folder f;
  f.Purse(20000);
  Caller c(f.files, f.clock, "JOHN\x1b DOE", 3);
  ASSERT_FALSE(c.Load().refusal);
  sysop::Output o;
  EXPECT_EQ(sysop::RunCommand({"who"}, f.files, f.clock, 1000, o), sysop::kOk) << o.err;
  EXPECT_EQ(o.out,
            "NODE  SINCE                PLAYER\n"
            "   3  2026-12-22T12:00:00  JOHN? DOE\n");
}

TEST(LeaguePart, StandingsRankAsTheBulletins) {
  std::vector<PlayerRecord> players = {fakes::NewPlayer("LOW", 5, 12, 1, 2026),
                                       fakes::NewPlayer("HIGH", 500, 12, 2, 2026),
                                       fakes::NewPlayer("MID", 50, 12, 3, 2026)};
  PotRecord pot;
  league::SetText(pot.king_name, "HIGH");
  pot.purse = 1234;
  const league::Standings s = league::ComputeStandings(players, pot, "BBS", "12-01-2026\r\n");
  ASSERT_EQ(s.players.size(), 3u);
  EXPECT_EQ(s.players[0].name, "HIGH");
  EXPECT_EQ(s.players[2].name, "LOW");
  EXPECT_EQ(s.players[1].stored_name.size(), 23u);
  EXPECT_EQ(s.king, "HIGH");
  EXPECT_EQ(s.purse, 1234);
  EXPECT_EQ(s.month, 12);
  EXPECT_EQ(s.year, 2026);
  league::SetText(pot.king_name, "No-One! -\xFE- New Game!");
  EXPECT_EQ(league::ComputeStandings(players, pot, "", "").king, "");
}

}  // namespace
