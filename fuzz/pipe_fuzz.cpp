// Random text through the pipe-code parser, in every terminal mode, on a door without a console.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "door/door.h"
#include "platform/linux_basics.h"
#include "platform/null_line.h"

namespace {

class RecordingLine : public platform::NullLine {
 public:
  std::string sent;
  int SerialSendChar(uint8_t b) override {
    sent += static_cast<char>(b);
    return 1;
  }
  void SendBlock(std::string_view bytes) override { sent += bytes; }
};

class QuietSystem : public platform::System {
 public:
  RecordingLine* line = nullptr;
  std::unique_ptr<platform::Line> MakeLine(const platform::LineSpec&) override {
    auto l = std::make_unique<RecordingLine>();
    line = l.get();
    return l;
  }
  std::unique_ptr<platform::Console> MakeConsole(const platform::ConsoleSpec&) override {
    return std::make_unique<platform::HeadlessConsole>();
  }
  void StartupMessage(std::string_view) override {}
};

class FixedClock : public platform::Clock {
 public:
  void ReadClock(int& h, int& m, int& s, int& hu) override { h = 12, m = s = hu = 0; }
  platform::Date Today() override { return {}; }
  void Sleep(int) override {}
  void WaitForInput(std::span<const int>, int) override {}
};

class SilentSpeaker : public platform::Speaker {
 public:
  void Tone(double, double) override {}
  void Bell() override {}
};

bool IsCode(char c) {
  return std::string_view("bgcrmywLBGCRMYW").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  QuietSystem system;
  FixedClock clock;
  platform::RealFiles files("/nonexistent");
  platform::MersenneRandom random;
  SilentSpeaker speaker;
  platform::Platform p{&system, &clock, &speaker, nullptr, &random, &files};
  door::Door d(p);
  d.info.GraphicsMode = static_cast<int16_t>(data[0] % 3);
  d.info.ComPort = 1;
  d.InitLocalScreen();
  d.SetWindow(1, 1, 80, 23);
  // The first byte picks the mode; the rest is the text, cut in two calls at a chosen point.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = text.empty() ? 0 : data[0] % text.size();
  system.line->sent.clear();
  d.PrintCodes(text.substr(0, cut));
  d.SendPipeText(text.substr(cut));

  if (d.info.LastFg < 0 || d.info.LastFg > 15 || d.info.LastBg < 0 || d.info.LastBg > 7)
    std::abort();
  if (d.info.GraphicsMode == door::kAscii) {
    // In plain text the codes vanish and every other byte goes out as it stands.
    std::string expected;
    for (auto part : {text.substr(0, cut), text.substr(cut)})
      for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '|' && i + 1 < part.size() && IsCode(part[i + 1])) {
          ++i;
          continue;
        }
        expected += part[i];
      }
    if (system.line->sent != expected) std::abort();
  }
  return 0;
}
