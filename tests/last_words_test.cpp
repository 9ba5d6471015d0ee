// The door's last words before it ends a session (sent back, refused, time, silence): each
// line ends in CR LF and stays on the caller's screen for three seconds, or until a key typed
// after it; a hang-up ends the wait at once and changes nothing of how the session ended.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/ending.h"
#include "game/game.h"
#include "support/fakes.h"
#include "support/session_runner.h"

namespace {

struct End {
  const char* name;
  std::function<void(fakes::DoorSysCaller&)> caller;
  std::vector<std::string> settings;
  std::function<void(fakes::Harness&)> prepare;
  const char* words;  // the last line, as sent
  int status;
  bool claimedElsewhere = false;  // the caller is on the track on another node
};

// After the words: nothing, a key, or a hang-up, this long after they were sent.
enum class Then { Nothing, Key, HangUp };

struct Ended {
  fakes::Harness h;
  std::unique_ptr<league::LeagueLocks> otherNode;
  platform::LockResult claim;
  int status = -1;
  int64_t sentAt = -1, endedAt = -1;

  Ended(const End& e, Then then, int64_t afterMs) {
    fakes::DoorSysCaller caller;
    if (e.caller) e.caller(caller);
    h.dir.Write("TALVO.CFG", fakes::MakeConfig("HZB Nationals BBS", "The Sysop", e.settings));
    h.dir.Write("DOOR.SYS", fakes::MakeDoorSys(caller));
    if (e.prepare) e.prepare(h);
    if (e.claimedElsewhere) {
      otherNode = std::make_unique<league::LeagueLocks>(h.files);
      league::Name23 name;
      league::SetText(name, caller.name);
      claim = otherNode->Claim(name);
      EXPECT_TRUE(claim.lock);
    }
    // A key typed ahead, before the words were on the screen: no answer to them.
    h.line().Type("x");
    Watch(e.words, then, afterMs);
    game::Game g(*h.door);
    status = h.Ends([&] { g.GameMain("TALVO.CFG"); });
    endedAt = h.clock.mono;
    sentAt = h.line().SentAtMs(std::string(e.words) + "\r\n");
  }
  // Looks every 100 ms for the words; once they are sent, acts afterMs after they were.
  void Watch(std::string words, Then then, int64_t afterMs) {
    h.clock.After(100, [this, words, then, afterMs] {
      const int64_t at = h.line().SentAtMs(words);
      if (at < 0) return Watch(words, then, afterMs);
      if (then == Then::Nothing) return;
      h.clock.At(at + afterMs, [this, then] {
        if (then == Then::Key) {
          h.line().Type("k");
        } else {
          h.line().carrierLost = true;
        }
      });
    });
  }
};

TEST(LastWords, EndInCrLfAndStayThreeSecondsOrUntilAKey) {
  const End kEnds[] = {
      {"no ANSI",
       [](fakes::DoorSysCaller& c) { c.graphics = "NG"; },
       {},
       {},
       "...aborting ",
       door::kExitOk},
      {"a blank name",
       [](fakes::DoorSysCaller& c) { c.name = "  "; },
       {},
       {},
       "Please come back and try again later!",
       door::kExitOk},
      {"the same caller on another node",
       {},
       {},
       {},
       "Finish that session first, then come back and try again.",
       door::kExitOk,
       true},
      {"refused: a data file that cannot be read",
       {},
       {},
       [](fakes::Harness& h) {
         h.dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
         h.files.failReads.insert("NUMONTH.DAT");
       },
       "Please come back and try again later!",
       door::kExitOk},
      {"time used up",
       [](fakes::DoorSysCaller& c) { c.minutesLeft = 1; },
       {},
       {},
       "Your time is up: back to the BBS.",
       door::kExitTimeUp},
      {"silence", {}, {"InactivitySeconds=30"}, {}, "No key for 30 seconds: back to the BBS.",
       door::kExitInactivity},
  };
  for (const End& e : kEnds) {
    SCOPED_TRACE(e.name);
    {
      SCOPED_TRACE("left alone");
      Ended r(e, Then::Nothing, 0);
      EXPECT_EQ(r.status, e.status);
      ASSERT_GE(r.sentAt, 0) << "never sent with CR LF: " << e.words << "\n" << r.h.line().sent;
      EXPECT_EQ(r.endedAt - r.sentAt, door::Door::kLastWordsMs);
      EXPECT_TRUE(r.h.line().closed);
    }
    {
      SCOPED_TRACE("a key after a second");
      Ended r(e, Then::Key, 1000);
      EXPECT_EQ(r.status, e.status);
      EXPECT_EQ(r.endedAt - r.sentAt, 1000);
    }
    {
      SCOPED_TRACE("a hang-up after half a second");
      Ended r(e, Then::HangUp, 500);
      EXPECT_EQ(r.status, e.status);  // the end it had, not a hang-up's
      EXPECT_EQ(r.endedAt - r.sentAt, 500);
    }
  }
}

}  // namespace
