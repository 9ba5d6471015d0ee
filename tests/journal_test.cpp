// Every change of the league lands whole. The journal on its own, then every operation of a
// session and of the sysop's tool failed and killed at each of its writes in turn: after the
// fault (and, for a kill, the next holder of the data lock) the files show the league before the
// change or after it, never a mix, and the ledger replays to the stored purse and cash.
#include "league/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "league/admin.h"
#include "league/bulletins.h"
#include "league/log.h"
#include "league/records.h"
#include "league/session.h"
#include "league/standings.h"
#include "platform/linux_basics.h"
#include "support/fakes.h"
#include "support/session_runner.h"

namespace {

using Fault = fakes::CrashingFiles::Fault;
using league::PlayerRecord;
using league::PotRecord;
using State = std::map<std::string, std::string>;

// The files a change may touch, with their bytes. The log, the lock file and the track are no
// part of any change; the ledger's lock waits differ from run to run.
State Snapshot(const fakes::TempDir& dir) {
  State out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name == league::kLogFile || name == league::kLockFile || name == league::kTrackFile)
      continue;
    out[name] = dir.Read(name);
  }
  if (auto ledger = out.find(std::string(league::kLedgerFile)); ledger != out.end())
    ledger->second = std::regex_replace(ledger->second, std::regex(" wait=[0-9]+ "), " wait= ");
  return out;
}

State WithoutLedger(State s) {
  s.erase(std::string(league::kLedgerFile));
  return s;
}

std::string Describe(const State& s) {
  std::string out;
  for (const auto& [name, bytes] : s)
    out += "  " + name + " (" + std::to_string(bytes.size()) + ")\n";
  return out;
}

// ---- the journal on its own ----

// A change of every kind: bytes in place in a file that grows, a file replaced, one made, one
// removed, lines added to a log, and a step after the commit.
struct Mixed {
  fakes::TempDir dir;
  Mixed() {
    dir.Write("PLACE", "0123456789");
    dir.Write("WHOLE", "old whole");
    dir.Write("GONE", "to be removed");
    dir.Write("LOG", "line 1\n");
  }
  void Stage(league::Transaction& tx) {
    tx.WriteAt("PLACE", 4, "ab");
    tx.WriteAt("PLACE", 12, "end");  // past the end: a hole of zero bytes between
    tx.Replace("WHOLE", "new");
    tx.Replace("MADE", "made");
    tx.Remove("GONE");
    tx.Append("LOG", "line 2\n");
    tx.AfterCommit("step");
  }
};

TEST(Journal, ReadsSeeTheStagedChangeAndNothingIsWrittenBeforeTheCommit) {
  Mixed m;
  platform::RealFiles files(m.dir.path());
  const State before = Snapshot(m.dir);
  league::Transaction tx(files, "mixed");
  m.Stage(tx);
  EXPECT_EQ(tx.ReadAll("PLACE"), std::string("0123ab6789\0\0end", 15));
  EXPECT_EQ(tx.ReadAt("PLACE", 3, 4), "3ab6");
  EXPECT_EQ(tx.Size("PLACE"), 15);
  EXPECT_EQ(tx.ReadAll("WHOLE"), "new");
  EXPECT_FALSE(tx.Exists("GONE"));
  EXPECT_EQ(tx.ReadAll("LOG"), "line 1\nline 2\n");
  EXPECT_EQ(Snapshot(m.dir), before);
  std::vector<std::string> done;
  EXPECT_FALSE(tx.Commit([&](std::string_view s) { done.emplace_back(s); }));
  EXPECT_EQ(done, std::vector<std::string>{"step"});
  EXPECT_EQ(m.dir.Read("PLACE"), std::string("0123ab6789\0\0end", 15));
  EXPECT_EQ(m.dir.Read("WHOLE"), "new");
  EXPECT_EQ(m.dir.Read("MADE"), "made");
  EXPECT_FALSE(m.dir.Has("GONE"));
  EXPECT_EQ(m.dir.Read("LOG"), "line 1\nline 2\n");
  EXPECT_FALSE(m.dir.Has("TALVO.JNL"));
}

