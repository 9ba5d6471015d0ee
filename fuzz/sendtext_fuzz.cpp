// Random bytes through SendText, cut into calls at random points: nothing may crash, every
// write must land on the 80x25 screen (the sanitizers watch), the hardware cursor stays on it,
// and the caller receives every byte in order.
#include <cstddef>
#include <cstdint>
#include <algorithm>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fakes::FakeSystem system;
  fakes::FakeClock clock;
  fakes::FakeSpeaker speaker;
  fakes::FakeShell shell;
  fakes::FakeRandom random;
  platform::Platform p{&system, &clock, &speaker, &shell, &random, nullptr};
  door::Door door(p);
  door.info.ComPort = 1;
  door.InitLocalScreen();
  const Window& w = kWindows[data[0] % std::size(kWindows)];
  door.SetWindow(w.left, w.top, w.right, w.bottom);
  const size_t cut = data[1];  // calls of 1 to 256 bytes
  data += 2;
  size -= 2;

  std::string expected;
  const auto* text = reinterpret_cast<const char*>(data);
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(size - at, cut + 1);
    std::string_view piece(text + at, n);
    const size_t before = system.line->sent.size();
    door.SendText(piece);
    const std::string_view out = std::string_view(system.line->sent).substr(before);
    // The piece goes out whole; a cursor report may sit between its bytes.
    Check(out.size() >= n);
    expected.append(piece);
    at += n;
    const auto& s = door.Screen();
    Check(s.CursorRow() >= 1 && s.CursorRow() <= platform::TextScreen::kRows);
    Check(s.CursorCol() >= 1 && s.CursorCol() <= platform::TextScreen::kCols);
    Check(door.LocalAttr() >= 0 && door.LocalAttr() <= 255);
  }
  // Reports go out on their own; the batches are exactly the text, in order.
  std::string batched;
  for (const auto& b : system.line->batches) batched += b;
  Check(batched == expected);
  return 0;
}
