// Random bytes through the local terminal, cut into writes at random points: nothing may crash,
// every write must land on the 80x25 screen (the sanitizers watch), the hardware cursor stays
// on it, and a terminal fed one byte per write (so never through the run fast path) ends with
// the same screen, cursor, attribute, tones and cursor reports. A door fed the same pieces
// hands the caller every byte in order, cursor reports apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door.h"
#include "door/local_terminal.h"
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

struct Term {
  door::LocalTerminal t;
  size_t writing = 0;  // the size of the write under way, 0 outside one
  size_t reports = 0;
  std::vector<std::pair<double, double>> tones;
  explicit Term(const Window& w) {
    t.SetCallbacks({
        .cursorReport =
            [this](size_t written) {
              // The query's own byte is among those before the answer.
              Check(written >= 1 && written <= writing);
              ++reports;
            },
        .tone = [this](double hz, double ms) { tones.emplace_back(hz, ms); },
        .bell = [] {},
    });
    t.InitLocalScreen(false);
    t.SetWindow(w.left, w.top, w.right, w.bottom);
  }
  void Write(std::string_view piece) {
    writing = piece.size();
    t.Write(piece);
    writing = 0;
  }
};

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
  Term a(w), b(w);
  Rig door(w);
  const size_t cut = data[1];  // writes of 1 to 256 bytes
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  for (size_t at = 0; at < text.size();) {
    const std::string_view piece = text.substr(at, cut + 1);
    a.Write(piece);
    door.door.SendText(piece);
    at += piece.size();
    const auto& s = a.t.Screen();
    Check(s.CursorRow() >= 1 && s.CursorRow() <= platform::TextScreen::kRows);
    Check(s.CursorCol() >= 1 && s.CursorCol() <= platform::TextScreen::kCols);
    Check(a.t.LocalAttr() >= 0 && a.t.LocalAttr() <= 255);
  }
  for (size_t i = 0; i < text.size(); ++i) b.Write(text.substr(i, 1));

  Check(a.t.Screen() == b.t.Screen());
  Check(a.t.CursorRow() == b.t.CursorRow());
  Check(a.t.CursorCol() == b.t.CursorCol());
  Check(a.t.LocalAttr() == b.t.LocalAttr());
  Check(a.reports == b.reports);
  Check(a.tones == b.tones);

  // The door's terminal saw what the lone one saw; the caller got the text in order, and a
  // report of at least 8 bytes (ESC [ rr ; cc R) per query.
  Check(door.door.Screen() == a.t.Screen());
  std::string batched;
  for (const auto& batch : door.line().batches) batched += batch;
  Check(batched == text);
  Check(door.line().sent.size() >= text.size() + 8 * a.reports);
  return 0;
}