// Failed at any write, the files are put back at once and the change can be made again; killed
// at any write, the next Recover leaves them as before or as after, and a step after the commit
// is done exactly when the change stands.
TEST(Journal, EveryWriteFailedOrKilled) {
  Mixed reference;
  platform::RealFiles plain(reference.dir.path());
  const State before = Snapshot(reference.dir);
  {
    league::Transaction tx(plain, "mixed");
    reference.Stage(tx);
    ASSERT_FALSE(tx.Commit());
  }
  const State after = Snapshot(reference.dir);
  for (Fault fault : {Fault::kFail, Fault::kKill}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE((fault == Fault::kFail ? "failed at write " : "killed at write ") +
                   std::to_string(k));
      Mixed m;
      fakes::CrashingFiles files(m.dir.path());
      files.Arm(fault, k);
      int steps = 0;
      std::optional<league::NotStored> failed;
      {
        league::Transaction tx(files, "mixed");
        m.Stage(tx);
        failed = tx.Commit([&](std::string_view) { ++steps; });
        if (!files.hit()) {
          EXPECT_FALSE(failed);
          EXPECT_EQ(Snapshot(m.dir), after);
          break;
        }
        if (fault == Fault::kFail) {
          // A journal that says done and could not be removed is finished by the next holder.
          if (m.dir.Has("TALVO.JNL")) {
            platform::RealFiles next(m.dir.path());
            EXPECT_TRUE(league::Recover(next).finished);
            EXPECT_EQ(Snapshot(m.dir), after);
            continue;
          }
          const State now = Snapshot(m.dir);
          ASSERT_TRUE(now == before || now == after) << Describe(now);
          EXPECT_EQ(failed.has_value(), now == before);
          if (failed) {
            EXPECT_EQ(failed->reason, "injected fault");
            files.Arm(Fault::kNone, 0);
            EXPECT_FALSE(tx.Commit());  // the staged change stands, whole
            EXPECT_EQ(Snapshot(m.dir), after);
          }
          continue;
        }
      }
      platform::RealFiles next(m.dir.path());
      int finished = 0;
      const league::Recovery r =
          league::Recover(next, league::kJournalFile, [&](std::string_view) { ++finished; });
      const State now = Snapshot(m.dir);
      ASSERT_TRUE(now == before || now == after) << Describe(now);
      EXPECT_FALSE(r.failed);
      // The steps after a commit are done again from a journal that says done, never from one
      // whose change was undone.
      if (r.finished) {
        EXPECT_EQ(now, after);
        EXPECT_EQ(finished, 1);
      }
      if (now == before) {
        EXPECT_EQ(finished, 0);
      }
    }
  }
}

// A journal cut short while it was written holds the old bytes of nothing that changed: at any
// length it is removed and the files are left alone.
TEST(Journal, AJournalCutShortIsRemovedAndChangesNothing) {
  Mixed m;
  platform::RealFiles files(m.dir.path());
  std::string journal;
  {
    // The journal as a commit writes it, kept by a kill just after it was written.
    fakes::CrashingFiles crashing(m.dir.path());
    crashing.Arm(Fault::kKill, 3);  // the journal, its flush, then the first change
    league::Transaction tx(crashing, "mixed");
    m.Stage(tx);
    tx.Commit();
    journal = m.dir.Read("TALVO.JNL");
  }
  ASSERT_GT(journal.size(), 100u);
  const State before = Snapshot(m.dir);
  for (std::size_t cut = 0; cut < journal.size(); ++cut) {
    SCOPED_TRACE(cut);
    m.dir.Write("TALVO.JNL", journal.substr(0, cut));
    const league::Recovery r = league::Recover(files);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.rolledBack);
    EXPECT_FALSE(m.dir.Has("TALVO.JNL"));
    State now = Snapshot(m.dir);
    now["TALVO.JNL"] = journal;
    EXPECT_EQ(now, before);
  }
  // Whole, it puts the files back.
  m.dir.Write("TALVO.JNL", journal);
  EXPECT_TRUE(league::Recover(files).rolledBack);
}

