// A whole session on a disk that refuses every write: the files from before stay as they
// were, the sysop is told, and the caller is sent back before play with a clean end.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/game.h"
#include "support/fakes.h"
#include "support/session_runner.h"
#include "support/vterm_screen.h"

namespace {

// A caller who has played before, last on the day before the fake clock's today.
league::PlayerRecord Caller(std::string_view name, double cash) {
  league::PlayerRecord r = fakes::NewPlayer(name, cash, 12, 21, 2026);
  r.pulls = 3;
  return r;
}

TEST(FullDisk, PreviousFilesStayIntactAndNothingIsPlayed) {
  fakes::Harness h;
  league::PotRecord pot;
  league::SetText(pot.king_name, "SOMEBODY ELSE");
  pot.purse = 25000;
  pot.king_day = pot.king_month = 40;
  const std::map<std::string, std::string> before = {
      {"TALVO.CFG", fakes::MakeConfig()},
      {"DOOR.SYS", fakes::MakeDoorSys()},
      {"PLAYERS.DAT", league::EncodePlayer(Caller("JOHN DOE", 50000)) +
                          league::EncodePlayer(Caller("JANE ROE", 70000))},
      {"PULLPOT.DAT", league::EncodePot(pot)},
      {"NUMONTH.DAT", "12-01-2026\r\n"},
      {"HIGHPLYR.TXT", "The Sysop - $ 1.00 <Grin!>\r\n"},
      {"SCORES.TXT", "last bulletin\r\n"},
  };
  for (const auto& [name, data] : before) h.dir.Write(name, data);
  h.files.failAll = true;

  // Title, a run (yes to the fee, a key at the pause), then quit and the closing screens.
  h.line().Type("\r1\r \rq\r\r\r\r");
  h.random.values = {0.5};
  game::Game g(*h.door);
  int status = h.Ends([&] { g.GameMain("TALVO.CFG"); });

  EXPECT_EQ(status, door::kExitOk);
  for (const auto& [name, data] : before) EXPECT_EQ(h.dir.Read(name), data) << name;
  bool told = false;
  for (const auto& n : h.console().notices)
    told = told || n.find("PLAYERS.DAT cannot be written") != std::string::npos;
  EXPECT_TRUE(told) << "the sysop was not told the disk refused the writes";
  fakes::VtermScreen seen;
  seen.Feed(h.line().sent);
  EXPECT_NE(seen.Dump().find("Sorry, the game cannot save your tractor right now."),
            std::string::npos)
      << seen.Dump();
  EXPECT_EQ(h.line().sent.find(" Engine Torque "), std::string::npos) << "a run was played";
}

}  // namespace
