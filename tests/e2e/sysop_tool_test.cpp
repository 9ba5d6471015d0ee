// talvo-sysop, the real binary, on a fixture league: golden outputs, the files it leaves, and
// its lock against a node that is playing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/linux_basics.h"
#include "support/league_node.h"
#include "support/session_runner.h"
#include "support/sysop_run.h"
#include "sysop/sysop.h"

namespace {

using Result = fakes::SysopResult;

Result Sysop(const std::string& dir, std::vector<std::string> args) {
  return fakes::RunSysop(dir, std::move(args));
}

// check's last line tells when the lock file was made: the moment shown as <when>.
constexpr const char* kLockMade = "TALVO.LCK: made <when>; it must stay while nodes play\n";
std::string Dated(const std::string& out) {
  static const std::regex kWhen("made \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC");
  return std::regex_replace(out, kWhen, "made <when>");
}

std::string TodayText() { return fakes::Now().text; }

league::PlayerRecord Player(std::string_view name, double cash, int day, int runs, int pulls) {
  league::PlayerRecord p = fakes::NewPlayer(name, cash, 12, day, 2026);
  p.runs_today = static_cast<int16_t>(runs);
  p.pulls_left = static_cast<int16_t>(10 - runs);
  p.pulls = p.full_pulls = static_cast<int16_t>(pulls);
  return p;
}

// Three players (one name with a CP437 glyph), a king and a month under way.
struct League {
  fakes::TempDir dir;
  std::string players;
  League() {
    players = league::EncodePlayer(Player("JOHN DOE", 10000, 20, 3, 7)) +
              league::EncodePlayer(Player("Jane Roe", 123456.78, 21, 10, 30)) +
              league::EncodePlayer(Player("\xfe"
                                          "BAD",
                                          500, 2, 1, 1));
    dir.Write("PLAYERS.DAT", players);
    league::PotRecord pot;
    league::SetText(pot.king_name, "Jane Roe");
    pot.purse = 60000;
    pot.king_cash = 123456.78;
    pot.king_pulls = 30;
    pot.king_day = 21;
    pot.king_month = 12;
    dir.Write("PULLPOT.DAT", league::EncodePot(pot));
    dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
    dir.Write("HIGHPLYR.TXT", " 1.) Jane Roe             $123,456\r\n");
  }
  Result Run(std::vector<std::string> args) const { return Sysop(dir.path(), std::move(args)); }
};

constexpr const char* kStandings =
    " #   PLAYER                   LAST PLAYED  RUNS  PULLS                CASH\n"
    "  1. Jane Roe                 12-21-2026     10     30            $123,456\n"
    "  2. JOHN DOE                 12-20-2026      3      7             $10,000\n"
    "  3. ■BAD                     12-02-2026      1      1                $500\n";

TEST(SysopTool, StandingsAndPotAsGoldenText) {
  League l;
  Result s = l.Run({"standings"});
  EXPECT_EQ(s.status, sysop::kOk) << s.err;
  EXPECT_EQ(s.out, kStandings);
  EXPECT_EQ(s.err, "");

  Result p = l.Run({"pot"});
  EXPECT_EQ(p.status, sysop::kOk) << p.err;
  EXPECT_EQ(p.out,
            "purse         $60,000\n"
            "king          Jane Roe\n"
            "king's cash   $123,456\n"
            "king's pulls  30\n");
  // The data folder by option, from anywhere; nothing was changed.
  fakes::TempDir elsewhere;
  EXPECT_EQ(Sysop(elsewhere.path(), {"--data", l.dir.path(), "standings"}).out, kStandings);
  EXPECT_EQ(l.dir.Read("PLAYERS.DAT"), l.players);

  // A stored escape sequence never reaches the sysop's terminal: the name is shown as the next
  // call will mend it, and the tool says the file needs it.
  l.dir.Write("PLAYERS.DAT", l.players + league::EncodePlayer(Player("\x1b[2JEVIL", 1, 3, 1, 1)));
  Result hostile = l.Run({"standings"});
  EXPECT_EQ(hostile.status, sysop::kOk);
  EXPECT_EQ(hostile.out.find('\x1b'), std::string::npos);
  EXPECT_NE(hostile.out.find("  4. ?[2JEVIL "), std::string::npos) << hostile.out;
  EXPECT_EQ(hostile.err,
            "talvo-sysop: PLAYERS.DAT is damaged; shown as the next call will mend it (see "
            "check)\n");
}

TEST(SysopTool, RemoveTakesOneRecordOrRefuses) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::string players;  // what PLAYERS.DAT then holds
  };
  League l0;
  const std::string& all = l0.players;
  const std::string john = all.substr(0, 94), jane = all.substr(94, 94), bad = all.substr(188);
  const Case kCases[] = {
      {"exact name",
       {"remove", "JOHN DOE"},
       sysop::kOk,
       "removed JOHN DOE (record 1); the bulletins were rebuilt\n",
       "",
       jane + bad},
      {"name in two words, other case",
       {"remove", "jane", "roe"},
       sysop::kOk,
       "removed Jane Roe (record 2); the bulletins were rebuilt\n",
       "",
       john + bad},
      {"not found",
       {"remove", "JOHN"},
       sysop::kRefused,
       "",
       "talvo-sysop: no player named \"JOHN\" in PLAYERS.DAT\n",
       all},
      {"no name",
       {"remove"},
       sysop::kRefused,
       "",
       "talvo-sysop: remove needs a player's name\n",
       all},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    League l;
    Result r = l.Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(l.dir.Read("PLAYERS.DAT"), c.players);
  }
  // A name typed on a UTF-8 terminal finds the CP437 name the game stored.
  League l;
  l.dir.Write("PLAYERS.DAT", l.players + league::EncodePlayer(Player("JOS\x90", 1, 3, 1, 1)));
  Result r = l.Run({"remove", "JOSÉ"});
  EXPECT_EQ(r.status, sysop::kOk) << r.err;
  EXPECT_EQ(r.out, "removed JOSÉ (record 4); the bulletins were rebuilt\n");
  EXPECT_EQ(l.dir.Read("PLAYERS.DAT"), l.players);
}