// ---- every operation of the league ----

using fakes::DatesOf;

PlayerRecord Returning(std::string_view name, double cash, int lastDay) {
  PlayerRecord r = fakes::NewPlayer(name, cash, 12, lastDay, 2026);
  r.pulls = 3;
  r.motor_grade = 2;
  return r;
}

// A December league under way: three players, a purse, and the sysop's ledger.
struct League {
  fakes::TempDir dir;
  fakes::FakeClock clock;
  std::vector<PlayerRecord> records = {Returning("ALICE", 30000, 21),
                                       Returning("JOHN DOE", 20000, 21), Returning("BOB", 500, 20)};
  PotRecord pot;
  League() {
    std::string all;
    for (const auto& r : records) all += league::EncodePlayer(r);
    dir.Write("PLAYERS.DAT", all);
    league::SetText(pot.king_name, "ALICE");
    pot.purse = 20000;
    pot.king_day = 21;
    pot.king_month = 12;
    dir.Write("PULLPOT.DAT", league::EncodePot(pot));
    dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
    dir.Write("HIGHPLYR.TXT", " 1.) ALICE $30,000\r\n");
    dir.Write("MONTHIGH.TXT", " 1.) LAST MONTH $1\r\n");
    dir.Write("TALVO.LDG", "");
  }
};

double Number(const std::string& line, std::string_view key) {
  const auto at = line.find(" " + std::string(key) + "=");
  if (at == std::string::npos) return NAN;
  return std::strtod(line.c_str() + at + key.size() + 2, nullptr);
}

// The ledger replayed over the league as it began: every purse line starts where the last one
// ended and the replay ends at the stored purse; every stored record holds the cash its last
// save gave it (or its cash from the start).
::testing::AssertionResult Balanced(const League& l) {
  double purse = l.pot.purse;
  std::map<std::string, double> cash;
  for (const auto& r : l.records) cash[std::string(base::TrimRight(league::Text(r.name)))] = r.cash;
  for (const std::string& line : base::TextLines(l.dir.Read("TALVO.LDG"))) {
    if (line.empty()) continue;
    const auto at = line.find(" name=");
    const std::string name = at == std::string::npos ? "" : line.substr(at + 6);
    if (line.starts_with("pot ")) {
      const std::string before = line.substr(line.find(" before=") + 8);
      if (!before.starts_with("-") && Number(line, "before") != purse)
        return ::testing::AssertionFailure() << "the purse was " << purse << ": " << line;
      purse = Number(line, "after");
    } else if (line.starts_with("save ")) {
      cash[name] = Number(line, "cash");
    } else if (line.starts_with("rollover ") || line.starts_with("reset ")) {
      cash.clear();
    } else if (line.starts_with("remove ")) {
      cash.erase(name);
    } else if (line.starts_with("load ") && line.find(" stored=new ") == std::string::npos) {
      if (!cash.count(name) || cash[name] != Number(line, "stored"))
        return ::testing::AssertionFailure() << "loaded what no save stored: " << line;
    }
  }
  const double stored = league::DecodePot(l.dir.Read("PULLPOT.DAT")).purse;
  if (stored != purse)
    return ::testing::AssertionFailure() << "stored purse " << stored << ", ledger " << purse;
  for (const PlayerRecord& r : league::WholeRecords(l.dir.Read("PLAYERS.DAT"))) {
    const std::string name(base::TrimRight(league::Text(r.name)));
    if (!cash.count(name)) return ::testing::AssertionFailure() << name << " was never saved";
    if (cash[name] != r.cash)
      return ::testing::AssertionFailure()
             << name << " holds " << r.cash << ", the ledger " << cash[name];
  }
  return ::testing::AssertionSuccess();
}

