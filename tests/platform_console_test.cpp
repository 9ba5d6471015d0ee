// The ncurses console on a pseudo-terminal: the test is the terminal, reading what curses draws
// through an independent emulator and typing the byte sequences real terminals send.
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ncurses_console.h"
#include "support/vterm_screen.h"

namespace platform {
namespace {

// Checks the sysop's console in both directions: key codes coming in and screen frames going out.
// PcKeyFromCurses is first tried alone on a table. The other tests use a fixture that opens a pty,
// starts NcursesConsole on the slave side, types into the master and feeds what curses wrote to a
// VtermScreen. The order matters: window size and TERM are set before the console starts, and its
// start-up output is drained before the first frame is presented.
TEST(ConsoleKeys, CursesKeysBecomePcCodes) {
  // Pairs of a curses key number and a PC scan code. 115 is 0x73 and 132 is 0x84, the second bytes
  // expected for them below.
  const std::vector<ExtraKey> extra = {{600, 115}, {601, 132}};
  struct Case {
    const char* name;
    int key;
    // Tells which set of numbers key belongs to: a curses key such as KEY_UP, or a typed
    // character. The value alone cannot tell, since characters such as 0x20AC also lie above 255.
    bool special;
    // Extended keys are a zero byte and a scan code, so they are built with a length of 2; without
    // it the string would end at the zero and be empty. An empty string means the key gives
    // nothing.
    std::string pc;
  };
  const Case kCases[] = {
      {"F1", KEY_F(1), true, std::string("\0\x3b", 2)},
      {"F7", KEY_F(7), true, std::string("\0\x41", 2)},
      {"F10", KEY_F(10), true, std::string("\0\x44", 2)},
      {"F11 has no PC code here", KEY_F(11), true, ""},
      {"up", KEY_UP, true, std::string("\0\x48", 2)},
      {"end", KEY_END, true, std::string("\0\x4f", 2)},
      {"delete", KEY_DC, true, std::string("\0\x53", 2)},
      {"terminal's own Ctrl+Left", 600, true, std::string("\0\x73", 2)},
      {"terminal's own Ctrl+PgUp", 601, true, std::string("\0\x84", 2)},
      {"backspace key", KEY_BACKSPACE, true, "\b"},
      {"DEL byte is backspace", 127, false, "\b"},
      {"keypad enter", KEY_ENTER, true, "\r"},
      {"carriage return", 13, false, "\r"},
      {"escape", 27, false, "\x1b"},
      {"letter", 'q', false, "q"},
      {"e acute in CP437", 0xE9, false, "\x82"},
      {"no CP437 form", 0x20AC, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PcKeyFromCurses(c.key, c.special, extra), c.pc);
  }
}

// A pty whose master side is the sysop's terminal emulator.
class ConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // Curses prefers these two variables to the window size, so left set they would override the
    // sizes the tests give the pty.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
  }
  void TearDown() override {
    // The console goes first, while the descriptors it was started on are still open.
    console_.reset();
    close(master_);
    close(slave_);
  }
  void StartAs(const char* term) {
    setenv("TERM", term, 1);
    console_ = NcursesConsole::Start(slave_, slave_);
    ASSERT_NE(console_, nullptr);
    // Throws away the start-up output, so the next Drain returns only what the test itself caused.
    Drain();
  }
  // What curses wrote since the last call.
  std::string Drain() {
    std::string out;
    char buf[16384];
    pollfd p{master_, POLLIN, 0};
    // 50 ms of silence counts as the end of the output, so an empty result means that curses wrote
    // nothing in that time.
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void Type(std::string_view s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size());
  }
  // The next key, waiting a little for it to arrive.
  std::string Key() {
    // ReadKey gives an empty string when it has no key yet, so it is asked up to 40 times, 5 ms
    // apart. This also leaves time for a lone escape, which can be told from the start of a
    // sequence only by waiting.
    for (int i = 0; i < 40; ++i) {
      std::string k = console_->ReadKey();
      if (!k.empty()) return k;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "(none)";
  }

  int master_ = -1, slave_ = -1;
  std::unique_ptr<NcursesConsole> console_;
};

TEST_F(ConsoleOnPty, KeysFromTheTerminalsDefinitions) {
  StartAs("xterm-256color");
  struct Case {
    const char* name;
    std::string typed;  // what an xterm sends
    std::string pc;
  };
  // The arrows and Home come as ESC O, the form xterm uses in the application mode curses switches
  // on. A ";5" in a sequence marks Ctrl.
  const Case kCases[] = {
      {"F1", "\x1bOP", std::string("\0\x3b", 2)},
      {"F7", "\x1b[18~", std::string("\0\x41", 2)},
      {"F8", "\x1b[19~", std::string("\0\x42", 2)},
      {"F9", "\x1b[20~", std::string("\0\x43", 2)},
      {"F10", "\x1b[21~", std::string("\0\x44", 2)},
      {"up", "\x1bOA", std::string("\0\x48", 2)},
      {"left", "\x1bOD", std::string("\0\x4b", 2)},
      {"home", "\x1bOH", std::string("\0\x47", 2)},
      {"page down", "\x1b[6~", std::string("\0\x51", 2)},
      {"insert", "\x1b[2~", std::string("\0\x52", 2)},
      {"delete", "\x1b[3~", std::string("\0\x53", 2)},
      {"Ctrl+PgUp", "\x1b[5;5~", std::string("\0\x84", 2)},
      {"Ctrl+PgDn", "\x1b[6;5~", std::string("\0\x76", 2)},
      {"Ctrl+Left", "\x1b[1;5D", std::string("\0\x73", 2)},
      {"Ctrl+Right", "\x1b[1;5C", std::string("\0\x74", 2)},
      {"enter", "\r", "\r"},
      {"backspace", "\x7f", "\b"},
      {"typed UTF-8", "\u00e9", "\x82"},
      {"lone escape", "\x1b", "\x1b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Type(c.typed);
    EXPECT_EQ(Key(), c.pc);
  }
  // One console reads all the cases in turn, so bytes left over from a sequence would show up as
  // extra keys. Here nothing may remain.
  EXPECT_EQ(console_->ReadKey(), "");
}

TEST_F(ConsoleOnPty, DrawsGlyphsColoursAndCursorThenOnlyWhatChanged) {
  StartAs("xterm-256color");
  // Curses writes UTF-8 here, while TextScreen holds CP437 bytes: 0xC9 goes in and U+2554 must
  // come out.
  fakes::VtermScreen term(/*cp437=*/false);
  TextScreen s;
  // The low four bits of the attribute are the foreground, the next three the background and the
  // top bit is blink. 0x1E is thus 14 on 1, and 0x8A is a blinking 10.
  s.Put(1, 1, 0xC9, 0x1E);    // double box corner, yellow on blue
  s.Put(1, 2, 0xB0, 0x0C);    // light shade, bright red on black
  s.Put(3, 5, 'A', 0x8A);     // blinking bright green
  // The bottom right corner, where a plain write can make a terminal wrap and scroll.
  s.Put(25, 80, 0xDB, 0x70);  // full block, black on grey
  s.MoveCursor(10, 20);
  s.ShowCursor(true);
  console_->Present(s);
  term.Feed(Drain());
  EXPECT_EQ(term.Cell(1, 1).text, "\u2554");
  EXPECT_EQ(term.Cell(1, 1).fg, 14);
  EXPECT_EQ(term.Cell(1, 1).bg, 1);
  EXPECT_EQ(term.Cell(1, 2).text, "\u2591");
  EXPECT_EQ(term.Cell(1, 2).fg, 12);
  EXPECT_EQ(term.Cell(3, 5).text, "A");
  EXPECT_EQ(term.Cell(3, 5).fg, 10);
  EXPECT_TRUE(term.Cell(3, 5).blink);
  EXPECT_EQ(term.Cell(25, 80).text, "\u2588");
  EXPECT_EQ(term.Cell(25, 80).bg, 7);
  EXPECT_EQ(term.CursorRow(), 10);
  EXPECT_EQ(term.CursorCol(), 20);

  // Nothing changed: nothing is sent.
  console_->Present(s);
  EXPECT_EQ(Drain(), "");
  // One cell changed: a short update, not the screen again.
  s.Put(12, 40, 0x03, 0x04);
  console_->Present(s);
  std::string update = Drain();
  EXPECT_LT(update.size(), 100u);  // the first frame took thousands
  // Fed to the emulator that holds the first frame, so the corner checked below is still there
  // only if the update left it alone.
  term.Feed(update);
  EXPECT_EQ(term.Cell(12, 40).text, "\u2665");
  EXPECT_EQ(term.Cell(12, 40).fg, 4);
  EXPECT_EQ(term.Cell(1, 1).text, "\u2554");
}

// With eight colours, 14 has to be sent as colour 6 with bold, and the emulator reads that pair
// back as 14. Plain 6 must come without bold, or brown and yellow would look the same.
TEST_F(ConsoleOnPty, EightColourTerminalUsesBoldForTheBrightHalf) {
  StartAs("xterm");
  fakes::VtermScreen term(false);
  TextScreen s;
  s.Put(2, 2, 'x', 0x0E);  // yellow
  s.Put(2, 3, 'y', 0x06);  // brown
  console_->Present(s);
  term.Feed(Drain());
  EXPECT_TRUE(term.Cell(2, 2).bold);
  EXPECT_EQ(term.Cell(2, 2).fg, 14);
  EXPECT_FALSE(term.Cell(2, 3).bold);
  EXPECT_EQ(term.Cell(2, 3).fg, 6);
}

// 80x24 shows the caller's 23 rows and the first status row; a smaller terminal shows the top
// left with a notice on its last row; a resize redraws at the new size.
TEST_F(ConsoleOnPty, SmallerTerminalsShowWhatFits) {
  winsize ws{};
  ws.ws_row = 20;
  ws.ws_col = 70;
  ioctl(master_, TIOCSWINSZ, &ws);
  StartAs("xterm-256color");
  TextScreen s;
  s.Put(5, 5, 'Z', 7);
  s.Put(19, 70, 'E', 7);  // the last cell that fits
  s.Put(20, 1, 'H', 7);   // hidden under the notice
  s.Put(23, 1, 'L', 7);
  s.Put(24, 1, 'S', 0x70);
  s.Put(25, 1, 'T', 0x70);
  console_->Present(s);
  fakes::VtermScreen small(false, 20, 70);
  small.Feed(Drain());
  EXPECT_EQ(small.Cell(5, 5).text, "Z");
  EXPECT_EQ(small.Cell(19, 70).text, "E");
  EXPECT_EQ(small.RowTrimmed(20),
            "This terminal is 70x20: the top left of the 80x25 screen is shown.");
  // FindRow gives 0 when no row has the text. The notice has no capital H of its own, so this
  // speaks for the covered cell.
  EXPECT_EQ(small.FindRow("H"), 0);

  auto resize = [&](int rows, int cols) {
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);  // the kernel signals the resize; curses reports it as a key
    ioctl(slave_, TIOCSWINSZ, &ws);
    // Sent by hand, so the resize does not depend on the pty being this process's controlling
    // terminal.
    kill(getpid(), SIGWINCH);
    // Reading is what lets curses take in the new size, so this must come before the next Present.
    // The resize must not pass for a key.
    EXPECT_EQ(Key(), "(none)");
  };
  resize(24, 80);
  console_->Present(s);
  // A new emulator starts blank, so the unchanged Z can appear on it only if the whole screen is
  // drawn again.
  fakes::VtermScreen standard(false, 24, 80);
  standard.Feed(Drain());
  EXPECT_EQ(standard.Cell(5, 5).text, "Z");
  EXPECT_EQ(standard.Cell(20, 1).text, "H");
  EXPECT_EQ(standard.Cell(23, 1).text, "L");
  EXPECT_EQ(standard.Cell(24, 1).text, "S");
  EXPECT_EQ(standard.FindRow("T"), 0);
  EXPECT_EQ(standard.FindRow("This terminal"), 0);

  resize(25, 80);
  console_->Present(s);
  fakes::VtermScreen big(false);
  big.Feed(Drain());
  EXPECT_EQ(big.Cell(5, 5).text, "Z");
  EXPECT_EQ(big.Cell(25, 1).text, "T");
}

TEST_F(ConsoleOnPty, NoticesShowBelowTheScreenOrOverTheBottomRow) {
  winsize ws{};
  ws.ws_row = 27;
  ws.ws_col = 80;
  ioctl(master_, TIOCSWINSZ, &ws);
  StartAs("xterm-256color");
  TextScreen s;
  s.Put(25, 1, 'S', 0x70);
  console_->Present(s);
  console_->Notice("PULLPOT.DAT was mended");
  fakes::VtermScreen tall(false, 27, 80);
  tall.Feed(Drain());
  EXPECT_EQ(tall.FindRow("PULLPOT.DAT was mended"), 26);
  EXPECT_EQ(tall.Cell(25, 1).text, "S");  // the status rows stay whole
  // Ended here because StartAs assigns over console_: the new console would otherwise start before
  // the old one was destroyed.
  console_.reset();

  ws.ws_row = 25;
  ioctl(master_, TIOCSWINSZ, &ws);
  StartAs("xterm-256color");
  console_->Present(s);
  console_->Notice("PULLPOT.DAT was mended");
  fakes::VtermScreen exact(false);
  exact.Feed(Drain());
  EXPECT_EQ(exact.FindRow("PULLPOT.DAT was mended"), 25);
}

TEST_F(ConsoleOnPty, ResumeAfterTheShellRedrawsEverything) {
  StartAs("xterm-256color");
  fakes::VtermScreen term(false);
  TextScreen s;
  s.Put(7, 7, 0xDB, 0x0E);
  s.MoveCursor(3, 4);
  console_->Present(s);
  console_->Suspend();
  term.Feed(Drain());
  EXPECT_EQ(console_->ReadKey(), "");  // the shell has the keyboard now
  // Goes straight to the emulator, so curses does not know that its picture is gone. An update of
  // changed cells alone would leave this text standing.
  term.Feed("\x1b[H\x1b[2Jshell output");
  console_->Resume(s);
  term.Feed(Drain());
  EXPECT_EQ(term.Cell(7, 7).text, "\u2588");
  EXPECT_EQ(term.Cell(7, 7).fg, 14);
  EXPECT_EQ(term.FindRow("shell output"), 0);
  EXPECT_EQ(term.CursorRow(), 3);
  EXPECT_EQ(term.CursorCol(), 4);
}

TEST_F(ConsoleOnPty, TerminalsThatCannotShowTheScreenAreRefused) {
  for (const char* term : {"dumb", ""}) {
    SCOPED_TRACE(term);
    setenv("TERM", term, 1);
    // Called directly, since StartAs asserts that a console comes back.
    EXPECT_EQ(NcursesConsole::Start(slave_, slave_), nullptr);
  }
  // An unset TERM differs from the empty one tried above: getenv gives null for it and not an
  // empty string.
  unsetenv("TERM");
  EXPECT_EQ(NcursesConsole::Start(slave_, slave_), nullptr);
}

}  // namespace
}  // namespace platform
