// Fault suite: the real binary under callers who type garbage, hang up at random moments or
// stop reading, callers whose names hold control bytes, several nodes at once on one data
// folder, and bad files at start. After every session the
// data files must still hold whole, sane records, no caller's record may be lost or doubled,
// and the drop file must come back intact: only the minutes a session used may change
// (except after SIGKILL).
//
// TALVO_SOAK=N runs N times as many sessions (for a longer soak outside the test command).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "door/ending.h"
#include "game/format.h"
#include "game/game.h"
#include "support/session_runner.h"

namespace {

using fakes::SessionRunner;
using Clock = std::chrono::steady_clock;

int Soak() {
  const char* s = std::getenv("TALVO_SOAK");
  int n = s ? std::atoi(s) : 1;
  return n < 1 ? 1 : n;
}

// Line 19 (minutes left) is written "060": the door reads 60, and the write-back touches a
// field only when the session changed it, so the line keeps its form unless a minute went.
constexpr std::string_view kMinutesAsWritten = "\r\n060\r\n";
std::string DoorSysFor(const std::string& name, int node) {
  fakes::DoorSysCaller c;
  c.name = name;
  c.node = node;
  std::string d = fakes::MakeDoorSys(c);
  auto at = d.find("\r\n60\r\nGR");
  d.replace(at, 6, kMinutesAsWritten);
  return d;
}

// The drop file after the session: as the BBS wrote it, but for fewer minutes left on line 19
// and the seconds beside them on line 18.
bool Intact(const std::string& now, const std::string& written) {
  if (now == written) return true;
  auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      if (end == std::string::npos) return std::vector<std::string>{};
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  };
  const std::vector<std::string> a = split(now), b = split(written);
  if (a.size() != b.size() || a.size() < 19) return false;
  for (size_t n = 0; n < a.size(); ++n)
    if (n != 17 && n != 18 && a[n] != b[n]) return false;
  const std::string& minutes = a[18];
  if (minutes.empty() || minutes.find_first_not_of("0123456789") != std::string::npos) return false;
  const int m = std::stoi(minutes);
  return m < 60 && a[17] == std::to_string(m * 60);
}

// A control byte a terminal would act on: what no name may carry to another caller.
bool HasControlBytes(std::string_view text) {
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n') || c == 127) return true;
  return false;
}

// Everything the data folder must satisfy after any session; returns the stored names. With
// foreign, records no session of the test wrote may keep a cash below 0: that is a state the
// game itself can reach, so the load leaves it alone.
std::vector<std::string> CheckDataFiles(const fakes::TempDir& dir, bool foreign = false) {
  std::vector<std::string> names;
  for (const char* bulletin : {"SCORES.TXT", "HIGHPLYR.TXT", "MONTHIGH.TXT"})
    if (dir.Has(bulletin)) {
      EXPECT_FALSE(HasControlBytes(dir.Read(bulletin))) << bulletin;
    }
  if (dir.Has("PLAYERS.DAT")) {
    std::string all = dir.Read("PLAYERS.DAT");
    EXPECT_EQ(all.size() % league::kPlayerRecordSize, 0u) << "PLAYERS.DAT is " << all.size();
    for (std::size_t at = 0; at + league::kPlayerRecordSize <= all.size();
         at += league::kPlayerRecordSize) {
      league::PlayerRecord r = league::DecodePlayer(std::string_view(all).substr(at, 94));
      std::string name(game::TrimRight(league::Text(r.name)));
      SCOPED_TRACE("record of '" + name + "'");
      EXPECT_TRUE(std::isfinite(r.cash));
      if (!foreign) {
        EXPECT_GE(r.cash, 0);
      }
      EXPECT_GE(r.pulls, 0);
      EXPECT_GE(r.full_pulls, 0);
      EXPECT_LE(r.full_pulls, r.pulls);
      EXPECT_GE(r.motor_grade, 1);
      EXPECT_LE(r.motor_grade, 5);
      EXPECT_GE(r.weight_tons, 1);
      EXPECT_GE(r.runs_today, 0);
      EXPECT_LE(r.runs_today, 11);
      EXPECT_TRUE(std::isfinite(r.next_motor_price));
      EXPECT_FALSE(HasControlBytes(name));
      names.push_back(name);
    }
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << "a caller's record is doubled";
  }
  if (dir.Has("PULLPOT.DAT")) {
    std::string pot = dir.Read("PULLPOT.DAT");
    EXPECT_EQ(pot.size(), static_cast<std::size_t>(league::kPotRecordSize));
    league::PotRecord p = league::DecodePot(pot);
    EXPECT_TRUE(std::isfinite(p.purse));
    EXPECT_GT(p.purse, 0);
  }
  return names;
}