TEST(SysopTool, ResetStartsTheLeagueAsANewMonthDoes) {
  League l;
  Result r = l.Run({"reset"});
  ASSERT_EQ(r.status, sysop::kOk) << r.err;
  const std::string today = TodayText();
  EXPECT_EQ(r.out, "a new league started on " + today +
                       ": 3 players taken off, purse $10,000\n"
                       "last month's champion:  1.) Jane Roe            $123,456\n");
  EXPECT_EQ(l.dir.Read("PLAYERS.DAT"), "");
  const int day = std::stoi(today.substr(3, 2));
  EXPECT_EQ(l.dir.Read("PULLPOT.DAT"), league::EncodePot(league::NewMonthPot(day, 12)));
  EXPECT_EQ(l.dir.Read("NUMONTH.DAT"), today + "\r\n");
  // The champion is the records' leader, as a bulletin written now would name him.
  EXPECT_EQ(l.dir.Read("MONTHIGH.TXT"), " 1.) Jane Roe            $123,456\r\n");
  EXPECT_EQ(l.Run({"standings"}).out,
            " #   PLAYER                   LAST PLAYED  RUNS  PULLS                CASH\n"
            "(no players this month)\n");
}

TEST(SysopTool, CheckReportsAndRepairsOnlyWhenAsked) {
  League l;
  Result clean = l.Run({"check"});
  EXPECT_EQ(clean.status, sysop::kOk);
  EXPECT_EQ(Dated(clean.out), std::string("PLAYERS.DAT: 3 players, sound\nPULLPOT.DAT: sound\n"
                                          "NUMONTH.DAT: sound\n") +
                                  kLockMade);

  // Impossible cash in record 2, a cut record at the end, a short purse, a garbage month.
  std::string players = l.players;
  league::PlayerRecord jane = league::DecodePlayer(players.substr(94, 94));
  jane.cash = std::nan("");
  players.replace(94, 94, league::EncodePlayer(jane));
  players += std::string(37, 'x');
  const std::string pot = l.dir.Read("PULLPOT.DAT").substr(0, 20);
  l.dir.Write("PLAYERS.DAT", players);
  l.dir.Write("PULLPOT.DAT", pot);
  l.dir.Write("NUMONTH.DAT", "garbage\r\n");
  const std::string report =
      "PLAYERS.DAT: 3 players\n"
      "  37 stray bytes after the last record\n"
      "  record 2 (Jane Roe) holds values no game makes\n"
      "PULLPOT.DAT: damaged\n"
      "  20 of 55 bytes\n"
      "  holds values no game makes\n"
      "NUMONTH.DAT: holds no start date\n";
  Result found = l.Run({"check"});
  EXPECT_EQ(found.status, sysop::kDamageLeft);
  EXPECT_EQ(Dated(found.out),
            report + kLockMade +
                "damage found; the next call mends it, or run: talvo-sysop check --repair\n");
  EXPECT_EQ(l.dir.Read("PLAYERS.DAT"), players);  // changed nothing
  EXPECT_EQ(l.dir.Read("PULLPOT.DAT"), pot);
  EXPECT_EQ(l.dir.Read("NUMONTH.DAT"), "garbage\r\n");

  Result mended = l.Run({"check", "--repair"});
  EXPECT_EQ(mended.status, sysop::kOk) << mended.err;
  EXPECT_EQ(Dated(mended.out),
            "PLAYERS.DAT: 3 players\n"
            "  37 stray bytes after the last record\n"
            "  record 2 (Jane Roe) holds values no game makes\n"
            "  mended\n"
            "PULLPOT.DAT: damaged\n"
            "  20 of 55 bytes\n"
            "  holds values no game makes\n"
            "  mended\n"
            "NUMONTH.DAT: holds no start date\n"
            "  the month's start is set to today\n"
            "  mended\n" +
                std::string(kLockMade));
  // The stray bytes cut and Jane's impossible cash made none (0.0: eight zero bytes at the
  // cash field, 56 bytes into her record); every other byte as it was.
  std::string expected = l.players;
  expected.replace(94 + 56, 8, std::string(8, '\0'));
  EXPECT_EQ(l.dir.Read("PLAYERS.DAT"), expected);
  EXPECT_EQ(league::DecodePlayer(l.dir.Read("PLAYERS.DAT").substr(94, 94)).cash, 0);
  EXPECT_EQ(l.dir.Read("PULLPOT.DAT").size(), 55u);
  EXPECT_EQ(l.dir.Read("NUMONTH.DAT"), TodayText() + "\r\n");
  EXPECT_EQ(Dated(l.Run({"check"}).out),
            std::string("PLAYERS.DAT: 3 players, sound\nPULLPOT.DAT: sound\nNUMONTH.DAT: sound\n") +
                kLockMade);

  // A last record torn by a write cut short is kept, padded with zero bytes, and a hole of
  // zero bytes dropped, as a load does; records are named by their places in the file as read.
  const std::string torn =
      l.dir.Read("PLAYERS.DAT") + std::string(94, '\0') + l.players.substr(0, 70);
  l.dir.Write("PLAYERS.DAT", torn);
  Result kept = l.Run({"check", "--repair"});
  EXPECT_EQ(kept.status, sysop::kOk) << kept.err;
  EXPECT_EQ(Dated(kept.out),
            "PLAYERS.DAT: 4 players\n"
            "  the last record is torn (70 of 94 bytes); kept, padded with zero bytes\n"
            "  1 record without a name: no player, the mend drops it\n"
            "  record 5 (JOHN DOE) holds values no game makes\n"
            "  mended\n"
            "PULLPOT.DAT: sound\n"
            "NUMONTH.DAT: sound\n" +
                std::string(kLockMade));
  // The hole dropped; the torn record is JOHN DOE's first 70 bytes and 24 zero bytes, mended
  // where they make values no game writes: the zero bytes of the last-played text (bytes 66 to
  // 75, "12-20-2026" before) shown as '?', month and day 0 made 1, the next motor's price 0
  // made the new player's $13,500; the year, runs and pulls left of 0 are the game's own.
  auto le16 = [](int v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  std::string price(8, '\0');
  const double newPlayersPrice = 13500;
  std::memcpy(price.data(), &newPlayersPrice, 8);
  const std::string padded = expected + l.players.substr(0, 66) + "12-2??????" + le16(1) + le16(1) +
                             le16(0) + le16(0) + le16(0) + price;
  EXPECT_EQ(l.dir.Read("PLAYERS.DAT"), padded);
  EXPECT_EQ(padded.size(), 4u * 94);
  EXPECT_EQ(league::DecodePlayer(padded.substr(3 * 94)).cash, 10000);  // what it held is kept
}

TEST(SysopTool, CommandLineRefusals) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* errStart;
  };
  const Case kCases[] = {
      {"no command", {}, sysop::kRefused, "usage: talvo-sysop"},
      {"unknown command", {"delete"}, sysop::kRefused, "talvo-sysop: unknown command \"delete\""},
      {"stray word", {"pot", "now"}, sysop::kRefused, "talvo-sysop: pot takes no \"now\""},
      {"bad wait", {"--wait", "soon", "pot"}, sysop::kRefused, "talvo-sysop: --wait needs"},
      {"no league there",
       {"--data", "/nonexistent", "pot"},
       sysop::kRefused,
       "talvo-sysop: no league here"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    League l;
    Result r = l.Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  League l;
  Result help = l.Run({"--help"});
  EXPECT_EQ(help.status, sysop::kOk);
  EXPECT_EQ(help.out.rfind("usage: talvo-sysop", 0), 0u);
  Result version = l.Run({"--version"});
  EXPECT_EQ(version.status, sysop::kOk);
  EXPECT_EQ(version.out, "talvo-sysop 1.0\n");
}

// check names the stored players who have the authors' key under the AuthorNames in force
// (TALVO.CFG's, else the built-in ones); it is no damage. Control bytes show as '?'.
TEST(SysopTool, CheckNamesPlayersWithAuthorNames) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no TALVO.CFG
    std::vector<std::string> named;
  };
  const Case kCases[] = {
      {"the built-in names",
       nullptr,
       {"author name: record 4 (Silver Marmot) has the hidden cash key and unlimited runs "
        "(built in: no AuthorNames= in TALVO.CFG)"}},
      {"turned off", "B\r\nS\r\n\r\n0\r\nAuthorNames=\r\n", {}},
      {"the setting's names",
       "B\r\nS\r\n\r\n0\r\n;AuthorNames=SILVER MARMOT\r\nAuthorNames=jane roe, Nobody\r\n",
       {"author name: record 2 (Jane Roe) has the hidden cash key and unlimited runs "
        "(AuthorNames= in {dir}/talvo.cfg)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    League l;
    const std::string players =
        l.players + league::EncodePlayer(Player("Silver Marmot", 1, 2, 3, 4));
    l.dir.Write("PLAYERS.DAT", players);
    if (c.config) l.dir.Write("talvo.cfg", c.config);
    Result r = l.Run({"check"});
    EXPECT_EQ(r.status, sysop::kOk) << r.out << r.err;
    std::vector<std::string> named;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("author name:", 0) == 0) named.push_back(line);
    std::vector<std::string> want;
    for (std::string w : c.named) {
      const size_t at = w.find("{dir}");
      if (at != std::string::npos)
        w.replace(at, 5, std::filesystem::canonical(l.dir.path()).string());
      want.push_back(w);
    }
    EXPECT_EQ(named, want);
    // A control byte a hand-made record holds shows as the door shows it.
    l.dir.Write("PLAYERS.DAT", players + league::EncodePlayer(Player("BELL\aBOY", 1, 2, 3, 4)));
    EXPECT_NE(l.Run({"standings"}).out.find("BELL?BOY"), std::string::npos);
  }
}

