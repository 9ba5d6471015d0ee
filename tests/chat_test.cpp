// Sysop chat: the frame, both typing areas, wrapping, clearing, backspace and the area scroll.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "door/door.h"
#include "support/fakes.h"
#include "support/vterm_screen.h"

namespace {

using base::operator""_cp;
using fakes::Harness;

// A chat driven by a script of keys from both sides, in order. When the script runs out the
// screen is kept and the sysop presses ESC.
struct Chat {
  Harness h;
  std::deque<std::pair<bool, std::string>> script;  // from the sysop?, key
  std::optional<platform::TextScreen> last;         // the screen before the closing ESC

  explicit Chat(int mode = door::kAnsi) {
    h.StartSession(mode, true);
    h.console().source = [this] { return Next(); };
  }
  Chat& Caller(std::string_view keys) {
    for (char k : keys) script.emplace_back(false, std::string(1, k));
    return *this;
  }
  Chat& Sysop(std::string_view keys) {
    for (char k : keys) script.emplace_back(true, std::string(1, k));
    return *this;
  }
  Chat& SysopCode(int scan) {
    script.emplace_back(true, std::string(1, '\0') + static_cast<char>(scan));
    return *this;
  }
  void Run() { h.door->SysopChat(); }

  // A caller's key is handed to the line only once the one before it was read, and the sysop's
  // keys wait for the line to be empty, so the script's order holds.
  std::string Next() {
    if (!h.line().typed.empty()) return {};
    if (script.empty()) {
      if (!last) last = h.door->Screen();
      return "\x1b";
    }
    auto [sysop, key] = script.front();
    script.pop_front();
    if (sysop) return key;
    h.line().Type(key);
    return {};
  }

  std::string Row(int r) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(last->Get(r, c).ch);
    return s;
  }
};

std::string Padded(std::string s) {
  s.resize(80, ' ');
  return s;
}

struct Line {
  int row;
  std::string text;
};

// The rows of both areas: the listed ones hold their text, every other one is blank.
void ExpectAreas(const Chat& chat, const std::vector<Line>& lines) {
  ASSERT_TRUE(chat.last.has_value()) << "the chat ended before the script ran out";
  for (int r = 2; r <= 22; ++r) {
    if (r == 12) continue;
    std::string want(80, ' ');
    for (const Line& l : lines)
      if (l.row == r) want = Padded(l.text);
    EXPECT_EQ(chat.Row(r), want) << "row " << r;
  }
}

std::string Times(int n, char c) { return std::string(static_cast<size_t>(n), c); }

TEST(Chat, Typing) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, std::string>> keys;  // from the sysop?, keys
    std::vector<Line> rows;
    int cursorRow, cursorCol;
  };
  const Case kCases[] = {
      {"each side in its own area",
       {{false, "hello"}, {true, "hi there"}},
       {{2, "hello"}, {13, "hi there"}},
       13,
       9},
      {"the last word moves to the next line",
       {{false, "hello " + Times(74, 'x') + "!"}},
       {{2, "hello"}, {3, Times(74, 'x') + "!"}},
       3,
       76},
      {"80 characters without a blank break hard",
       {{false, Times(80, 'a') + "b"}},
       {{2, Times(80, 'a')}, {3, "b"}},
       3,
       2},
      {"a blank in column 80 is an empty word",
       {{false, Times(79, 'a') + " b"}},
       {{2, Times(79, 'a')}, {3, "b"}},
       3,
       2},
      {"return moves down and blanks the line after",
       {{false, "one\rtwo\rthree"}},
       {{2, "one"}, {3, "two"}, {4, "three"}},
       4,
       6},
      {"the area is used round and round",
       {{false, "first\rsecond" + Times(8, '\r') + "last\ragain"}},
       {{2, "again"}, {11, "last"}},
       2,
       6},
      {"a wrap on the last line goes to the top",
       {{true, "top\r" + Times(8, '\r') + "end " + Times(76, 'y') + "z"}},
       {{13, Times(76, 'y') + "z"}, {22, "end"}},
       13,
       78},
      {"backspace blanks the character before", {{false, "abc\b\bx"}}, {{2, "ax"}}, 2, 3},
      {"DEL is a backspace too", {{false, "abc\x7f\x7fx"}}, {{2, "ax"}}, 2, 3},
      {"backspace at column 1 goes up to column 80",
       {{false, "ab\r\b\bz"}},
       {{2, "ab" + Times(76, ' ') + "z"}},
       2,
       80},
      {"backspace at the top-left goes to the last line",
       {{true, Times(9, '\r') + Times(80, 'w') + "\b" + "q!"}},
       {{13, "!"}, {22, Times(79, 'w') + "q"}},
       13,
       2},
      {"^C clears only the typist's area",
       {{false, "mine"}, {true, "yours"}, {false, "\x03new"}},
       {{2, "new"}, {13, "yours"}},
       2,
       4},
      {"the sysop's ^C",
       {{false, "keep"},
        {true,
         "a\rb\x03"
         "c"}},
       {{2, "keep"}, {13, "c"}},
       13,
       2},
      {"the caller's ESC is ignored", {{false, "\x1bok"}}, {{2, "ok"}}, 2, 3},
      {"line feed and tab are ignored", {{false, "a\n\tb"}}, {{2, "ab"}}, 2, 3},
  };
  // AVATAR moves the cursor with its own commands; the areas behave the same.
  for (int mode : {door::kAnsi, door::kAvatar})
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (mode == door::kAnsi ? " (ANSI)" : " (AVATAR)"));
      Chat chat(mode);
      for (const auto& [sysop, keys] : c.keys) sysop ? chat.Sysop(keys) : chat.Caller(keys);
      chat.Run();
      ExpectAreas(chat, c.rows);
      if (!chat.last) continue;
      EXPECT_EQ(chat.last->CursorRow(), c.cursorRow);
      EXPECT_EQ(chat.last->CursorCol(), c.cursorCol);
    }
}

