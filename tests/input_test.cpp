// Keys from both sides, the poll's supervision of the session, and the edited field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/session_runner.h"

namespace {

const std::string E = "\x1b[";
std::string Code(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

TEST(GetKey, LocalFirstThenRemoteThenNothing) {
  fakes::Harness h;
  h.StartSession();
  h.console().Press("a");
  h.line().Type("b");
  int16_t from = 7;
  EXPECT_EQ(h.door->GetKey(from), "a");
  EXPECT_EQ(from, 1);
  EXPECT_EQ(h.door->GetKey(from), "b");
  EXPECT_EQ(from, 0);
  from = 7;
  EXPECT_EQ(h.door->GetKey(from), "");
  EXPECT_EQ(from, 7);
}

TEST(GetKey, RemoteZeroIsAOneByteKey) {
  fakes::Harness h;
  h.StartSession();
  h.line().Type(std::string("\0\x41", 2));  // what F7 would be locally
  int16_t from = 7;
  EXPECT_EQ(h.door->GetKey(from), std::string(1, '\0'));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(h.door->GetKey(from), "A");
}

TEST(GetKey, LocalArrowKeyIsReturnedWhole) {
  fakes::Harness h;
  h.StartSession();
  h.console().PressCode(72);  // up
  int16_t from = 0;
  EXPECT_EQ(h.door->GetKey(from), Code(72));
  EXPECT_EQ(from, 1);
}

TEST(GetKey, SysopKeyIsTakenAndGivesNoKey) {
  fakes::Harness h;
  h.StartSession();
  h.console().PressCode(132);  // Ctrl-PgUp: a minute more
  h.line().Type("x");
  int16_t from = 7;
  EXPECT_EQ(h.door->GetKey(from), "x");  // the remote byte is taken in the same poll
  EXPECT_EQ(from, 0);
  EXPECT_EQ(h.door->info.MinutesLeft, 61);
}

TEST(GetKey, WaitsOnlyWhenNothingIsThere) {
  fakes::Harness h;
  h.StartSession();
  h.door->GetKey();
  EXPECT_EQ(h.clock.waits, 1);
  h.console().Press("a");
  h.door->GetKey();
  h.line().Type("b");
  h.door->GetKey();
  EXPECT_EQ(h.door->GetKeyNoWait(), "");
  EXPECT_EQ(h.clock.waits, 1);
}

// The wait blocks until the first key or the nearest deadline, and a key ends it at once.
TEST(GetKey, BlocksUntilAKeyOrTheNextMinute) {
  fakes::Harness h;
  h.StartSession();
  const int64_t start = h.clock.mono;
  h.clock.After(300, [&] { h.line().Type("k"); });
  EXPECT_EQ(h.door->GetKey(), "k");  // the same call that waited returns the key
  EXPECT_EQ(h.clock.mono, start + 300);
  EXPECT_EQ(h.door->Clock().LastActivity(), start + 300);

  // Idle: no wait is longer than a second, and none runs past the minute's end.
  h.door->Clock().BeginMinute(h.clock.mono - 60'500);
  EXPECT_EQ(h.door->GetKey(), "");
  EXPECT_EQ(h.clock.lastWaitMs, 500);
  EXPECT_EQ(h.door->info.MinutesLeft, 59);
  EXPECT_EQ(h.door->GetKey(), "");
  EXPECT_EQ(h.clock.lastWaitMs, 1000);
}

// A key the carrier check read into the line's buffer leaves nothing on the descriptor: the
// wait must see it held and return at once, not sleep on until its deadline. A pause, which
// takes no keys, still waits its time out with the key held.
TEST(GetKey, AKeyTheCarrierCheckReadIsTakenAtOnce) {
  fakes::Harness h;
  h.StartSession();
  const int64_t start = h.clock.mono;
  h.line().readByCarrierCheck = {'k'};
  EXPECT_EQ(h.door->GetKey(), "k");
  EXPECT_EQ(h.clock.mono, start);
  EXPECT_EQ(h.door->Clock().LastActivity(), start);

  h.line().readByCarrierCheck = {'p'};
  EXPECT_FALSE(h.door->Pause(400));
  EXPECT_EQ(h.clock.mono, start + 400);
  EXPECT_EQ(h.door->GetKey(), "p");
  EXPECT_EQ(h.clock.mono, start + 400);
}

TEST(GetKey, KeyStampsActivity) {
  fakes::Harness h;
  h.StartSession();
  const int64_t start = h.clock.mono;
  h.door->GetKey();
  EXPECT_EQ(h.door->Clock().LastActivity(), start);  // no key, no stamp
  h.clock.Advance(1234);
  h.line().Type("k");
  h.door->GetKey();
  EXPECT_EQ(h.door->Clock().LastActivity(), h.clock.mono);
}

// Keys of callers' terminals through the line: nothing of a sequence reaches the game except
// the meaning of Left, Delete and the keypad's Enter; the caller's F7-F10 are not the sysop's.
TEST(GetKey, CallersSequencesNeverReachTheGameAsBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string key;  // what the game gets before the "1" typed after it
  };
  const Case kCases[] = {
      {"xterm Home", "\x1b[H", "1"},
      {"PuTTY Home", "\x1b[1~", "1"},
      {"xterm Up", "\x1b[A", "1"},
      {"VT100 Up", "\x1bOA", "1"},
      {"xterm Left", "\x1b[D", "\b"},
      {"VT100 Left", "\x1bOD", "\b"},
      {"xterm Ctrl+Left", "\x1b[1;5D", "\b"},
      {"xterm Delete", "\x1b[3~", "\b"},
      {"keypad Enter", "\x1bOM", "\r"},
      {"xterm F1", "\x1bOP", "1"},
      {"xterm F7", "\x1b[18~", "1"},
      {"xterm F8", "\x1b[19~", "1"},
      {"xterm F9", "\x1b[20~", "1"},
      {"xterm F10", "\x1b[21~", "1"},
      {"SyncTERM End", "\x1b[K", "1"},
      {"SyncTERM F5", "\x1bOt", "1"},
      {"SyncTERM PgUp", "\x1b[V", "1"},
      {"Linux F1", "\x1b[[A", "1"},
      {"a late cursor report", "\x1b[24;80R", "1"},
      {"three keys in one read", "\x1b[A\x1b[B\x1b[24~", "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.StartSession();
    h.line().Type(c.bytes + "1");
    std::string key;
    for (int poll = 0; poll < 10 && key.empty(); ++poll) key = h.door->GetKey();
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(h.door->info.MinutesLeft, 60);  // no sysop key took effect
    EXPECT_EQ(h.shell.runs, 0);
    EXPECT_EQ(h.line().flushes, 0);  // no chat was opened
  }
}

// A lone ESC is decided in the one wait: it wakes when the ESC's time is up, not before and
// not in a loop of short polls; a sequence whose rest arrives meanwhile is one key.
TEST(GetKey, SequenceSplitAcrossReadsAndALoneEscape) {
  fakes::Harness h;
  h.StartSession();
  h.line().Type("\x1b");
  h.clock.After(100, [&] { h.line().Type("[D"); });
  EXPECT_EQ(h.door->GetKey(), "");  // the ESC is held
  EXPECT_EQ(h.door->GetKey(), "\b");
  EXPECT_EQ(h.clock.lastWaitMs, door::KeyDecoder::kEscWaitMs);

  h.line().Type("\x1b");
  EXPECT_EQ(h.door->GetKey(), "");
  const int waits = h.clock.waits;
  const int64_t start = h.clock.mono;
  EXPECT_EQ(h.door->GetKey(), "\x1b");
  EXPECT_EQ(h.clock.waits, waits + 1);
  EXPECT_EQ(h.clock.mono - start, door::KeyDecoder::kEscWaitMs);
  // With nothing held the wait is the usual one again.
  EXPECT_EQ(h.door->GetKey(), "");
  EXPECT_EQ(h.clock.lastWaitMs, 1000);

  // ESC and a key typed together are both keys, at once.
  h.line().Type("\x1bq");
  EXPECT_EQ(h.door->GetKey(), "\x1b");
  EXPECT_EQ(h.door->GetKey(), "q");
}

TEST(GetKey, AKeyThatGivesNothingStillStampsActivity) {
  fakes::Harness h;
  h.StartSession();
  h.clock.Advance(5000);
  h.line().Type("\x1b[A");
  EXPECT_EQ(h.door->GetKey(), "");
  EXPECT_EQ(h.door->Clock().LastActivity(), h.clock.mono);
}

// An idle caller polled without pause: a minute is charged 61 s after it began, whatever the
// time of day does meanwhile.
TEST(GetKey, ChargesAMinuteEvery61SecondsAcrossMidnight) {
  struct Case {
    const char* name;
    int h, m, s;   // time of day at the start
    bool setBack;  // the system time is set back an hour 20 s in
  };
  const Case kCases[] = {
      {"midday", 12, 0, 0, false},
      {"the minute runs across midnight", 23, 59, 30, false},
      {"starts in the first second of the day", 0, 0, 0, false},
      {"the time of day is set back meanwhile", 2, 59, 50, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.clock.Set(c.h, c.m, c.s);
    h.StartSession();
    const int64_t start = h.clock.mono;
    if (c.setBack) h.clock.After(20'000, [&] { h.clock.Set(2, 0, 10); });
    std::vector<int64_t> charges;
    int16_t minutes = h.door->info.MinutesLeft;
    while (charges.size() < 3) {
      h.door->GetKey();
      if (h.door->info.MinutesLeft != minutes) {
        minutes = h.door->info.MinutesLeft;
        charges.push_back(h.clock.mono - start);
      }
      // Output keeps the caller from being inactive; it must not move the minute.
      if (h.clock.mono - h.door->Clock().LastActivity() > 100'000) h.door->SendText("x");
    }
    EXPECT_EQ(charges, (std::vector<int64_t>{61'000, 122'000, 183'000}));
    EXPECT_EQ(h.door->info.MinutesLeft, 57);
  }
}

TEST(GetKey, LostCarrierEndsThroughDoorEnd) {
  fakes::Harness h;
  h.StartSession();
  h.line().carrierLost = true;
  EXPECT_EQ(h.Ends([&] { h.door->GetKey(); }), door::kExitCarrierLost);
  EXPECT_TRUE(h.line().closed);
}

TEST(GetKey, CarrierIsIgnoredWithoutAPortAndWatchedWithOne) {
  fakes::Harness h;
  h.StartSession(door::kAnsi, /*remote=*/false);
  h.line().carrierLost = true;
  h.line().carrierWatch = 0;
  EXPECT_EQ(h.Ends([&] { h.door->GetKey(); }), -1);
  EXPECT_EQ(h.line().carrierWatch, 0);

  fakes::Harness r;
  r.StartSession();
  r.line().carrierWatch = 0;
  r.door->GetKey();
  EXPECT_EQ(r.line().carrierWatch, 1);
}

TEST(GetKey, HangupAtAPromptWritesTheDropFileBack) {
  fakes::Harness h;
  h.dir.Write("TALVO.CFG", fakes::MakeConfig());
  h.dir.Write("DOOR.SYS", fakes::MakeDoorSys());
  h.door->DoorStart("TALVO.CFG");
  h.door->info.MinutesLeft = 42;
  h.system.hangup = true;
  EXPECT_EQ(h.Ends([&] { h.door->InputField(1, 15, 0, "", "", "Y"); }), door::kExitCarrierLost);
  std::vector<std::string> lines;
  std::string text = h.dir.Read("DOOR.SYS");
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  ASSERT_GE(lines.size(), 19u);
  EXPECT_EQ(lines[18], "42");
}

TEST(InputField, EditsAndEchoes) {
  struct Case {
    const char* name;
    int maxLen;
    std::string def, mask, autoEnter;
    std::vector<std::string> keys;
    std::string result;
    std::string sent;  // after the field's own colour
  };
  const std::string D = "\x1b[D";
  const std::string black = E + "0;30;40m";
  // clang-format off
  const Case kCases[] = {
      {"auto-enter, blank refused", 1, "", "", "Y", {" ", "a"}, "a", " " + D + "a"},
      {"auto-enter in any case", 2, "", "", "y", {"a", "b"}, "ab", "  " + E + "2Da" + "b"},
      {"backspace", 5, "", "", "N", {"a", "b", "\b", "c", "\r"}, "ac",
       "     " + E + "5Dab" + D + " " + D + "c" + black},
      {"DEL from a modern terminal is a backspace", 5, "", "", "N", {"a", "\x7f", "c", "\r"}, "c",
       "     " + E + "5Da" + D + " " + D + "c" + black},
      {"backspace on empty", 3, "", "", "N", {"\b", "\r"}, "", "   " + E + "3D" + black},
      {"arrows and escape ignored", 3, "", "", "N", {Code(72), Code(75), "\x1b", "x", "\r"},
       "x", "   " + E + "3Dx" + black},
      {"default fills the field", 3, "abc", "", "N", {"\r"}, "abc", "abc" + black},
      {"default without trailing blanks", 5, "ab  ", "", "N", {"c", "\r"}, "abc",
       "ab   " + E + "3Dc" + black},
      {"default longer than the field", 3, "abcdef", "", "N", {"x", "\r"}, "abc",
       "abc" + black},
      {"mask echoed, never returned", 4, "", "*", "N", {"p", "w", "\r"}, "pw",
       "    " + E + "4D**" + black},
      {"full field ignores keys", 2, "", "", "N", {"a", "b", "c", "\r"}, "ab",
       "  " + E + "2Dab" + black},
      {"a blank is fine in a longer field", 3, "", "", "N", {"a", " ", "b", "\r"}, "a b",
       "   " + E + "3Da b" + black},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.StartSession();
    for (const auto& k : c.keys) h.console().Press(k);
    h.line().sent.clear();
    EXPECT_EQ(h.door->InputField(c.maxLen, 15, 0, c.def, c.mask, c.autoEnter), c.result);
    EXPECT_EQ(h.line().sent, E + "1;37;40m" + c.sent);
    EXPECT_FALSE(h.door->Screen().CursorVisible());
    EXPECT_TRUE(h.console().keys.empty());
  }
}

TEST(InputField, CallersLeftArrowErasesInATwoCharacterField) {
  fakes::Harness h;
  h.StartSession();
  h.line().Type("5\x1b[D4\x1bOD\x1b[3~\x1b[H37");
  h.line().sent.clear();
  EXPECT_EQ(h.door->InputField(2, 10, 0, "", "", "Y"), "37");
  const std::string D = "\x1b[D";
  EXPECT_EQ(h.line().sent, E + "1;32;40m  " + E + "2D5" + D + " " + D + "4" + D + " " + D + "37");
}

TEST(InputField, ZeroLengthDrawsNothing) {
  fakes::Harness h;
  h.StartSession();
  h.door->SetColor(7, 0);
  h.console().Press("a");
  h.console().Press("\r");
  h.line().sent.clear();
  EXPECT_EQ(h.door->InputField(0, 15, 1, "xyz", "", "Y"), "");
  EXPECT_EQ(h.line().sent, E + "0;30;40m");  // only Enter's colour reset
}

TEST(WaitEnter, PlainModeReturnsAtOnce) {
  fakes::Harness h;
  h.StartSession(door::kAscii);
  h.console().Press("x");
  EXPECT_EQ(h.Ends([&] { h.door->WaitEnter("Hit", 15, 0, 23, 78); }), -1);
  EXPECT_EQ(h.line().sent, "");
  EXPECT_EQ(h.console().keys.size(), 1u);
}

TEST(WaitEnter, IgnoresOtherKeysUntilEnter) {
  fakes::Harness h;
  h.StartSession();
  for (const char* k : {"x", " ", "\r", "y"}) h.console().Press(k);
  h.door->WaitEnter("", 7, 0, 23, 78);
  EXPECT_EQ(h.line().sent, E + "0;37;40m" + E + "23;78H");
  ASSERT_EQ(h.console().keys.size(), 1u);
  EXPECT_EQ(h.console().keys.front(), "y");
}

}  // namespace
