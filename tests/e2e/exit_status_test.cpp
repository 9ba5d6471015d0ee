// The exit status the BBS sees, from the real binary, for each way a session ends. The clock
// ends (time used up, inactivity) run under faketime at a hundred times real speed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "door/ending.h"
#include "support/session_runner.h"

namespace {

using fakes::SessionRunner;

constexpr int kWait = 8000;

void CopyArt(SessionRunner& r) {
  for (const char* name : fakes::kShippedArt) r.WriteFile(name, fakes::ShippedArt(name));
}

TEST(ExitStatus, CallerAndLineEnds) {
  struct Case {
    const char* name;
    std::function<void(SessionRunner&)> end;
    int status;
  };
  const Case kCases[] = {
      {"caller quits",
       [](SessionRunner& r) {
         r.Type("q");
         for (int i = 0; i < 80 && r.Running(); ++i) r.Type("\r"), r.Pump(100);
       },
       door::kExitOk},
      {"input closed", [](SessionRunner& r) { r.CloseInput(); }, door::kExitCarrierLost},
      {"SIGHUP", [](SessionRunner& r) { r.Signal(SIGHUP); }, door::kExitCarrierLost},
      {"SIGTERM", [](SessionRunner& r) { r.Signal(SIGTERM); }, door::kExitCarrierLost},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SessionRunner r;
    CopyArt(r);
    r.Start();
    ASSERT_TRUE(r.WaitFor("press any key...", kWait)) << r.screen().Dump();
    r.Type("x");
    ASSERT_TRUE(r.WaitFor("{Q} Quit!", kWait)) << r.screen().Dump();
    c.end(r);
    EXPECT_EQ(r.WaitExit(kWait), c.status) << r.errors();
  }
}

TEST(ExitStatus, StartUpRefusal) {
  SessionRunner r;
  r.Start({"MISSING.CFG", "STDIO"});
  EXPECT_EQ(r.WaitExit(kWait), door::kExitStartupRefused);
  // Names as the BBS gave them are told on standard error with no byte a terminal acts on.
  const std::pair<std::string, std::string> kEchoes[] = {
      {"TALVO\x1b[2J.CFG", "TALVO?[2J.CFG not found..."},
      {"C1\x9b"
       "2J.CFG",
       "C1?2J.CFG not found..."},
      {"TÄLVO.CFG", "TÄLVO.CFG not found..."},
  };
  for (const auto& [name, told] : kEchoes) {
    SessionRunner echo;
    echo.Start({name, "STDIO"});
    EXPECT_EQ(echo.WaitExit(kWait), door::kExitStartupRefused);
    EXPECT_NE(echo.errors().find(told), std::string::npos) << echo.errors();
    EXPECT_EQ(echo.errors().find_first_of("\x1b\x9b"), std::string::npos) << echo.errors();
  }
}

// Time used up and inactivity: a minute is 0.61 s and the inactivity limit 1.8 s (0.3 s for
// thirty seconds, judged to the second, not at the next minute).
TEST(ExitStatus, ClockEnds) {
  REQUIRE_TOOL(fakes::FakeTimeLibrary(), "libfaketime (package faketime)");
  struct Case {
    const char* name;
    int minutesLeft;
    const char* setting;
    int status;
    const char* endLine;
  };
  const Case kCases[] = {
      {"time used up", 1, nullptr, door::kExitTimeUp, "Your time is up: back to the BBS."},
      {"inactivity", 60, nullptr, door::kExitInactivity, "No key for 3 minutes: back to the BBS."},
      {"thirty seconds of silence", 60, "InactivitySeconds=30", door::kExitInactivity,
       "No key for 30 seconds: back to the BBS."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SessionRunner r;
    r.SetEnvironment(fakes::SpedUpClock(100));
    CopyArt(r);
    fakes::DoorSysCaller caller;
    caller.minutesLeft = c.minutesLeft;
    r.WriteFile("DOOR.SYS", fakes::MakeDoorSys(caller));
    if (c.setting)
      r.WriteFile("TALVO.CFG", fakes::MakeConfig("HZB Nationals BBS", "The Sysop", {c.setting}));
    r.Start();
    // The caller sits at the title and types nothing.
    EXPECT_EQ(r.WaitExit(20000), c.status) << r.errors() << r.screen().Dump();
    // The last line ends, so the caller's program starts its own after it.
    EXPECT_NE(r.output().find(std::string(c.endLine) + "\r\n"), std::string::npos);
  }
}

}  // namespace
