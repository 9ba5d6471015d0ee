// Builds the adapters that depend on how a session runs, and gathers the platform seams.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/random.h"
#include "platform/shell.h"
#include "platform/speaker.h"

namespace platform {

struct ConsoleSpec {
  bool local = false;      // LOCAL: the console is the terminal we run in
  int lineFd = -1;         // the caller's descriptor, never to be used as the console
  bool forceNone = false;  // Console=none
};

class System {
 public:
  virtual ~System() = default;
  virtual std::unique_ptr<Line> MakeLine(const LineSpec& want) = 0;
  // The caller's line on a connection the door makes to a BBS's socket server ("HOST:PORT");
  // nullptr, with why, when it cannot be made.
  virtual std::unique_ptr<Line> ConnectLine(std::string_view /*hostPort*/, bool /*telnet*/,
                                            bool /*utf8*/, std::string& why) {
    why = "this system makes no connections";
    return nullptr;
  }
  virtual std::unique_ptr<Console> MakeConsole(const ConsoleSpec& want) = 0;
  // A start-up message, shown before any console exists.
  virtual void StartupMessage(std::string_view line) = 0;
  // Clears the screen start-up messages show on, where they show on one.
  virtual void ClearStartupScreen() {}
  // Text for standard output (--help, --version).
  virtual void StandardOutput(std::string_view /*text*/) {}
  // A line of a console notice for the sysop's log too: standard error, unless the notice
  // already went there or standard error is the caller's line or the console's terminal.
  virtual void ErrorLine(std::string_view /*line*/) {}
  // True once a hang-up or stop signal arrived (SIGHUP, SIGTERM) or the line broke.
  virtual bool HangupRequested() { return false; }
};

struct Platform {
  System* system = nullptr;
  Clock* clock = nullptr;
  Speaker* speaker = nullptr;
  Shell* shell = nullptr;
  Random* random = nullptr;
  Files* files = nullptr;
  // The art an installation ships (share/talvo), for display files the data folder lacks.
  Files* art = nullptr;
};

}  // namespace platform
