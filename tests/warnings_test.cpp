// What the caller is told as the clocks run out, read back through an independent terminal:
// warnings that leave the screen as it was, and the line that says why the session ends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/vterm_screen.h"

namespace {

using door::EndReason;

constexpr std::string_view kGameRow = "Row 23 of the game: the warning must give every cell back.";

// A session with a screen worth keeping: a full row 23 and the cursor in a field of row 10 in
// green. The caller's screen follows everything the door sends.
struct Caller {
  fakes::Harness h;
  fakes::VtermScreen v;
  size_t fed = 0;

  explicit Caller(int minutes) {
    h.StartSession();
    h.door->info.MinutesLeft = static_cast<int16_t>(minutes);
    h.door->PrintRawAt(23, 5, kGameRow, 11, 1);
    h.door->PrintRawAt(10, 1, "How Many? ", 7, 0);
    h.door->SetColor(10, 0);
    h.door->Clock().Restart(h.clock.mono);
    Sync();
  }
  void Sync() {
    v.Feed(std::string_view(h.line().sent).substr(fed));
    fed = h.line().sent.size();
  }
  // Polls as the game does while it waits for a key, until the condition holds.
  template <class F>
  std::optional<EndReason> PollUntil(F&& done, int64_t limitMs = 600'000) {
    const int64_t start = h.clock.mono;
    auto reason = h.EndReasonOf([&] {
      while (!done() && h.clock.mono - start < limitMs) h.door->GetKey();
    });
    Sync();
    return reason;
  }
  bool Shows(std::string_view text) {
    Sync();
    return v.Contains(text);
  }
  // The screen as the game left it, the cursor where it was and the field's colour still set.
  void ExpectAsTheGameLeftIt(const std::string& before) {
    Sync();
    EXPECT_EQ(v.Dump(), before);
    EXPECT_EQ(v.Cell(23, 5).fg, 11);
    EXPECT_EQ(v.Cell(23, 5).bg, 1);
    EXPECT_EQ(v.CursorRow(), 10);
    EXPECT_EQ(v.CursorCol(), 11);
    h.door->SendText("7");
    Sync();
    EXPECT_EQ(v.Cell(10, 11).text, "7");
    EXPECT_EQ(v.Cell(10, 11).fg, 10);
  }
};

TEST(Warnings, LastThreeMinutesThenTimeIsUp) {
  Caller c(4);
  const std::string before = c.v.Dump();
  for (int left : {3, 2, 1}) {
    SCOPED_TRACE(left);
    const std::string text =
        "You have " + std::to_string(left) + (left == 1 ? " minute left." : " minutes left.");
    ASSERT_EQ(c.PollUntil([&] { return c.Shows(text); }), std::nullopt) << c.v.Dump();
    EXPECT_EQ(c.h.door->info.MinutesLeft, left);
    EXPECT_EQ(c.v.FindRow(text), 23);
    EXPECT_EQ(c.v.CursorRow(), 10);  // the warning puts the cursor back at once
    EXPECT_EQ(c.v.CursorCol(), 11);
    // It stays up five seconds, taken down by the wait's own deadline.
    const int64_t shown = c.h.clock.mono;
    ASSERT_EQ(c.PollUntil([&] { return !c.Shows(text); }), std::nullopt);
    EXPECT_EQ(c.h.clock.mono - shown, 5000);
    c.ExpectAsTheGameLeftIt(before);
    c.h.door->CursorLeft(1);  // the "7" typed into the field is taken back
    c.h.door->SendText(" ");
    c.h.door->CursorLeft(1);
    c.Sync();
  }
  // The last minute runs out: the caller is told, then the line is closed.
  auto reason = c.PollUntil([] { return false; });
  EXPECT_EQ(reason, EndReason::TimeUp);
  EXPECT_EQ(c.v.RowTrimmed(23), "Your time is up: back to the BBS.");
  // The line ends, so what the caller's program says once the line is closed starts afresh.
  EXPECT_NE(c.h.line().sent.find("Your time is up: back to the BBS.\r\n"), std::string::npos);
  EXPECT_TRUE(c.h.line().closed);
}

// A key while a warning is up takes it down before the game sees the key.
TEST(Warnings, AKeyTakesTheWarningDownFirst) {
  Caller c(3);
  const std::string before = c.v.Dump();
  ASSERT_EQ(c.PollUntil([&] { return c.Shows("You have 3 minutes left."); }), std::nullopt);
  c.h.line().Type("5");
  EXPECT_EQ(c.h.door->GetKey(), "5");
  c.ExpectAsTheGameLeftIt(before);
}

// What the game draws over a warning stays; only the cells still showing it come back.
TEST(Warnings, WhatTheGameDrewOverTheWarningStays) {
  Caller c(3);
  ASSERT_EQ(c.PollUntil([&] { return c.Shows("You have 3 minutes left."); }), std::nullopt);
  const int col = c.v.FindCol(23, "You have");
  c.h.door->PrintRawAt(23, col, "NEW", 14, 0);
  ASSERT_EQ(c.PollUntil([&] { return !c.Shows("minutes left"); }), std::nullopt);
  EXPECT_EQ(c.v.Text(23, col, 3), "NEW");
  EXPECT_EQ(c.v.Text(23, col + 3, 10), std::string(kGameRow.substr(col + 3 - 5, 10)));
}

// Silence: a warning ten seconds before it ends the session, which the warning itself does
// not put off; the end comes the moment the silence reaches the limit, however the minutes
// fall, and says the silence that passed. A key in those ten seconds keeps the caller on.
TEST(Warnings, InactivityWarningAndEnd) {
  constexpr std::string_view kWarn = "press a key within 10 seconds to stay on";
  struct Case {
    const char* name;
    int seconds;            // InactivitySeconds
    int64_t warnAt, endAt;  // from the last key
    const char* endLine;
  };
  const Case kCases[] = {
      {"the default three minutes", 180, 170'000, 180'000,
       "No key for 3 minutes: back to the BBS."},
      {"ninety seconds", 90, 80'000, 90'000, "No key for 90 seconds: back to the BBS."},
      {"one minute", 60, 50'000, 60'000, "No key for 1 minute: back to the BBS."},
      {"thirty seconds, half a minute's charge", 30, 20'000, 30'000,
       "No key for 30 seconds: back to the BBS."},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Caller c(60);
    c.h.door->settings.InactivitySeconds = k.seconds;
    const int64_t start = c.h.clock.mono;
    ASSERT_EQ(c.PollUntil([&] { return c.Shows(kWarn); }), std::nullopt);
    EXPECT_EQ(c.h.clock.mono - start, k.warnAt);
    EXPECT_EQ(c.v.FindRow(kWarn), 23);
    EXPECT_EQ(c.PollUntil([] { return false; }), EndReason::Inactivity);
    EXPECT_EQ(c.h.line().SentAtMs(k.endLine) - start, k.endAt);
    EXPECT_EQ(c.v.RowTrimmed(23), k.endLine);
    EXPECT_NE(c.h.line().sent.find(std::string(k.endLine) + "\r\n"), std::string::npos);
    EXPECT_TRUE(c.h.line().closed);
  }
  {
    SCOPED_TRACE("five seconds: too short to warn");
    Caller c(60);
    c.h.door->settings.InactivitySeconds = 5;
    const int64_t start = c.h.clock.mono;
    EXPECT_EQ(c.PollUntil([] { return false; }), EndReason::Inactivity);
    EXPECT_FALSE(c.h.line().sent.find(kWarn) != std::string::npos);
    EXPECT_EQ(c.h.line().SentAtMs("No key for 5 seconds: back to the BBS.") - start, 5'000);
  }

  Caller c(60);
  const std::string before = c.v.Dump();
  ASSERT_EQ(c.PollUntil([&] { return c.Shows(kWarn); }), std::nullopt);
  c.h.clock.After(4000, [&] { c.h.line().Type("x"); });
  std::string key;
  while (key.empty()) key = c.h.door->GetKey();
  c.ExpectAsTheGameLeftIt(before);
  EXPECT_EQ(c.PollUntil([&] { return c.h.door->info.MinutesLeft == 57; }), std::nullopt);
}

TEST(Warnings, InactivityOffNeverEndsOrWarns) {
  Caller c(60);
  c.h.door->settings.InactivitySeconds = 0;
  EXPECT_EQ(c.PollUntil([&] { return c.h.door->info.MinutesLeft == 10; }, 3'600'000), std::nullopt);
  EXPECT_FALSE(c.Shows("press a key"));
}

// A telnet client's "are you there?" is answered on the screen and given back; a window too
// small for the screen is noted on the console once per size.
TEST(Warnings, TelnetClientsAskAndTell) {
  Caller c(60);
  const std::string before = c.v.Dump();
  c.h.clock.After(2000, [&] { c.h.line().areYouThere = 1; });
  ASSERT_EQ(c.PollUntil([&] { return c.Shows("[Yes]"); }, 10'000), std::nullopt);
  EXPECT_EQ(c.v.FindRow("[Yes]"), 23);
  EXPECT_EQ(c.h.door->Clock().LastActivity(), c.h.clock.mono);
  ASSERT_EQ(c.PollUntil([&] { return !c.Shows("[Yes]"); }), std::nullopt);
  c.ExpectAsTheGameLeftIt(before);

  c.h.line().terminal = {80, 24, "ANSI"};
  c.h.door->GetKey();
  c.h.door->GetKey();
  c.h.line().terminal = {80, 25, "ANSI"};
  c.h.door->GetKey();
  c.h.line().terminal = {132, 50, "ANSI"};
  c.h.door->GetKey();
  EXPECT_EQ(c.h.console().notices,
            std::vector<std::string>{"The caller's window is 80x24; the screen is 80x25."});

  // Without a sysop's console (headless, its notices on standard error) the window is routine
  // news for nobody: it must not fill the BBS's log.
  Caller headless(60);
  headless.h.console().attached = false;
  headless.h.line().terminal = {80, 24, "ANSI"};
  headless.h.door->GetKey();
  EXPECT_TRUE(headless.h.console().notices.empty());
}

// Hang-ups and the sysop's ends leave the caller's screen alone.
TEST(Warnings, OtherEndsSayNothing) {
  struct Case {
    const char* name;
    int scan;  // a sysop key, or 0 for a dropped carrier
    EndReason reason;
  };
  const Case kCases[] = {
      {"carrier lost", 0, EndReason::CarrierLost},
      {"F7", 65, EndReason::SysopExit},
      {"F9", 67, EndReason::SysopHangup},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    Caller c(60);
    const std::string before = c.v.Dump();
    if (k.scan == 0) {
      c.h.clock.After(500, [&] { c.h.line().carrierLost = true; });
    } else {
      c.h.console().PressCode(k.scan);
    }
    EXPECT_EQ(c.PollUntil([] { return false; }), k.reason);
    EXPECT_EQ(c.v.Dump(), before);
  }
}

}  // namespace

// The warnings part alone, on clocks and cells it is given.
namespace {

using door::Warnings;

TEST(WarningsPart, WhenEachIsDue) {
  constexpr int64_t kNever = Warnings::kNever;
  const std::string kIdle = "No key for a while: press a key within 10 seconds to stay on.";
  struct Step {
    const char* name;
    Warnings::Clocks clocks;  // now, minutes left, silence began, its end
    std::vector<std::string> due;
    int64_t nextDueAt;
  };
  const Step kSteps[] = {
      {"plenty of time", {0, 5, 0, kNever}, {}, kNever},
      {"three minutes left", {1, 3, 0, kNever}, {"You have 3 minutes left."}, kNever},
      {"told once", {2, 3, 0, kNever}, {}, kNever},
      {"two", {3, 2, 0, kNever}, {"You have 2 minutes left."}, kNever},
      {"the sysop adds time", {4, 5, 0, kNever}, {}, kNever},
      {"three again", {5, 3, 0, kNever}, {"You have 3 minutes left."}, kNever},
      {"one", {6, 1, 0, kNever}, {"You have 1 minute left."}, kNever},
      {"none left is no warning", {7, 0, 0, kNever}, {}, kNever},
      {"silence: not yet", {172'999, 60, 0, 183'000}, {}, 173'000},
      {"silence: ten seconds before its end", {173'000, 60, 0, 183'000}, {kIdle}, kNever},
      {"the same silence is told once", {180'000, 60, 0, 183'000}, {}, kNever},
      {"a new silence", {190'000, 60, 185'000, 366'000}, {}, 356'000},
      {"both at once, the minutes first",
       {356'000, 2, 185'000, 366'000},
       {"You have 2 minutes left.", kIdle},
       kNever},
  };
  Warnings w;
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(w.Due(s.clocks), s.due);
    EXPECT_EQ(w.NextDueAt(s.clocks), s.nextDueAt);
  }
}

// A warning covers cells of the game's last row and gives back only those still showing it.
TEST(WarningsPart, CoversAndGivesBack) {
  platform::TextScreen screen;
  for (int c = 1; c <= 80; ++c)
    screen.Put(Warnings::kRow, c, static_cast<uint8_t>('A' + c % 26), 0x1B);
  const platform::TextScreen before = screen;

  Warnings w;
  const Warnings::Place place = Warnings::PlaceFor("abc");
  EXPECT_EQ(place.shown, " abc ");
  EXPECT_EQ(place.left, 38);
  EXPECT_EQ(place.right, 42);
  w.Cover(place, screen);
  for (int i = 0; i < 5; ++i)
    screen.Put(Warnings::kRow, place.left + i, static_cast<uint8_t>(place.shown[i]), 0x4F);
  w.Drawn(screen, 1000);
  EXPECT_TRUE(w.IsUp());
  EXPECT_EQ(w.DownAt(), 1000 + Warnings::kShowMs);

  // The game drew over the middle cell meanwhile: that one stays as drawn.
  screen.Put(Warnings::kRow, 40, 'N', 0x0E);
  const std::vector<Warnings::Run> runs = w.TakeDown(screen);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].col, 38);
  EXPECT_EQ(runs[1].col, 41);
  for (const auto& run : runs) {
    for (size_t i = 0; i < run.cells.size(); ++i) {
      const platform::Cell& was = before.Get(Warnings::kRow, run.col + static_cast<int>(i));
      EXPECT_EQ(run.cells[i], static_cast<uint16_t>(was.ch | (was.attr << 8)));
    }
  }
  EXPECT_EQ(runs[0].cells.size() + runs[1].cells.size(), 4u);
  EXPECT_FALSE(w.IsUp());
  EXPECT_EQ(w.DownAt(), Warnings::kNever);
  EXPECT_TRUE(w.TakeDown(screen).empty());

  // Covered again and forgotten: nothing to give back.
  w.Cover(place, screen);
  w.Drawn(screen, 2000);
  w.Forget();
  EXPECT_TRUE(w.TakeDown(screen).empty());

  // A text wider than the screen is cut to leave a column each side.
  const Warnings::Place wide = Warnings::PlaceFor(std::string(100, 'x'));
  EXPECT_EQ(wide.left, 2);
  EXPECT_EQ(wide.right, 79);
  EXPECT_EQ(wide.shown.size(), 78u);
}

}  // namespace
