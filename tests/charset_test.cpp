// Charset=auto: the caller's terminal is asked at the start whether it speaks UTF-8, and the
// question leaves nothing on its screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/fakes.h"
#include "support/session_runner.h"
#include "support/vterm_screen.h"

namespace {

enum class Terminal { Utf8, Cp437, Silent };

struct Start : fakes::Harness {
  explicit Start(Terminal t, std::string extraConfig = "", std::string words = "",
                 std::string graphics = "GR", std::string typedWithAnswer = "",
                 const std::function<void(fakes::Harness&)>& before = {}) {
    std::filesystem::create_directory(dir.File("drop"));
    dir.Write("T.CFG", "B\r\nS\r\ndrop/\r\n2\r\n" + extraConfig);
    fakes::DoorSysCaller caller;
    caller.graphics = graphics;
    dir.Write("drop/DOOR.SYS", fakes::MakeDoorSys(caller));
    // The terminal reads what the door has sent by its first wait and answers at once.
    if (t != Terminal::Silent) {
      clock.After(5, [this, t, typedWithAnswer] {
        screen = std::make_unique<fakes::VtermScreen>(t == Terminal::Cp437);
        screen->Feed(line().sent);
        fed = line().sent.size();
        line().Type(screen->TakeReplies() + typedWithAnswer);
      });
    }
    if (before) before(*this);
    startedAt = clock.mono;
    ended = Ends([&] { door->DoorStart("T.CFG" + words); });
    if (screen == nullptr) screen = std::make_unique<fakes::VtermScreen>(t == Terminal::Cp437);
    screen->Feed(std::string_view(line().sent).substr(fed));
  }
  std::unique_ptr<fakes::VtermScreen> screen;
  size_t fed = 0;
  int64_t startedAt = 0;
  int ended = 0;
};

TEST(CharsetProbe, TheTerminalsAnswerDecides) {
  struct Case {
    const char* name;
    Terminal terminal;
    bool utf8;
    int64_t waitedMs;
  };
  const Case kCases[] = {
      {"a UTF-8 terminal", Terminal::Utf8, true, 5},
      {"a CP437 terminal reports one column more", Terminal::Cp437, false, 5},
      {"no answer within a second stays CP437", Terminal::Silent, false, 1000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start s(c.terminal);
    ASSERT_EQ(s.ended, -1);
    EXPECT_EQ(s.door->settings.Utf8, c.utf8);
    EXPECT_EQ(s.line().utf8, c.utf8);
    EXPECT_EQ(s.clock.mono - s.startedAt, c.waitedMs);
    // Nothing is left on the screen, the cursor is back in column 1, and the wait cost the
    // caller nothing.
    EXPECT_EQ(s.screen->Dump(), std::string(24, '\n'));
    EXPECT_EQ(s.screen->CursorCol(), 1);
    EXPECT_EQ(s.door->Clock().MinuteBegan(), s.clock.mono);
    // The door's first Locate goes out, whatever row the caller's cursor was on.
    s.line().sent.clear();
    s.door->Locate(1, 1);
    EXPECT_EQ(s.line().sent, "\x1b[1;1H");
  }
}

TEST(CharsetProbe, ForcedChoicesAndPlainCallersAreNotAsked) {
  struct Case {
    const char* name;
    std::string config, words, graphics;
    bool utf8;
  };
  const Case kCases[] = {
      {"the word UTF8", "", " UTF8", "GR", true},
      {"Charset=UTF-8", "Charset=UTF-8\r\n", "", "GR", true},
      {"Charset=CP437", "Charset=CP437\r\n", "", "GR", false},
      {"a caller without ANSI", "", "", "NG", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start s(Terminal::Utf8, c.config, c.words, c.graphics);
    ASSERT_EQ(s.ended, -1);
    EXPECT_EQ(s.line().sent, "");
    EXPECT_EQ(s.door->settings.Utf8, c.utf8);
    EXPECT_EQ(s.system.lineSpecs.back().utf8, c.utf8);
  }
  // Charset=auto after a forced line in the file asks again.
  Start s(Terminal::Utf8, "Charset=CP437\r\nCharset=auto\r\n");
  EXPECT_TRUE(s.line().utf8);
}

// A telnet client that names UTF-8 in its terminal type is believed when the terminal does not
// answer; an answer wins over the type.
TEST(CharsetProbe, ATerminalTypeNamingUtf8) {
  struct Case {
    const char* name;
    Terminal terminal;
    const char* type;
    bool utf8;
  };
  const Case kCases[] = {
      {"no answer, type ANSI-UTF8", Terminal::Silent, "ANSI-UTF8", true},
      {"no answer, type xterm-utf-8", Terminal::Silent, "xterm-utf-8", true},
      {"no answer, type ANSI", Terminal::Silent, "ANSI", false},
      {"a CP437 answer wins over the type", Terminal::Cp437, "ANSI-UTF8", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The client tells its type while the door waits for the terminal's answer.
    Start s(c.terminal, "", "", "GR", "", [&](fakes::Harness& h) {
      h.clock.After(1, [&h, &c] { h.line().terminal.type = c.type; });
    });
    EXPECT_EQ(s.line().utf8, c.utf8);
  }
}

// The answer read into the line's buffer by the carrier check, with nothing left on the
// descriptor to wake the wait: the question still ends the moment the answer is there.
TEST(CharsetProbe, AnAnswerTheCarrierCheckReadEndsTheQuestionAtOnce) {
  struct Case {
    const char* name;
    Terminal terminal;
    bool utf8;
  };
  const Case kCases[] = {
      {"a UTF-8 terminal", Terminal::Utf8, true},
      {"a CP437 terminal", Terminal::Cp437, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start s(Terminal::Silent, "", "", "GR", "", [&](fakes::Harness& h) {
      h.clock.After(1, [&h, &c] {
        fakes::VtermScreen terminal(c.terminal == Terminal::Cp437);
        terminal.Feed(h.line().sent);
        const std::string answer = terminal.TakeReplies() + "z";
        h.line().readByCarrierCheck.assign(answer.begin(), answer.end());
      });
    });
    ASSERT_EQ(s.ended, -1);
    EXPECT_EQ(s.clock.mono - s.startedAt, 1);
    EXPECT_EQ(s.line().utf8, c.utf8);
    // What came with the answer is the caller's first key.
    s.door->SetWindow(1, 1, 80, 23);
    EXPECT_EQ(s.door->GetKey(), "z");
  }
}

// What the caller types while the door waits for the answer is kept as the first keys.
TEST(CharsetProbe, KeysTypedMeanwhileAreKept) {
  Start s(Terminal::Cp437, "", "", "GR", "q\x1b[A7");
  ASSERT_EQ(s.ended, -1);
  s.door->SetWindow(1, 1, 80, 23);
  EXPECT_EQ(s.door->GetKey(), "q");
  EXPECT_EQ(s.door->GetKey(), "7");
}

// The real binary on a UTF-8 terminal without the word UTF8: the title's CP437 art arrives as
// UTF-8 and reads right.
TEST(CharsetProbe, RealBinaryFindsAUtf8Terminal) {
  fakes::SessionRunner r(fakes::DefaultBinary(), /*cp437=*/false);
  for (const char* name : fakes::kShippedArt) r.WriteFile(name, fakes::ShippedArt(name));
  r.Start();
  ASSERT_TRUE(r.WaitFor("press any key...", 8000)) << r.screen().Dump();
  EXPECT_EQ(r.screen().Text(1, 1, 3), "▄▄▄");
  EXPECT_EQ(r.output().find("\xC3\xA9\x1b[6n"), 0u + 1);  // the question is the first thing sent
  r.CloseInput();
  r.WaitExit(8000);
}

}  // namespace