// A session of one caller on the league's files.
struct Caller {
  std::vector<std::string> notices;
  platform::Files* files;
  league::Session s;
  Caller(platform::Files& f, platform::Clock& clock, std::string_view name, league::Dates dates,
         int node = 1)
      : files(&f), s(files, clock) {
    s.notice = [this](const std::string& l) { notices.push_back(l); };
    s.SetCaller(name, node, "THE SYSOP", "TEST BBS");
    s.SetDates(dates);
  }
  league::Loaded Load() {
    EXPECT_FALSE(s.Claim());
    return s.Load();
  }
};

// What an operation reported: true when it said its change was not stored (or the session was
// refused for a lock file it could not write). The fault is armed where the operation begins.
using Operation = std::function<bool(League&, fakes::CrashingFiles&, Fault, int)>;

bool Refused(const std::function<bool()>& op) {
  try {
    return op();
  } catch (const league::LockLost&) {
    return true;
  }
}

// An operation of a caller who has loaded: the load without faults, then the operation.
Operation AfterLoad(std::function<bool(Caller&)> op, league::Dates dates = DatesOf(12, 22, 2026)) {
  return [op, dates](League& l, fakes::CrashingFiles& files, Fault fault, int k) {
    Caller c(files, l.clock, "JOHN DOE", dates);
    EXPECT_FALSE(c.Load().refusal);
    files.Arm(fault, k);
    return Refused([&] { return op(c); });
  };
}

bool NotStored(const league::Stored& s) { return s.kind == league::Stored::kNotStored; }

struct Case {
  const char* name;
  std::function<void(League&)> prepare;  // the files the operation starts from
  Operation run;
  bool oneChange;  // a single change: failed, the files are as before or as after
};

std::vector<Case> Cases() {
  const auto none = [](League&) {};
  const auto load = [](const char* who, league::Dates dates) -> Operation {
    return [who, dates](League& l, fakes::CrashingFiles& files, Fault fault, int k) {
      files.Arm(fault, k);
      Caller c(files, l.clock, who, dates);
      return Refused([&] {
        const league::Loaded loaded = c.Load();
        return loaded.fault.has_value() || loaded.shown.fault.has_value();
      });
    };
  };
  const auto torn = [](League& l) {
    l.dir.Write("PLAYERS.DAT", l.dir.Read("PLAYERS.DAT") + std::string(20, 'x'));
  };
  return {
      {"a new caller's first load", none, load("NEW CALLER", DatesOf(12, 22, 2026)), true},
      {"a load that mends a damaged players file", torn, load("JOHN DOE", DatesOf(12, 22, 2026)),
       false},
      {"the month's start", none, load("JOHN DOE", DatesOf(1, 1, 2027)), false},
      {"a run", none, AfterLoad([](Caller& c) {
         PlayerRecord after = c.s.Player();
         after.cash -= 1000;
         after.runs_today = 1;
         after.pulls = static_cast<int16_t>(after.pulls + 1);
         c.s.Change([&](PlayerRecord& p) { p = after; });
         return NotStored(c.s.StoreRun(after, {1000.0 / 3, 1000.0 / 3}));
       }),
       true},
      {"a purchase", none, AfterLoad([](Caller& c) {
         c.s.Change([](PlayerRecord& p) {
           p.cash -= 4000;
           p.motor_grade = 3;
         });
         return NotStored(c.s.Save());
       }),
       true},
      {"a full pull", none, AfterLoad([](Caller& c) {
         c.s.Change([](PlayerRecord& p) { p.cash -= 1111; });
         return NotStored(c.s.TakePurse({2026, 12, 22}, 1111));
       }),
       true},
      {"the end of a reign",
       [](League& l) {
         PotRecord p = l.pot;
         p.king_day = 1;
         l.dir.Write("PULLPOT.DAT", league::EncodePot(p));
       },
       AfterLoad([](Caller& c) { return c.s.EndExpiredReign().fault.has_value(); }), true},
      {"the king's statistics",
       [](League& l) {
         PotRecord p = l.pot;
         league::SetText(p.king_name, "JOHN DOE");
         l.dir.Write("PULLPOT.DAT", league::EncodePot(p));
       },
       AfterLoad([](Caller& c) {
         c.s.Change([](PlayerRecord& p) { p.pulls = 9; });
         return c.s.StoreKingStats().has_value();
       }),
       true},
      {"the sysop's remove", none,
       [](League& l, fakes::CrashingFiles& files, Fault fault, int k) {
         files.Arm(fault, k);
         return league::RemovePlayer(files, l.clock, "BOB", 1000).fault.has_value();
       },
       true},
      {"the sysop's reset", none,
       [](League& l, fakes::CrashingFiles& files, Fault fault, int k) {
         files.Arm(fault, k);
         return league::ResetLeague(files, l.clock, {2026, 12, 22}, 1000).fault.has_value();
       },
       true},
      {"check --repair",
       [torn](League& l) {
         torn(l);
         l.dir.Write("PULLPOT.DAT", l.dir.Read("PULLPOT.DAT").substr(0, 40));
         l.dir.Write("NUMONTH.DAT", "garbage\r\n");
       },
       [](League& l, fakes::CrashingFiles& files, Fault fault, int k) {
         files.Arm(fault, k);
         bool failed = false;
         for (const league::MendResult& m :
              {league::MendPlayersFile(files, l.clock, 1000),
               league::MendPotFile(files, l.clock, 1000),
               league::MendMarker(files, l.clock, {2026, 12, 22}, 1000)})
           failed |= m.fault.has_value();
         return failed;
       },
       false},
  };
}

