// `talvo-sysop national run` on the coordinator, the real program killed at each of its writes
// in turn (a preloaded library stops it there), then run again: whatever the moment, the packets
// that came are dealt with once (the newer taken, the older superseded), NATIONAL.LOG tells each
// once, the held files and `national status`
// agree with it, and nothing a killed run left behind stays (its journal, the temporaries of its
// replaces, packets staged for the mail).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "league/records.h"
#include "national/keys.h"
#include "national/node.h"
#include "national/packet.h"
#include "national/roster.h"
#include "national/standings.h"
#include "platform/linux_basics.h"
#include "support/fakes.h"
#include "support/session_runner.h"
#include "support/sysop_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLeague = 7;
national::FtnAddress Address(int board) { return {1, 100, board, 0}; }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Every file whose name says it is a temporary of a replace, anywhere under the folder.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(".talvotmp.") != std::string::npos)
      out.push_back(e.path().string());
  return out;
}

// A time an hour back: how old whatever a killed run left is by the next run.
void Age(const std::string& path) {
  timespec t[2];
  clock_gettime(CLOCK_REALTIME, &t[0]);
  t[0].tv_sec -= 3600;
  t[1] = t[0];
  utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// The coordinator's data folder with the league's roster, its own league under way, and two
// packets of member 2 (the second newer) waiting in its inbound.
struct Coordinator {
  fakes::TempDir dir, member;
  std::vector<std::string> packets;  // names, oldest first
  std::string newest;                // the newer packet's bytes
  uint64_t newestSequence = 0;

  Coordinator() {
    platform::RealFiles files(dir.path()), memberFiles(member.path());
    national::PublicKey own{}, theirs{};
    EXPECT_EQ(national::MakeKeyPair(files, &own), "");
    EXPECT_EQ(national::MakeKeyPair(memberFiles, &theirs), "");
    national::Roster roster;
    roster.boards.push_back({1, "HEAD OFFICE", Address(1), "Ames", own});
    roster.boards.push_back({2, "MUD FLATS", Address(2), "Boone", theirs});
    EXPECT_TRUE(files.WriteAtomic(national::kRosterFile, national::FormatRoster(roster)));
    dir.Write("NATIONAL.CFG", "League=7\nBoard=1\nCoordinator=1\nInbound=" + dir.File("in") +
                                  "\nOutbound=" + dir.File("out") + "\n");
    dir.Write("TALVO.CFG", "HEAD OFFICE BBS\r\nThe Sysop\r\n\r\n2\r\nWebFolder=web\r\n");
    fs::create_directory(dir.File("in"));
    fs::create_directory(dir.File("out"));

    // This month, by the clock the program runs on.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int month = utc.tm_mon + 1, year = utc.tm_year + 1900;
    char start[32];
    std::snprintf(start, sizeof start, "%02d-01-%04d\r\n", month, year);
    dir.Write("NUMONTH.DAT", start);
    dir.Write("PLAYERS.DAT",
              league::EncodePlayer(fakes::NewPlayer("OLD TIMER", 20000, month, 1, year)));

    national::SecretKey secret = std::move(*national::LoadSecretKey(memberFiles).key);
    for (uint64_t sequence : {uint64_t{5000}, uint64_t{5001}}) {
      league::Standings s;
      s.board = "MUD FLATS";
      s.month = month;
      s.year = year;
      s.purse = 10000;
      s.players.push_back({"MUD PULLER", 1000.0 * static_cast<double>(sequence - 4990), 3, 1, 5, 2,
                           std::string(start).substr(0, 10)});
      national::Header h;
      h.kind = national::Kind::kBoard;
      h.league = kLeague;
      h.year = year;
      h.month = month;
      h.source = 2;
      h.destination = 1;
      h.sequence = sequence;
      h.made = now - 3600;
      const std::string bytes = national::SealPacket(
          h,
          national::WrapBody(national::Kind::kBoard, h.version, national::EncodeBoardStandings(s),
                             {}),
          secret);
      const std::string name = national::PacketName(2, 1, static_cast<uint32_t>(sequence));
      dir.Write("in/" + name, bytes);
      packets.push_back(name);
      newest = bytes;
      newestSequence = sequence;
    }
  }

  fakes::SysopResult Run(const std::vector<std::string>& env = {}) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    fakes::SysopResult r = fakes::RunSysop(dir.path(), {"--data", dir.path(), "national", "run"});
    for (const std::string& e : env) unsetenv(e.substr(0, e.find('=')).c_str());
    return r;
  }
};