bool Crashed(const SessionRunner& r, int status) {
  return status == 128 + SIGSEGV || status == 128 + SIGABRT || status == 128 + SIGBUS ||
         r.errors().find("Sanitizer") != std::string::npos ||
         r.errors().find("runtime error") != std::string::npos;
}

// Stall: the caller's terminal stops taking output and he goes on typing a little. Such a
// session is run with its clocks sped up (libfaketime), so the limit that ends it comes soon.
enum class End { Quit, CloseInput, Hup, Term, Kill, Stall };
constexpr const char* kEndNames[] = {"quit",    "close stdin", "SIGHUP",
                                     "SIGTERM", "SIGKILL",     "stops reading"};
constexpr int kEnds = 6;
constexpr int kSpeedUp = 100;
// Less than the inactivity limit (180 s) on the sessions' clock, many times what a hang-up takes.
constexpr int kHangUpTimeOut = 8000;

// A caller who types whatever comes to hand.
std::string RandomInput(std::mt19937& rng) {
  static const char* kKeys[] = {"1", "2",    "h",    "H",      "q",    "\r",   "\r",
                                "y", "n",    "3",    "4",      "Q",    " ",    "\r\n",
                                "+", "\x1b", "\x08", "\x1b[A", "10\r", "-5\r", "99999\r"};
  switch (rng() % 10) {
    case 0: {  // garbage bytes
      std::string s(1 + rng() % 16, '\0');
      for (char& c : s) c = static_cast<char>(rng() % 256);
      return s;
    }
    case 1:  // what a telnet client says unasked
      return std::string("\xff\xfb\x18\xff\xfd\x01\xff\xfa\x18\x00\xff\xf0\xff\xff", 14);
    case 2:
      return std::string(1000 + rng() % 3000, static_cast<char>('A' + rng() % 26));
    default:
      return kKeys[rng() % (sizeof kKeys / sizeof *kKeys)];
  }
}

struct Node {
  std::unique_ptr<SessionRunner> runner;
  std::string name;
  End end = End::Quit;
  Clock::time_point hangAt;
  bool hungUp = false;
  int typedSinceStall = 0;
  int status = -1;
};

// Starts a caller in the shared folder (the runner's own folder becomes a link to it).
std::unique_ptr<SessionRunner> NodeIn(const fakes::TempDir& shared, const std::string& name,
                                      int node) {
  auto r = std::make_unique<SessionRunner>();
  std::filesystem::remove_all(r->dir().path());
  std::filesystem::create_directory_symlink(shared.path(), r->dir().path());
  std::string sub = "NODE" + std::to_string(node);
  std::filesystem::create_directories(shared.File(sub));
  shared.Write(sub + "/DOOR.SYS", DoorSysFor(name, node));
  shared.Write("TALVO" + std::to_string(node) + ".CFG",
               "HZB Nationals BBS\r\nThe Sysop\r\n" + sub + "/\r\n2\r\n");
  return r;
}

struct Tally {
  int sessions = 0, hangups = 0, kills = 0, stalls = 0, records = 0;
};

