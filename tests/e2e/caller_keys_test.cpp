// A caller's cursor and function keys through the real binary: none of them acts as a menu key,
// and Left edits a field as Backspace does.
#include <gtest/gtest.h>

#include <string>

#include "support/game_session.h"

namespace {

using Session = fakes::GameSession;
constexpr int kWait = Session::kWait;

TEST(CallerKeys, HomeAtTheMenuDoesNothingAndLeftErasesInHowMany) {
  Session s;
  s.Start();
  ASSERT_TRUE(s.See("press any key..."));
  s.Type("x");
  ASSERT_TRUE(s.See("{Q} Quit!"));
  s.Pump(300);
  const std::string menu = s.screen().Dump();
  // Home as PuTTY, xterm and VT100 application mode send it; then End, F1 and Up. Their bytes
  // hold "1" (enter the pull) and "H" (help): none may act.
  for (const char* key : {"\x1b[1~", "\x1b[H", "\x1bOH", "\x1b[4~", "\x1bOP", "\x1b[A"}) {
    s.Type(key);
    s.Pump(150);
  }
  s.Pump(500);
  EXPECT_EQ(s.screen().Dump(), menu);

  s.Type("2");
  ASSERT_TRUE(s.See("Choose:"));
  s.Type("3");
  ASSERT_TRUE(s.See("How Many?"));
  // 5, Left, 1, Enter: one plate (two are affordable).
  s.Type("5");
  s.Pump(100);
  s.Type("\x1b[D");
  s.Pump(100);
  s.Type("1\r");
  ASSERT_TRUE(s.See("Final Cost:  1 @"));
  s.Type("\r");
  ASSERT_TRUE(s.WaitGone("Final Cost"));
  s.Type("q");
  ASSERT_TRUE(s.See("{Q} Quit!"));
  s.Type("q");
  ASSERT_TRUE(s.See("the RESULTS are in!"));
  s.Type("x");
  ASSERT_TRUE(s.See("<Grin!>"));
  s.Type("\r");
  EXPECT_EQ(s.WaitExit(kWait), 0);
}

}  // namespace