// Nodes hold the data lock only for a moment, so the tool reads and changes the league while a
// caller sits at the menu; it leaves alone the record that caller plays and any record that
// would move under him. A data lock held past --wait makes it give up, changing nothing.
TEST(SysopTool, WorksBesideANodeButNotOnTheRecordItPlays) {
  fakes::SessionRunner node;
  for (const char* name : fakes::kShippedArt) node.WriteFile(name, fakes::ShippedArt(name));
  // AL before the caller (JOHN DOE), ZED after him; a month under way today, so the load
  // starts no new one.
  const std::string today = TodayText();
  const int month = std::stoi(today.substr(0, 2)), day = std::stoi(today.substr(3, 2));
  const int year = std::stoi(today.substr(6));
  auto record = [&](const char* name) {
    return league::EncodePlayer(fakes::NewPlayer(name, 20000, month, day, year));
  };
  node.WriteFile("PLAYERS.DAT", record("AL") + record("JOHN DOE") + record("ZED"));
  node.WriteFile("NUMONTH.DAT", today + "\r\n");
  node.WriteFile("HIGHPLYR.TXT", " 1.) AL                   $20,000\r\n");
  node.Start();
  ASSERT_TRUE(node.WaitFor("press any key...", 8000)) << node.screen().Dump();
  node.Type("x");
  ASSERT_TRUE(node.WaitFor("{Q} Quit!", 8000)) << node.screen().Dump();
  const std::string players = node.ReadFile("PLAYERS.DAT");
  ASSERT_EQ(players.size(), 3u * 94);
  const std::string dir = node.dir().path();

  Result standings = Sysop(dir, {"--wait", "1", "standings"});
  EXPECT_EQ(standings.status, sysop::kOk) << standings.err;
  EXPECT_NE(standings.out.find("JOHN DOE"), std::string::npos);

  Result playing = Sysop(dir, {"--wait", "1", "remove", "john doe"});
  EXPECT_EQ(playing.status, sysop::kBusy);
  EXPECT_EQ(playing.err,
            "talvo-sysop: JOHN DOE is playing on a node now; nothing was done, try again when "
            "that session has ended\n");
  Result before = Sysop(dir, {"--wait", "1", "remove", "AL"});
  EXPECT_EQ(before.status, sysop::kBusy);
  EXPECT_EQ(before.err,
            "talvo-sysop: JOHN DOE is playing on a node now, and removing AL would move that "
            "record; nothing was done, try again when that session has ended\n");
  EXPECT_EQ(node.ReadFile("PLAYERS.DAT"), players);
  Result after = Sysop(dir, {"--wait", "1", "remove", "ZED"});
  EXPECT_EQ(after.status, sysop::kOk) << after.err;
  EXPECT_EQ(node.ReadFile("PLAYERS.DAT"), players.substr(0, 2 * 94));

  {
    // A node stuck inside a change: the tool waits its --wait out, then leaves the files be.
    platform::RealFiles files(dir);
    league::LeagueLocks locks(files);
    platform::LockResult held = locks.Data();
    ASSERT_TRUE(held.lock);
    const std::string pot = node.ReadFile("PULLPOT.DAT"), left = node.ReadFile("PLAYERS.DAT");
    const auto start = std::chrono::steady_clock::now();
    Result busy = Sysop(dir, {"--wait", "1", "reset"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(busy.status, sysop::kBusy);
    EXPECT_EQ(busy.err,
              "talvo-sysop: the league stayed locked (TALVO.LCK); nothing was done, try again\n");
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(node.ReadFile("PLAYERS.DAT"), left);
    EXPECT_EQ(node.ReadFile("PULLPOT.DAT"), pot);
    EXPECT_EQ(node.ReadFile("NUMONTH.DAT"), today + "\r\n");
  }

  // The caller plays on in his own place and leaves; then he may be removed.
  node.Type("q");
  for (int i = 0; i < 100 && node.Running(); ++i) node.Type("\r"), node.Pump(100);
  ASSERT_EQ(node.WaitExit(8000), 0);
  const std::string stayed = node.ReadFile("PLAYERS.DAT");
  ASSERT_EQ(stayed.size(), 2u * 94);
  EXPECT_EQ(stayed.substr(0, 94), players.substr(0, 94));
  EXPECT_EQ(league::Text(league::DecodePlayer(stayed.substr(94)).name).substr(0, 8), "JOHN DOE");
  Result gone = Sysop(dir, {"--wait", "1", "remove", "JOHN DOE"});
  EXPECT_EQ(gone.status, sysop::kOk) << gone.err;
  EXPECT_EQ(node.ReadFile("PLAYERS.DAT"), players.substr(0, 94));
}

// Where the lock file cannot tell whether a caller plays, remove says so and changes nothing.
TEST(SysopTool, RemoveRefusesWhereItCannotTellWhoPlays) {
  struct BlindFiles : platform::RealFiles {
    using RealFiles::RealFiles;
    std::optional<bool> RangeLocked(std::string_view, int64_t, int64_t) override {
      return std::nullopt;
    }
  };
  League l;
  BlindFiles files(l.dir.path());
  platform::SystemClock clock;
  sysop::Output o;
  EXPECT_EQ(sysop::RunCommand({"remove", "JANE", "ROE"}, files, clock, 1000, o), sysop::kFileError);
  EXPECT_EQ(o.err,
            "talvo-sysop: cannot tell from TALVO.LCK whether Jane Roe is playing now; nothing "
            "was done\n");
  EXPECT_EQ(l.dir.Read("PLAYERS.DAT"), l.players);
}

}  // namespace
