// TALVO.LOG for every session that reached the game's start, played or sent back, with the
// reason; and a blank caller's name, which is nobody's.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/game.h"
#include "support/fakes.h"
#include "support/session_runner.h"

namespace {

// These tests run the whole GameMain for callers who are turned away before play, and check the
// exit status, the single log line with its reason, and that no player record was stored. SentBack
// does the run in its constructor: it writes the configuration and the drop file, lets the case
// change the folder, leaves one key waiting on the line, then keeps the status. The harness
// outlives the game, so files and sent text can be read afterwards.
struct SentBack {
  fakes::Harness h;
  int status = -1;
  SentBack(const fakes::DoorSysCaller& caller,
           const std::function<void(fakes::Harness&)>& prepare) {
    h.dir.Write("TALVO.CFG", fakes::MakeConfig());
    h.dir.Write("DOOR.SYS", fakes::MakeDoorSys(caller));
    // Runs after the standard files are in place, so a case can add to them or make a read fail
    // before the game starts.
    if (prepare) prepare(h);
    h.line().Type("x");
    game::Game g(*h.door);
    status = h.Ends([&] { g.GameMain("TALVO.CFG"); });
  }
};

TEST(SessionLog, EverySessionSentBackLeavesItsReason) {
  struct Case {
    const char* name;
    std::function<void(fakes::DoorSysCaller&)> caller;
    std::function<void(fakes::Harness&)> prepare;
    const char* end;
  };
  // An empty function leaves the caller or the folder as it is. The marker case writes a good file
  // before making its read fail, because a missing marker is a normal start of the month.
  const Case kCases[] = {
      {"no ANSI", [](fakes::DoorSysCaller& c) { c.graphics = "NG"; }, {}, "no-ansi"},
      {"locked out",
       {},
       [](fakes::Harness& h) { h.dir.Write("LOCKOUT.USR", "john doe\r\n"); },
       "locked-out"},
      {"a data file that cannot be read",
       {},
       [](fakes::Harness& h) {
         h.dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
         h.files.failReads.insert("NUMONTH.DAT");
       },
       "data-files"},
      {"a blank name", [](fakes::DoorSysCaller& c) { c.name = "   "; }, {}, "blank-name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::DoorSysCaller caller;
    if (c.caller) c.caller(caller);
    SentBack s(caller, c.prepare);
    EXPECT_EQ(s.status, door::kExitOk);
    const std::string log = s.h.dir.Read("TALVO.LOG");
    EXPECT_NE(log.find(" node=1 end=" + std::string(c.end) + " runs=0/0 cash=0.00/0.00 won=0.00"),
              std::string::npos)
        << log;
    // The first line end is also the end of the file, so nothing was logged twice.
    EXPECT_EQ(log.size(), log.find("\r\n") + 2) << "one line";
    EXPECT_FALSE(s.h.dir.Has("PLAYERS.DAT"));
  }
}

// A drop file without a name: a plain line, and no record the next load would drop.
TEST(SessionLog, ABlankNameIsSentBackWithNothingStored) {
  fakes::DoorSysCaller caller;
  caller.name = "";
  SentBack s(caller, {});
  EXPECT_EQ(s.status, door::kExitOk);
  // Looked for in what went out on the line, so it is the caller who gets the explanation.
  EXPECT_NE(s.h.line().sent.find("Sorry, the BBS did not tell the game who you are."),
            std::string::npos);
  for (const char* f : {"PLAYERS.DAT", "PULLPOT.DAT", "NUMONTH.DAT", "HIGHPLYR.TXT", "SCORES.TXT"})
    EXPECT_FALSE(s.h.dir.Has(f)) << f;
  EXPECT_NE(s.h.dir.Read("TALVO.LOG").find("end=blank-name"), std::string::npos);
}

}  // namespace
