// The real binaries on one data folder: who is on the track, a hang-up at the pause after a
// run, and the bulletins the sysop's tool rebuilds from the records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "game/game.h"
#include "support/session_runner.h"
#include "support/sysop_run.h"

namespace {

using Result = fakes::SysopResult;

Result Sysop(const std::string& dir, std::vector<std::string> args) {
  return fakes::RunSysop(dir, std::move(args));
}

TEST(LeagueTool, AHangUpAtThePauseKeepsTheRunAndTheToolTellsWhoPlays) {
  fakes::SessionRunner node;
  for (const char* name : fakes::kShippedArt) node.WriteFile(name, fakes::ShippedArt(name));
  node.WriteFile("TALVO.LDG", "");
  const std::string dir = node.dir().path();
  node.Start();
  ASSERT_TRUE(node.WaitFor("press any key...", 8000)) << node.screen().Dump();
  node.Type("x");
  ASSERT_TRUE(node.WaitFor("{Q} Quit!", 8000)) << node.screen().Dump();

  Result who = Sysop(dir, {"who"});
  EXPECT_EQ(who.status, 0) << who.err;
  EXPECT_EQ(who.out.substr(0, 34), "NODE  SINCE                PLAYER\n");
  EXPECT_EQ(who.out.substr(34, 6), "   1  ") << who.out;
  EXPECT_NE(who.out.find("  JOHN DOE\n"), std::string::npos) << who.out;

  const league::PotRecord before = league::DecodePot(node.ReadFile("PULLPOT.DAT"));
  const league::PlayerRecord at = league::DecodePlayer(node.ReadFile("PLAYERS.DAT"));
  node.Type("1");
  ASSERT_TRUE(node.WaitFor("Do ya wanna still go for it?", 5000)) << node.screen().Dump();
  node.Type("Y");
  ASSERT_TRUE(node.WaitFor("<Paused>", 8000)) << node.screen().Dump();
  node.Signal(SIGHUP);
  EXPECT_EQ(node.WaitExit(8000), 2);

  // The run stands: counted, its fee paid by the record and taken by the purse.
  const league::PlayerRecord stored = league::DecodePlayer(node.ReadFile("PLAYERS.DAT"));
  const league::PotRecord after = league::DecodePot(node.ReadFile("PULLPOT.DAT"));
  EXPECT_EQ(stored.runs_today, at.runs_today + 1);
  EXPECT_EQ(stored.pulls, at.pulls + 1);
  const double fee = at.cash / 9;
  const double gained = after.purse - before.purse;
  if (stored.full_pulls == 0) {
    EXPECT_TRUE(std::abs(gained - fee) < 1e-6 || std::abs(gained - 2 * fee) < 1e-6)
        << gained << " of a fee of " << fee;
  }
  const std::string log = node.ReadFile("TALVO.LOG");
  EXPECT_NE(log.find(" end=hang-up runs=0/1 "), std::string::npos) << log;

  // The session's end wrote the bulletins; the tool writes the same bytes from the records.
  const std::string scores = node.ReadFile("SCORES.TXT"), high = node.ReadFile("HIGHPLYR.TXT");
  ASSERT_NE(scores.find("JOHN DOE"), std::string::npos);
  node.WriteFile("SCORES.TXT", "");
  node.WriteFile("HIGHPLYR.TXT", "");
  Result rebuilt = Sysop(dir, {"bulletins"});
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_EQ(node.ReadFile("SCORES.TXT"), scores);
  EXPECT_EQ(node.ReadFile("HIGHPLYR.TXT"), high);

  who = Sysop(dir, {"who"});
  EXPECT_EQ(who.out, "NODE  SINCE                PLAYER\n(nobody on the track)\n");
  // Every ledger line is dated.
  for (const std::string& line : base::TextLines(node.ReadFile("TALVO.LDG"))) {
    if (!line.empty()) {
      EXPECT_NE(line.find(" at=20"), std::string::npos) << line;
    }
  }
}

}  // namespace