// The states the files pass through when nothing fails: as they began and after each change.
struct Recording : fakes::CrashingFiles {
  using CrashingFiles::CrashingFiles;
  const fakes::TempDir* dir = nullptr;
  std::vector<State> states;
  bool Remove(std::string_view n) override {
    const bool ok = CrashingFiles::Remove(n);
    if (ok && n == league::kJournalFile) states.push_back(Snapshot(*dir));
    return ok;
  }
};

class EveryWrite : public ::testing::TestWithParam<int> {};

TEST_P(EveryWrite, FailedOrKilledTheLeagueIsBeforeOrAfter) {
  const Case c = Cases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  std::vector<State> states;
  State before, after;
  int writes = 0;
  {
    League l;
    c.prepare(l);
    Recording files(l.dir.path());
    files.dir = &l.dir;
    // From where the operation begins: its own changes, none of a load before it.
    files.armed = [&] {
      before = Snapshot(l.dir);
      files.states = {before};
    };
    EXPECT_FALSE(c.run(l, files, Fault::kNone, 0));
    writes = files.writes();
    after = Snapshot(l.dir);
    states = files.states;
    ASSERT_TRUE(Balanced(l));
    ASSERT_NE(after, before);
  }
  const std::set<State> reachable(states.begin(), states.end());
  int killed = 0, failed = 0;
  for (Fault fault : {Fault::kFail, Fault::kKill}) {
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE((fault == Fault::kFail ? "failed at write " : "killed at write ") +
                   std::to_string(k));
      League l;
      c.prepare(l);
      fakes::CrashingFiles files(l.dir.path());
      const bool notStored = c.run(l, files, fault, k);
      if (!files.hit()) break;
      if (fault == Fault::kFail) {
        ++failed;
        // A write that fails is put back by the operation itself, at once.
        EXPECT_FALSE(l.dir.Has("TALVO.JNL"));
        const State now = Snapshot(l.dir);
        if (c.oneChange) {
          const bool whole = now == before || now == after;
          // A session's ledger line refused ends its ledger: the change is made without it.
          const bool withoutLedger =
              files.hitName() == league::kLedgerFile && WithoutLedger(now) == WithoutLedger(after);
          ASSERT_TRUE(whole || withoutLedger) << "a mix at " << files.hitName() << ":\n"
                                              << Describe(now);
          if (whole) {
            EXPECT_EQ(notStored, now == before);
          }
        }
        if (files.hitName() != league::kLedgerFile) {
          EXPECT_TRUE(Balanced(l));
        }
        continue;
      }
      ++killed;
      // The next holder of the data lock puts back what the killed one left.
      platform::RealFiles next(l.dir.path());
      Caller other(next, l.clock, "NEXT NODE", DatesOf(12, 22, 2026), 9);
      other.s.ReadStandings("");
      EXPECT_FALSE(l.dir.Has("TALVO.JNL"));
      const State now = Snapshot(l.dir);
      ASSERT_TRUE(reachable.count(now)) << "a mix after a kill at " << files.hitName() << ":\n"
                                        << Describe(now);
      EXPECT_TRUE(Balanced(l));
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_EQ(killed, failed);
  std::printf("%s: %d writes, each failed and killed\n", c.name, writes);
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryWrite,
                         ::testing::Range(0, static_cast<int>(Cases().size())));

// The month's start killed or failed at any write: last month's champion is the leader of the
// records as they stood, and the next load never starts the month twice.
TEST(MonthStart, TheChampionIsDecidedOnceWhateverHappens) {
  const std::string champion =
      league::LeaderLine(league::ComputeStandings(League().records, std::nullopt, "", ""));
  ASSERT_NE(champion.find("ALICE"), std::string::npos);
  for (Fault fault : {Fault::kFail, Fault::kKill}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE((fault == Fault::kFail ? "failed at write " : "killed at write ") +
                   std::to_string(k));
      League l;
      bool hit = false, ledger = true;
      {
        fakes::CrashingFiles files(l.dir.path());
        files.Arm(fault, k);
        Caller john(files, l.clock, "JOHN DOE", DatesOf(1, 1, 2027));
        Refused([&] { return john.Load().refusal.has_value(); });
        hit = files.hit();
        // A ledger line refused ends the session's ledger: its changes are made without it.
        ledger = files.hitName() != league::kLedgerFile;
      }
      // Two callers after it, on files that work.
      platform::RealFiles real(l.dir.path());
      for (const char* who : {"JANE ROE", "JOHN DOE"}) {
        Caller next(real, l.clock, who, DatesOf(1, 1, 2027), 2);
        ASSERT_FALSE(next.Load().refusal);
        next.s.Ended("quit");
      }
      EXPECT_EQ(l.dir.Read("NUMONTH.DAT"), "01-01-2027\r\n");
      EXPECT_EQ(l.dir.Read("MONTHIGH.TXT"), champion);
      const std::vector<PlayerRecord> now = league::WholeRecords(l.dir.Read("PLAYERS.DAT"));
      ASSERT_EQ(now.size(), 2u);  // the new month's two callers, nobody of December
      for (const PlayerRecord& r : now) EXPECT_EQ(r.cash, 10000);
      if (ledger) {
        const std::string lines = l.dir.Read("TALVO.LDG");
        std::size_t rollovers = 0;
        for (std::size_t at = 0; (at = lines.find("rollover ", at)) != std::string::npos; ++at)
          ++rollovers;
        EXPECT_EQ(rollovers, 1u);
        EXPECT_TRUE(Balanced(l));
      }
      if (!hit) break;
    }
  }
}

// The purse takes a run's two fees one after the other, as the game always added them:
// (purse + fee) + fee, whose last bit a sum of the fees added at once can miss.
TEST(Purse, TwoFeesAreAddedOneAfterTheOther) {
  League l;
  platform::RealFiles files(l.dir.path());
  Caller c(files, l.clock, "JOHN DOE", DatesOf(12, 22, 2026));
  ASSERT_FALSE(c.Load().refusal);
  const double fee = 10000.0 / 9;
  PlayerRecord after = c.s.Player();
  after.cash -= fee;
  ASSERT_EQ(c.s.StoreRun(after, {fee, fee}).kind, league::Stored::kStored);
  const double stored = league::DecodePot(l.dir.Read("PULLPOT.DAT")).purse;
  EXPECT_EQ(stored, (20000 + fee) + fee);
  EXPECT_NE(stored, 20000 + (fee + fee));  // the case where the order shows
}

}  // namespace