TEST(Chat, BothScreensShowTheSame) {
  // The caller's terminal is read back through the local interpreter on a second door.
  for (int mode : {door::kAnsi, door::kAvatar}) {
    SCOPED_TRACE(mode);
    Chat chat(mode);
    chat.Caller("hello " + Times(74, 'x') + "!").Sysop("abc\b\bd\r\x03zz");
    chat.Caller(Times(12, '\r') + "wrapped round");
    chat.h.line().sent.clear();
    chat.Run();
    Harness mirror;
    mirror.StartSession(mode, false);
    mirror.door->SetWindow(1, 1, 80, 25);
    const std::string sent = chat.h.line().sent;
    // Everything but the closing clear.
    mirror.door->SendText(sent.substr(0, sent.rfind(mode == door::kAnsi ? "\x1b[2J" : "\f")));
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(mirror.Row(r), chat.Row(r)) << "row " << r;
  }
}

TEST(Chat, TheCallersTerminalShowsTheSame) {
  // An independent terminal, whose clear does not move the cursor home.
  Chat chat;
  chat.h.door->SendText("\x1b[10;10Hsomething on the screen before");
  chat.Caller("hello " + Times(74, 'x') + "!" + Times(12, '\r') + "round").Sysop("abc\b\bd");
  chat.Run();
  const std::string sent = chat.h.line().sent;
  fakes::VtermScreen caller;
  caller.Feed(sent.substr(0, sent.rfind("\x1b[2J")));
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(caller.Row(r), base::Cp437ToUtf8(chat.Row(r))) << "row " << r;
}

TEST(Chat, Frame) {
  struct Case {
    std::string bbs;
    int col;  // where the centred label starts
  };
  const Case kCases[] = {
      {"ABCDEF", 35},                            // a label of 10
      {"ABCDEFG", 34},                           // 40 - 5.5 rounds to the even 34
      {"ABCDEFGHI", 34},                         // 40 - 6.5 rounds to the even 34
      {"TEST BBS", 34},    {Times(76, 'N'), 1},  // a label of 80 fills the row
      {Times(90, 'N'), 1},                       // too long: cut at column 80, still on row 12
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bbs);
    Chat chat;
    chat.h.door->info.BbsName = c.bbs;
    chat.h.line().Type("typed before");  // dropped when the chat starts
    chat.Run();
    ASSERT_TRUE(chat.last);
    const std::string line = Times(80, "═"_cp[0]);
    std::string legend(std::string_view("╡ ^G-Beep ^C-Clear Window ╞"_cp));
    auto framed = [&](std::vector<Line> labels) {
      std::string row = line;
      for (const Line& l : labels) {
        std::string t = l.text.substr(0, static_cast<size_t>(81 - l.row));
        row.replace(static_cast<size_t>(l.row - 1), t.size(), t);
      }
      return row;
    };
    const std::string open(std::string_view("╡ "_cp)), close(std::string_view(" ╞"_cp));
    EXPECT_EQ(chat.Row(1), framed({{5, open + "JOHN DOE" + close}, {49, legend}}));
    EXPECT_EQ(chat.Row(12), framed({{c.col, open + c.bbs + close}}));
    EXPECT_EQ(chat.Row(23), framed({{5, open + "THE SYSOP" + close}, {49, legend}}));
    EXPECT_EQ(chat.last->Get(1, 1).attr, 0x09);
    EXPECT_EQ(chat.last->Get(1, 5).attr, 0x07);
    EXPECT_EQ(chat.last->Get(23, 80).attr, 0x09);
    EXPECT_EQ(chat.Row(2), std::string(80, ' '));
    EXPECT_EQ(chat.h.line().flushes, 1);
    EXPECT_EQ(chat.Row(13), std::string(80, ' '));
    EXPECT_TRUE(chat.last->CursorVisible());
    // The sysop's ESC clears the screen and hides the cursor again.
    EXPECT_EQ(chat.h.Row(2), std::string(80, ' '));
    EXPECT_FALSE(chat.h.door->Screen().CursorVisible());
  }
}

