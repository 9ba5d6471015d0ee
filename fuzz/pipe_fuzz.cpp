// Random text through the pipe-code parser, in every terminal mode, on a door without a console.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "door/door.h"
#include "tests/support/fakes.h"

namespace {

bool IsCode(char c) {
  return std::string_view("bgcrmywLBGCRMYW").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fakes::FakeSystem system;
  fakes::FakeClock clock;
  platform::RealFiles files("/nonexistent");
  fakes::FakeRandom random;
  fakes::FakeSpeaker speaker;
  platform::Platform p{&system, &clock, &speaker, nullptr, &random, &files};
  door::Door d(p);
  d.info.GraphicsMode = static_cast<int16_t>(data[0] % 3);
  d.info.ComPort = 1;
  d.InitLocalScreen();
  d.SetWindow(1, 1, 80, 23);
  // The first byte picks the mode; the rest is the text, cut in two calls at a chosen point.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = text.empty() ? 0 : data[0] % text.size();
  system.line->batches.clear();
  d.PrintCodes(text.substr(0, cut));
  d.SendPipeText(text.substr(cut));

  const door::OutputEngine::Colour colour = d.Output().CallerColour();
  if (colour.fg < 0 || colour.fg > 15 || colour.bg < 0 || colour.bg > 7) std::abort();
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
    // Cursor reports the local screen answers go out beside the text, so only the output
    // batches are compared.
    std::string batches;
    for (const auto& b : system.line->batches) batches += b;
    if (batches != expected) std::abort();
  }
  return 0;
}
