// Nodes of one league for the end-to-end tests: a data folder with a month under way, and a
// node in its own working folder (its TALVO.CFG and DOOR.SYS) on it by --data, driven through
// the caller's screen. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "league/records.h"
#include "support/session_runner.h"

namespace fakes {

inline constexpr int kNodeWait = 8000;  // generous for the sanitizer build

struct Today {
  int month, day, year;
  std::string text;  // mm-dd-yyyy
};
inline Today Now() {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, buf};
}

// A data folder with a month under way today (so no load starts a new one), the shipped art
// and these players.
inline void MakeLeague(const std::string& folder, const std::vector<std::string>& names) {
  const Today today = Now();
  std::string players;
  for (const auto& n : names)
    players += league::EncodePlayer(NewPlayer(n, 20000, today.month, today.day, today.year));
  auto write = [&folder](const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };
  write("PLAYERS.DAT", players);
  write("NUMONTH.DAT", today.text + "\r\n");
  write("HIGHPLYR.TXT", " 1.) AL                   $20,000\r\n");
  for (const char* art : kShippedArt) write(art, ShippedArt(art));
}
inline void MakeLeague(const TempDir& data, const std::vector<std::string>& names) {
  MakeLeague(data.path(), names);
}

// A node in its own working folder on the data folder. binary: what starts the door (a script
// that runs it as another user, say).
struct LeagueNode {
  SessionRunner run;
  std::string data;
  LeagueNode(const std::string& dataFolder, const std::string& caller, int node,
             std::string binary = DefaultBinary(), const std::vector<std::string>& config = {})
      : run(std::move(binary)), data(dataFolder) {
    DoorSysCaller c;
    c.name = caller;
    c.node = node;
    run.WriteFile("DOOR.SYS", MakeDoorSys(c));
    if (!config.empty())
      run.WriteFile("TALVO.CFG", MakeConfig("HZB Nationals BBS", "The Sysop", config));
    run.SetEnvironment(SpedUpClock(10));  // the screens' pauses pass quickly
  }
  void Start() { run.Start({"TALVO.CFG", "STDIO", "--data", data}); }
  ::testing::AssertionResult ToMenu() {
    if (!run.WaitFor("press any key...", kNodeWait))
      return ::testing::AssertionFailure() << "no title:\n" << run.screen().Dump() << run.errors();
    run.Type("x");
    if (!run.WaitFor("{Q} Quit!", kNodeWait))
      return ::testing::AssertionFailure() << "no menu:\n" << run.screen().Dump() << run.errors();
    return ::testing::AssertionSuccess();
  }
  // A run from the menu, up to the pause after it.
  ::testing::AssertionResult Pull() {
    run.Type("1");
    run.Pump(300);
    run.Type("Y");
    if (!run.WaitFor("<Paused>", kNodeWait))
      return ::testing::AssertionFailure() << "no run:\n" << run.screen().Dump() << run.errors();
    return ::testing::AssertionSuccess();
  }
  int Quit() {
    for (int i = 0; i < 80 && run.Running(); ++i) {
      run.Type(i % 2 ? "\r" : "q");
      run.Pump(100);
    }
    return run.WaitExit(kNodeWait);
  }
};

}  // namespace fakes