TEST(Chat, BeepGoesToBothSides) {
  Chat chat;
  chat.Caller("a\a").Sysop("\a");
  chat.h.line().sent.clear();
  chat.Run();
  size_t bells = 0;
  for (char b : chat.h.line().sent) bells += b == '\a';
  EXPECT_EQ(bells, 2u);
  EXPECT_EQ(chat.h.speaker.bells + chat.h.console().beeps, 2);
  ExpectAreas(chat, {{2, "a"}});
}

TEST(Chat, PlainTextScrollsTheArea) {
  // Plain text has no cursor moves: a return on the last line scrolls the area with the
  // AVATAR scroll command, which the local interpreter carries out too.
  Chat chat(door::kAscii);
  auto& screen = chat.h.door->Screen();
  for (int r : {9, 11, 12, 13, 20}) screen.Put(r, 1, static_cast<uint8_t>('A' + r - 2), 7);
  chat.Caller(Times(10, '\r')).Sysop(Times(9, '\r') + "\r");
  chat.h.line().sent.clear();
  chat.Run();
  ASSERT_TRUE(chat.last);
  const std::string sent = chat.h.line().sent;
  EXPECT_NE(sent.find(std::string("\x16\x0a\x01\x02\x01\x0b\x50", 7)), std::string::npos);
  EXPECT_NE(sent.find(std::string("\x16\x0a\x01\x0d\x01\x16\x50", 7)), std::string::npos);
  EXPECT_EQ(chat.last->Get(8, 1).ch, 'A' + 7);   // row 9 moved up one
  EXPECT_EQ(chat.last->Get(10, 1).ch, 'A' + 9);  // row 11 likewise
  EXPECT_EQ(chat.last->Get(11, 1).ch, ' ');
  EXPECT_EQ(chat.last->Get(19, 1).ch, 'A' + 18);
  EXPECT_EQ(chat.last->Get(12, 1).ch, 'A' + 10);  // between the areas nothing moves
  EXPECT_EQ(chat.last->Get(22, 1).ch, ' ');
}

TEST(Chat, PlainTextBackspaceAtTheTopDoesNothing) {
  auto sent = [](bool backspace) {
    Chat chat(door::kAscii);
    chat.Caller(backspace ? "\b" : "");
    chat.Run();
    EXPECT_TRUE(chat.last);
    return chat.h.line().sent;
  };
  EXPECT_EQ(sent(true), sent(false));
}

TEST(Chat, ChatInsideAChat) {
  Chat chat;
  chat.Sysop("ab").SysopCode(68).Sysop("inner\x1b").Sysop("cd");
  chat.Caller("x");
  chat.Run();
  // The inner chat's screen is gone; the outer one goes on where it was, in its colour.
  ExpectAreas(chat, {{2, "x"}, {13, "abcd"}});
  EXPECT_EQ(chat.last->Get(13, 4).attr, 0x07);
  EXPECT_TRUE(chat.last->CursorVisible());
}

// The caller's Left and Delete erase as Backspace does, Up is dropped, and no sequence's
// bytes show, though the script hands them over one read at a time.
TEST(Chat, CallersCursorKeys) {
  Chat chat;
  chat.Caller("abc\x1b[D\x1b[3~\x1bOAx");
  chat.Run();
  ExpectAreas(chat, {{2, "ax"}});
}

TEST(Chat, TwoByteKeysAreIgnored) {
  Chat chat;
  chat.Sysop("a").SysopCode(72).SysopCode(80).Sysop("b");
  chat.Run();
  ExpectAreas(chat, {{13, "ab"}});
}

}  // namespace
