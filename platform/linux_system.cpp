#include "platform/linux_system.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/linux_basics.h"
#include "platform/null_line.h"
#include "platform/stdio_line.h"

namespace platform {

namespace {
// Keeps the timing of tones where the machine has no sound.
class SilentSpeaker : public Speaker {
 public:
  void Tone(double, double ms) override {
    if (ms > 0) SystemClock().Sleep(static_cast<int>(ms));
  }
  void Bell() override {}
};

class SystemShell : public Shell {
 public:
  bool Run() override { return std::system(nullptr) != 0 && std::system("${SHELL:-/bin/sh}") != -1; }
};

volatile std::sig_atomic_t gHangup = 0;
void OnHangup(int) { gHangup = 1; }
}  // namespace

LinuxSystem::LinuxSystem() {
  // A hang-up or a stop from the BBS is a lost carrier; a write to a closed line is too.
  struct sigaction sa {};
  sa.sa_handler = OnHangup;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  speaker_ = std::make_unique<SilentSpeaker>();
  shell_ = std::make_unique<SystemShell>();
}

std::unique_ptr<Line> LinuxSystem::MakeLine(const LineSpec& spec) {
  using Kind = LineSpec::Kind;
  switch (spec.kind) {
    case Kind::None:
      return std::make_unique<NullLine>();
    case Kind::Stdio:
    case Kind::Handle:
    case Kind::Serial:
      break;
  }
  return std::make_unique<StdioLine>(0, 1, spec.utf8);
}

std::unique_ptr<Console> LinuxSystem::MakeConsole(const ConsoleSpec&) {
  return std::make_unique<HeadlessConsole>();
}

void LinuxSystem::StartupMessage(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

bool LinuxSystem::HangupRequested() { return gHangup != 0; }

}  // namespace platform
