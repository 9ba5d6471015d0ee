// The real machine: builds the caller's line and the sysop's console for a session.
#pragma once

#include "platform/system.h"

namespace platform {

class LinuxSystem : public System {
 public:
  LinuxSystem();
  std::unique_ptr<Line> MakeLine(const LineSpec& spec) override;
  std::unique_ptr<Console> MakeConsole(const ConsoleSpec& spec) override;
  void StartupMessage(std::string_view line) override;
  bool HangupRequested() override;

  Speaker& speaker() { return *speaker_; }
  Shell& shell() { return *shell_; }

 private:
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<Shell> shell_;
};

}  // namespace platform
