// Whole sessions of the real binary over standard input/output, read through libvterm.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/session_runner.h"
#include "support/vterm_screen.h"

namespace {

using fakes::SessionRunner;
using fakes::VtermScreen;

// The reader itself: a wrong colour or glyph here would make every screen check below lie.
TEST(VtermScreenTest, ReadsCp437GlyphsColoursAndCursor) {
  VtermScreen s;
  s.Feed(
      "\x1b[2J\x1b[3;5H\x1b[1;33;44m\xB0\xDB"
      "A\x1b[0;31mb");
  EXPECT_EQ(s.Text(3, 5, 4), "░█Ab");
  auto c = s.Cell(3, 5);
  EXPECT_EQ(c.fg, 14);  // bold brown is yellow
  EXPECT_EQ(c.bg, 1);   // ANSI 44 is PC blue
  EXPECT_TRUE(c.bold);
  auto d = s.Cell(3, 8);
  EXPECT_EQ(d.fg, 4);  // ANSI 31 is PC red
  EXPECT_EQ(d.bg, 0);
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorCol(), 9);
  EXPECT_EQ(s.FindCol(3, "Ab"), 7);
  EXPECT_EQ(s.FindRow("░█"), 3);
}

TEST(SessionRunnerTest, PipesSignalsAndExitStatus) {
  {
    SessionRunner r("/bin/cat");
    r.Start({});
    r.Type("hello \xB1");
    ASSERT_TRUE(r.WaitFor("hello ▒", 3000));
    r.CloseInput();
    EXPECT_EQ(r.WaitExit(3000), 0);
  }
  {
    SessionRunner r("/bin/cat");
    r.Start({});
    r.Signal(SIGTERM);
    EXPECT_EQ(r.WaitExit(3000), 128 + SIGTERM);
  }
  {
    SessionRunner r("/bin/sh");
    r.Start({"-c", "ls; echo oops >&2; tty || exit 3"});
    EXPECT_EQ(r.WaitExit(3000), 3);  // no controlling terminal
    EXPECT_NE(r.output().find("DOOR.SYS"), std::string::npos);
    EXPECT_NE(r.output().find("TALVO.CFG"), std::string::npos);
    EXPECT_EQ(r.errors(), "oops\n");
  }
}

}  // namespace
