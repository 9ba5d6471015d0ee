// Random bytes through SendText, cut into calls at random points: nothing may crash, every
// write must land on the 80x25 screen (the sanitizers watch), the hardware cursor stays on it,
// the caller receives every byte in order, and a door fed one byte per call (so never through
// the run fast path) ends with the same screen and cursor.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "door/door.h"
#include "tests/support/fakes.h"

namespace {

struct Window {
  int left, top, right, bottom;
};
constexpr Window kWindows[] = {
    {1, 1, 80, 23}, {1, 1, 80, 25}, {10, 5, 40, 12}, {1, 1, 80, 1}, {80, 25, 80, 25}};

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Rig {
  fakes::FakeSystem system;
  fakes::FakeClock clock;
  fakes::FakeSpeaker speaker;
  fakes::FakeShell shell;
  fakes::FakeRandom random;
  platform::Platform platform{&system, &clock, &speaker, &shell, &random, nullptr};
  door::Door door{platform};
  explicit Rig(const Window& w) {
    door.info.ComPort = 1;
    door.InitLocalScreen();
    door.SetWindow(w.left, w.top, w.right, w.bottom);
  }
  fakes::FakeLine& line() { return *system.line; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Window& w = kWindows[data[0] % std::size(kWindows)];
  Rig a(w), b(w);
  const size_t cut = data[1];  // calls of 1 to 256 bytes
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  for (size_t at = 0; at < text.size();) {
    const std::string_view piece = text.substr(at, cut + 1);
    const size_t before = a.line().sent.size();
    a.door.SendText(piece);
    Check(a.line().sent.size() - before >= piece.size());  // reports may sit between its bytes
    at += piece.size();
    const auto& s = a.door.Screen();
    Check(s.CursorRow() >= 1 && s.CursorRow() <= platform::TextScreen::kRows);
    Check(s.CursorCol() >= 1 && s.CursorCol() <= platform::TextScreen::kCols);
    Check(a.door.LocalAttr() >= 0 && a.door.LocalAttr() <= 255);
  }
  for (size_t i = 0; i < text.size(); ++i) b.door.SendText(text.substr(i, 1));

  // Reports go out on their own; the batches are exactly the text, in order.
  std::string batched;
  for (const auto& batch : a.line().batches) batched += batch;
  Check(batched == text);
  Check(a.line().sent == b.line().sent);
  Check(a.door.Screen() == b.door.Screen());
  Check(a.door.info.CursorRow == b.door.info.CursorRow);
  Check(a.door.info.CursorCol == b.door.info.CursorCol);
  Check(a.door.Screen().CursorRow() == b.door.Screen().CursorRow());
  Check(a.door.Screen().CursorCol() == b.door.Screen().CursorCol());
  Check(a.speaker.tones == b.speaker.tones);
  return 0;
}