// Runs one round of nodes at once in `shared`, each ending its own way; checks everything.
void RunRound(const fakes::TempDir& shared, std::mt19937& rng, int nodes, Tally& tally) {
  static const char* kNames[] = {"JOHN DOE",
                                 "JANE ROE",
                                 "BILLY BOB THORNTON JR.",
                                 "ZED",
                                 "A NAME THAT IS MUCH TOO LONG FOR THE FIELD",
                                 "\x1b[2;1H\x1b[6nKING",  // makes a terminal type for its caller
                                 "BELL\a\bBACK\tTAB\x7f"};
  constexpr int kNameCount = sizeof kNames / sizeof *kNames;
  std::set<std::string> before;
  for (auto& n : CheckDataFiles(shared)) before.insert(n);
  static const std::string fakeTime = fakes::FakeTimeLibrary();

  std::vector<Node> round(nodes);
  for (int i = 0; i < nodes; ++i) {
    Node& n = round[i];
    n.name = kNames[(rng() % kNameCount + i) % kNameCount];
    n.end = static_cast<End>(rng() % kEnds);
    if (n.end == End::Stall && fakeTime.empty()) {
      ADD_FAILURE() << "libfaketime is needed for the caller who stops reading";
      n.end = End::Quit;
    }
    n.runner = NodeIn(shared, n.name, i + 1);
    if (n.end == End::Stall) n.runner->SetEnvironment(fakes::SpedUpClock(kSpeedUp));
    n.runner->Start({"TALVO" + std::to_string(i + 1) + ".CFG", "STDIO"});
    n.hangAt = Clock::now() + std::chrono::milliseconds(100 + fakes::OnFastClock(rng() % 2500));
  }
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  for (bool any = true; any && Clock::now() < giveUp;) {
    any = false;
    for (auto& n : round) {
      if (!n.runner->Running()) continue;
      if (n.hungUp && n.end == End::Stall) {
        // Keys still arrive, a few at a time, and ask for more output nobody takes.
        any = true;
        if (n.typedSinceStall < 2000) {
          std::string keys = RandomInput(rng).substr(0, 8);
          n.runner->Type(keys);
          n.typedSinceStall += static_cast<int>(keys.size());
        }
        // Its errors only: the output stays unread.
        n.runner->Pump(fakes::OnFastClock(10 + rng() % 40));
        continue;
      }
      if (n.hungUp) continue;
      any = true;
      if (n.end != End::Quit && Clock::now() >= n.hangAt) {
        n.hungUp = true;
        n.hangAt = Clock::now();
        switch (n.end) {
          case End::CloseInput:
            n.runner->CloseInput();
            break;
          case End::Hup:
            n.runner->Signal(SIGHUP);
            break;
          case End::Term:
            n.runner->Signal(SIGTERM);
            break;
          case End::Stall:
            n.runner->StopReading();
            break;
          default:
            n.runner->Signal(SIGKILL);
            break;
        }
        continue;
      }
      // Past the hang-up time a quitting caller heads for the exit.
      bool leaving = n.end == End::Quit && Clock::now() >= n.hangAt;
      n.runner->Type(leaving ? (rng() % 2 ? "q" : "\r") : RandomInput(rng));
      n.runner->Pump(fakes::OnFastClock(10 + rng() % 40));
    }
  }

  for (auto& n : round) {
    SCOPED_TRACE(n.name + ", ended by " + kEndNames[static_cast<int>(n.end)]);
    ++tally.sessions;
    if (n.hungUp && n.end == End::Stall) {
      // The session's own limits end it: the inactivity limit (180 s) at the latest, on its
      // sped-up clock. The wait is the test's time-out, many times that limit.
      n.status = n.runner->WaitExit(180'000 / kSpeedUp * 10);
      EXPECT_NE(n.status, -1) << "a caller who stopped reading still holds the node";
      ++tally.stalls;
    } else if (n.hungUp) {
      // The hang-up ends it, as its exit status says below (a session that missed it would
      // wait at its prompt for the inactivity limit); the wait is the test's time-out.
      n.status = n.runner->WaitExit(kHangUpTimeOut);
      EXPECT_NE(n.status, -1) << "still running after the hang-up:\n" << n.runner->screen().Dump();
      ++(n.end == End::Kill ? tally.kills : tally.hangups);
    } else {
      n.status = n.runner->WaitExit(10000);  // the closing screens hold for seconds
      EXPECT_NE(n.status, -1) << "the quitting caller never got out:\n"
                              << n.runner->screen().Dump();
    }
    if (n.status == -1) n.runner->Signal(SIGKILL), n.runner->WaitExit(2000);
    EXPECT_FALSE(Crashed(*n.runner, n.status)) << n.runner->errors();
    // A node sent back (the same caller on two nodes) may leave before its kill: a key ends
    // its last words.
    if (n.end == End::Kill && n.hungUp) {
      EXPECT_EQ(n.status, 128 + SIGKILL);
    } else {
      // A hung-up caller may have left on its own just before the hang-up reached it.
      if (n.hungUp && n.status != 0) {
        EXPECT_EQ(n.status, door::kExitCarrierLost) << n.runner->errors();
      } else {
        EXPECT_EQ(n.status, 0) << n.runner->errors();
      }
      int node = static_cast<int>(&n - round.data()) + 1;
      const std::string drop = "NODE" + std::to_string(node) + "/DOOR.SYS";
      EXPECT_TRUE(Intact(shared.Read(drop), DoorSysFor(n.name, node)))
          << "the drop file came back changed:\n"
          << shared.Read(drop);
    }
  }

  auto after = CheckDataFiles(shared);
  tally.records += static_cast<int>(after.size());
  std::set<std::string> now(after.begin(), after.end());
  for (const auto& n : before) EXPECT_TRUE(now.count(n)) << "lost the record of " << n;
}

class Sessions : public ::testing::TestWithParam<int> {};

// One node at a time: garbage, long input, telnet bytes and every kind of hang-up.
TEST_P(Sessions, OneNodeSurvivesAnyCaller) {
  fakes::TempDir shared;
  std::mt19937 rng(1000 + GetParam());
  Tally t;
  for (int i = 0; i < 6 * Soak(); ++i) RunRound(shared, rng, 1, t);
  std::printf("one node: %d sessions, %d hang-ups, %d kills, %d stalled, %d records checked\n",
              t.sessions, t.hangups, t.kills, t.stalls, t.records);
}

// Two and four nodes on one data folder at the same moment.
TEST_P(Sessions, SeveralNodesShareOneFolder) {
  fakes::TempDir shared;
  std::mt19937 rng(2000 + GetParam());
  Tally t;
  for (int i = 0; i < 2 * Soak(); ++i) {
    RunRound(shared, rng, 2, t);
    RunRound(shared, rng, 4, t);
  }
  std::printf("several nodes: %d sessions, %d hang-ups, %d kills, %d stalled, %d records checked\n",
              t.sessions, t.hangups, t.kills, t.stalls, t.records);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Sessions, ::testing::Range(0, 4));

// ---- bad files at start ----

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 256);
  return s;
}

