// The real machine: builds the caller's line and the sysop's console for a session.
#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/system.h"

namespace platform {

// The sysop's shell: $SHELL, else /bin/sh, on the console's terminal.
class ExecShell : public Shell {
 public:
  bool Run() override;
  // The terminal the shell runs on; -1 (no console) refuses to start one.
  void SetTerminal(int in, int out) {
    in_ = in;
    out_ = out;
  }

 private:
  int in_ = -1;
  int out_ = -1;
};

class LinuxSystem : public System {
 public:
  LinuxSystem();
  std::unique_ptr<Line> MakeLine(const LineSpec& want) override;
  std::unique_ptr<Line> ConnectLine(std::string_view hostPort, bool telnet, bool utf8,
                                    std::string& why) override;
  std::unique_ptr<Console> MakeConsole(const ConsoleSpec& want) override;
  void StartupMessage(std::string_view line) override;
  void ClearStartupScreen() override;
  void StandardOutput(std::string_view text) override;
  void ErrorLine(std::string_view line) override;
  bool HangupRequested() override;

  Speaker& speaker() { return *speaker_; }
  Shell& shell() { return *shell_; }

 private:
  struct DeviceId {
    bool chr;
    dev_t dev;  // st_rdev for character devices
    ino_t ino;
  };
  // Remembers what the caller's line is, so it never becomes the sysop's console.
  void NoteLine(int fd);
  void NoteLine(const char* path);
  bool IsCallersLine(int ttyFd, int lineFd) const;

  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<ExecShell> shell_;
  std::vector<DeviceId> lineIds_;
  bool errorTaken_ = false;  // standard error is the caller's, the console's, or has the notices
};

}  // namespace platform
