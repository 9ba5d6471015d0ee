// The output engine: the local terminal fed and the line sent to, activity stamps, presents,
// cursor reports, and the sysop seeing what an independent terminal shows the caller.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/cp437.h"
#include "support/fakes.h"
#include "support/vterm_screen.h"

namespace {

using fakes::Harness;
using base::operator""_cp;

TEST(Output, BellBeepsOnTheConsole) {
  Harness h;
  h.StartSession();
  h.door->SendText("a\ab");
  EXPECT_EQ(h.console().beeps, 1);
  EXPECT_EQ(h.Row(1).substr(0, 3), "ab ");
}

TEST(Output, MusicTonesReachTheSpeaker) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[MFT200L8C\x0eX");
  ASSERT_EQ(h.speaker.tones.size(), 2u);  // the eighth's tone and its rest
  EXPECT_NEAR(h.speaker.tones[0].first, 523.25, 0.01);
  EXPECT_EQ(h.Row(1).substr(0, 2), "X ");
}

TEST(Output, InitLocalScreenReadsMono) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[31m\x1b[5;5H\x1b[s");
  h.console().mono = true;
  h.door->InitLocalScreen();
  EXPECT_EQ(h.door->LocalAttr(), 7);
  EXPECT_EQ(h.door->Terminal().SavedRow(), 1);
  EXPECT_EQ(h.door->Terminal().CursorRow(), 1);
  h.door->SendText("\x1b[31m");
  EXPECT_EQ(h.door->LocalAttr(), 7);
}

// The stamp is the monotonic clock as it is, never a rounded time of day: a stamp ahead of the
// clock made a caller who had just typed look silent for a day.
TEST(Output, EveryCallStampsActivityOnTheMonotonicClock) {
  struct Stamp {
    int h, m, s, hundredths;
  };
  const Stamp kStamps[] = {
      {12, 0, 0, 50},
      {12, 0, 1, 51},
      {0, 0, 0, 50},
      {23, 59, 59, 99},
  };
  Harness h;
  h.StartSession();
  for (const Stamp& st : kStamps) {
    SCOPED_TRACE(st.h * 3600 + st.m * 60 + st.s);
    h.clock.Advance(337);
    h.clock.Set(st.h, st.m, st.s, st.hundredths);
    h.door->SendText("");
    EXPECT_EQ(h.door->Clock().LastActivity(), h.clock.mono);
  }
}

TEST(Output, OneBatchPerCallWithAPort) {
  Harness h;
  h.StartSession();
  const std::string art = "\x1b[1;33m" + std::string("▓▓▒▒░░"_cp) + "\r\n";
  h.door->SendText(art);
  h.door->SendText("");
  h.door->SendText("x");
  ASSERT_EQ(h.line().batches.size(), 2u);  // an empty text sends nothing
  EXPECT_EQ(h.line().batches[0], art);
  EXPECT_EQ(h.line().sent, art + "x");
}

TEST(Output, NothingReachesTheLineInALocalSession) {
  Harness h;
  h.StartSession(door::kAnsi, /*remote=*/false);
  h.door->SendText("hello\x1b[6n");
  EXPECT_EQ(h.line().sent, "");
  EXPECT_TRUE(h.line().batches.empty());
  EXPECT_EQ(h.Row(1).substr(0, 5), "hello");
}

TEST(Output, PresentsAtMostEvery50Milliseconds) {
  Harness h;
  h.StartSession();
  int before = h.console().presents;
  for (int i = 0; i < 500; ++i) h.door->SendText("x");
  EXPECT_EQ(h.console().presents, before + 1);  // the first call; the clock stood still
  h.clock.Advance(40);
  h.door->SendText("x");
  EXPECT_EQ(h.console().presents, before + 1);
  h.clock.Advance(10);
  h.door->SendText("x");
  EXPECT_EQ(h.console().presents, before + 2);
}

TEST(Output, CursorReportGoesToLineAndIsNotDrawn) {
  // Whole and byte by byte, the caller gets the bytes before the query ahead of the answer.
  for (bool byBytes : {false, true}) {
    SCOPED_TRACE(byBytes ? "byte by byte" : "whole");
    Harness h;
    h.StartSession();
    h.door->SendText("\x1b[5;1H");
    const std::string_view in = "ab\x1b[6ncd";
    if (byBytes) {
      for (char c : in) h.door->SendText(std::string_view(&c, 1));
    } else {
      h.door->SendText(in);
    }
    EXPECT_EQ(h.Row(5).substr(0, 5), "abcd ");
    const std::string& sent = h.line().sent;
    EXPECT_EQ(sent.substr(sent.size() - 16), "ab\x1b[6n\x1b[05;03Rcd");
  }
}

TEST(Output, CursorReportFormats) {
  Harness h;
  h.StartSession();
  h.door->SendText("\x1b[12;45H");
  h.line().sent.clear();
  h.door->SendText("\x1b[n");
  EXPECT_EQ(h.line().sent, "\x1b[n\x1b[12;45R");
  h.door->ReportCursor();
  EXPECT_EQ(h.line().sent.substr(3), "\x1b[12;45R\x1b[12;45R");
}

TEST(Output, NoCursorReportWithoutPort) {
  Harness h;
  h.StartSession(door::kAnsi, /*remote=*/false);
  h.door->SendText("\x1b[6n");
  EXPECT_EQ(h.line().sent, "");
  EXPECT_EQ(h.Row(1).substr(0, 1), " ");
}

// The sequences the toolkit sends and display files carry, inside the window and without a
// wrap or scroll (where the local screen keeps its own PC rules): the sysop must see what an
// independent ANSI terminal shows the caller.
TEST(Output, MatchesAnIndependentTerminal) {
  uint32_t seed = 7;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const std::string_view glyphs = "░▒▓█▄▀│─┼ABCxyz 0123"_cp;
  std::string stream = "\x1b[2J";
  for (int i = 0; i < 300; ++i) {
    const int row = 1 + static_cast<int>(next(23)), col = 1 + static_cast<int>(next(60));
    stream += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    switch (next(5)) {
      case 0:
        stream += "\x1b[0m";
        break;
      case 1:
        stream += "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) + ";" +
                  std::to_string(40 + next(8)) + "m";
        break;
      case 2:
        stream += "\x1b[5;" + std::to_string(30 + next(8)) + "m";
        break;
      case 3:
        stream += "\x1b[" + std::to_string(1 + next(9)) + (next(2) ? "C" : "D");
        break;
      default:
        stream += "\x1b[K";
    }
    const int len = static_cast<int>(next(10));  // ends before column 80: no wrap
    for (int k = 0; k < len; ++k) stream += glyphs[next(static_cast<uint32_t>(glyphs.size()))];
    if (next(8) == 0 && row < 23) stream += "\r\n";  // no scroll: the status rows differ
  }

  Harness h;
  h.StartSession();
  h.door->SendText(stream);
  fakes::VtermScreen caller;
  caller.Feed(h.line().sent);
  for (int r = 1; r <= 23; ++r) {
    for (int c = 1; c <= 80; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << r << " col " << c);
      const platform::Cell local = h.door->Screen().Get(r, c);
      const fakes::CellLook seen = caller.Cell(r, c);
      ASSERT_EQ(base::Cp437ToUtf8(std::string(1, static_cast<char>(local.ch))), seen.text);
      ASSERT_EQ(local.attr & 15, seen.fg);
      ASSERT_EQ((local.attr >> 4) & 7, seen.bg);
      ASSERT_EQ((local.attr & 128) != 0, seen.blink);
    }
  }
  EXPECT_EQ(h.door->Terminal().CursorRow(), caller.CursorRow());
  EXPECT_EQ(h.door->Terminal().CursorCol(), caller.CursorCol());
}

}  // namespace

namespace {

// A caller whose terminal takes nothing more: the send waits no longer than his time or the
// inactivity limit, whichever comes first, and the session ends as for a lost carrier, with
// the drop-file write-back.
TEST(Output, ASendTheCallerNeverTakesEndsWithinTheSessionsLimits) {
  struct Case {
    const char* name;
    int minutes;
    int64_t waitedMs;  // how long the send may wait
    door::EndReason reason;
  };
  // The minute's charge comes first when both fall due at once: the caller's time is up.
  const Case kCases[] = {
      {"time to spare: the inactivity limit", 30, 180'000, door::EndReason::CarrierLost},
      {"the last minute: the caller's time", 1, 61'000, door::EndReason::TimeUp},
      {"three minutes: the inactivity limit", 3, 180'000, door::EndReason::CarrierLost},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.StartSession();
    h.door->info.MinutesLeft = static_cast<int16_t>(c.minutes);
    h.line().stalled = true;
    const int64_t start = h.clock.mono;
    auto reason = h.EndReasonOf([&] {
      h.door->SendText("the title screen");
      for (int i = 0; i < 10; ++i) h.door->GetKey();
    });
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(h.clock.mono - start, c.waitedMs);
    EXPECT_EQ(h.line().sendStallMs, 180'000);
    EXPECT_TRUE(h.line().closed);  // through DoorEnd
  }
}

}  // namespace

// The send position alone: a text's bytes go to the line once each, in order, a nested text
// keeps the outer one's place; the console's refresh timer; the caller's cursor.
namespace {

TEST(OutputEngine, SendPositionRefreshAndCursor) {
  door::OutputEngine out;
  EXPECT_EQ(out.TakeUnsent(3), "");  // outside a text nothing is owed

  const auto none = out.BeginText("abcdef");
  EXPECT_EQ(out.TakeUnsent(2), "ab");
  EXPECT_EQ(out.TakeUnsent(2), "");
  EXPECT_EQ(out.TakeUnsent(1), "");
  const auto outer = out.BeginText("XY");
  EXPECT_EQ(out.TakeUnsent(2), "XY");
  out.EndText(outer);
  EXPECT_EQ(out.TakeUnsent(6), "cdef");
  out.EndText(none);
  EXPECT_EQ(out.TakeUnsent(6), "");

  struct Step {
    int64_t now;
    bool due;
  };
  const Step kSteps[] = {{1000, true}, {1049, false}, {1050, true}, {1060, false},
                         {900, true},  {949, false},  {2000, true}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.now);
    EXPECT_EQ(out.PresentDue(s.now), s.due);
  }

  EXPECT_TRUE(out.CursorKnown());
  out.CursorLost();
  EXPECT_FALSE(out.CursorKnown());
  out.CursorFound();
  EXPECT_TRUE(out.CursorKnown());
}

}  // namespace