std::string Player(std::string_view name, double cash) {
  return league::EncodePlayer(fakes::NewPlayer(name, cash, 12, 22, 2026));
}

// "mm-01-yyyy" of the month we run in, so no rollover interferes.
std::string ThisMonthsStart() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-01-%04d\r\n", local.tm_mon + 1, local.tm_year + 1900);
  return buf;
}

struct BadFile {
  const char* name;
  const char* file;
  std::string data;
  const char* notice;  // a word the sysop's console must show, or nullptr
};

std::vector<BadFile> BadFileCases() {
  std::string nulName = Player("JOHN DOE", 500);
  nulName[3] = '\0';
  nulName[9] = '\0';
  std::string hugeLockout;
  for (int i = 0; i < 200000; ++i) hugeLockout += "SOMEBODY NUMBER " + std::to_string(i) + "\r\n";
  hugeLockout += std::string(3'000'000, 'X') + "\r\n";
  std::string insane = Player("JANE ROE", std::nan(""));
  insane[64] = '\x7f';  // motor grade 32767
  return {
      {"odd-length players file", "PLAYERS.DAT", Player("JANE ROE", 900) + Random(37, 1),
       "PLAYERS.DAT"},
      {"players file of garbage", "PLAYERS.DAT", Random(94 * 40 + 11, 2), "PLAYERS.DAT"},
      {"names with NUL bytes", "PLAYERS.DAT", nulName + Player("JANE ROE", 5), nullptr},
      {"impossible values", "PLAYERS.DAT", insane, "PLAYERS.DAT"},
      {"short purse file", "PULLPOT.DAT", Random(20, 3), "PULLPOT.DAT"},
      {"garbage month marker", "NUMONTH.DAT", Random(64, 4), "NUMONTH.DAT"},
      {"empty month marker", "NUMONTH.DAT", "", "NUMONTH.DAT"},
      {"title of random bytes", "VELMPULL.ANS", Random(100000, 5), nullptr},
      {"background of random bytes", "VELM3.ANS", Random(70000, 6), nullptr},
      {"huge lockout list", "LOCKOUT.USR", hugeLockout, nullptr},
  };
}

class BadFiles : public ::testing::TestWithParam<int> {};

TEST_P(BadFiles, NeverCrashTheDoor) {
  const BadFile c = BadFileCases()[GetParam()];
  SCOPED_TRACE(c.name);
  {
    SessionRunner r;
    std::filesystem::copy_file(std::string(TALVO_SOURCE_DIR) + "/art/VELM3.ANS",
                               r.dir().File("VELM3.ANS"));
    r.WriteFile("NUMONTH.DAT", ThisMonthsStart());
    r.WriteFile("HIGHPLYR.TXT", "The Sysop - $ 1.00 <Grin!>\r\n");
    r.WriteFile("PLAYERS.DAT", Player("OLD TIMER", 1234));  // a league under way
    r.WriteFile(c.file, c.data);
    r.Start();
    for (int i = 0; i < 400 && r.Running(); ++i) {
      r.Type(i % 3 ? "\r" : "q");
      r.Pump(25);
    }
    int status = r.WaitExit(5000);
    EXPECT_EQ(status, 0) << r.errors();
    EXPECT_FALSE(Crashed(r, status)) << r.errors();
    if (c.notice) {
      EXPECT_NE(r.errors().find(c.notice), std::string::npos) << r.errors();
    }
    CheckDataFiles(r.dir(), std::string_view(c.name) == "players file of garbage");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFiles,
                         ::testing::Range(0, static_cast<int>(BadFileCases().size())));

}  // namespace