// The preloaded stop, and the sanitizer build's leave to have it before its runtime.
std::vector<std::string> Killing(long at, const std::string& count = "") {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  std::vector<std::string> env = {
      std::string("LD_PRELOAD=") + TALVO_KILL_AT_WRITE, "TALVO_KILL_AT=" + std::to_string(at),
      "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
  if (!count.empty()) env.push_back("TALVO_KILL_COUNT=" + count);
  return env;
}

TEST(NationalRun, KilledAtEveryWriteTheNextRunAgrees) {
  long writes = 0;
  {
    Coordinator c;
    const std::string counted = c.dir.File("writes");
    const fakes::SysopResult r = c.Run(Killing(0, counted));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    writes = std::atol(c.dir.Read("writes").c_str());
    ASSERT_GT(writes, 10);
    EXPECT_EQ(Count(c.dir.Read("NATIONAL.LOG"), "took "), 1) << c.dir.Read("NATIONAL.LOG");
  }
  int killed = 0;
  for (long k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    Coordinator c;
    const fakes::SysopResult dead = c.Run(Killing(k));
    ASSERT_EQ(dead.status, 128 + SIGKILL) << dead.out << dead.err;
    ++killed;
    for (const std::string& t : Temporaries(c.dir.path())) Age(t);

    const fakes::SysopResult next = c.Run();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    const std::string log = c.dir.Read("NATIONAL.LOG");
    // The newer is taken, the older superseded by it: each told once.
    EXPECT_EQ(Count(log, "superseded " + c.packets[0]), 1) << log;
    EXPECT_EQ(Count(log, "took " + c.packets[1]), 1) << log;
    EXPECT_EQ(Count(log, "took "), 1) << log;
    EXPECT_EQ(Count(log, "rejected "), 0) << log;
    // The packets left the inbound; what they brought is held.
    std::vector<std::string> inbound;
    for (const auto& e : fs::directory_iterator(c.dir.File("in"))) inbound.push_back(e.path());
    EXPECT_TRUE(inbound.empty()) << inbound.size() << " left, the first " << inbound.front();
    const std::string season =
        c.dir.Read("NUMONTH.DAT").substr(6, 4) + c.dir.Read("NUMONTH.DAT").substr(0, 2);
    EXPECT_EQ(c.dir.Read("NATHELD/" + season + "02.HLD"), c.newest);
    const fakes::SysopResult status =
        fakes::RunSysop(c.dir.path(), {"--data", c.dir.path(), "national", "status"});
    EXPECT_NE(status.out.find("from: sequence " + std::to_string(c.newestSequence)),
              std::string::npos)
        << status.out;
    // Nothing a killed run left stays: its journal, its temporaries, packets staged for the
    // mail; one packet waits for the member, the newest.
    EXPECT_FALSE(c.dir.Has("NATIONAL.JNL"));
    EXPECT_EQ(Temporaries(c.dir.path()), std::vector<std::string>{});
    std::vector<std::string> staged, waiting;
    if (fs::exists(c.dir.File("out/.talvo")))
      for (const auto& e : fs::directory_iterator(c.dir.File("out/.talvo")))
        if (e.path().filename() != ".lock") staged.push_back(e.path());
    EXPECT_EQ(staged, std::vector<std::string>{});
    for (const auto& e : fs::directory_iterator(c.dir.File("out")))
      if (e.is_regular_file()) waiting.push_back(e.path().filename());
    EXPECT_EQ(waiting.size(), 1u);
    EXPECT_TRUE(national::ParseState(c.dir.Read("NATSTATE.TXT")));
  }
  EXPECT_EQ(killed, writes);
  std::printf("national run: %ld writes, killed at each\n", writes);
}

}  // namespace
