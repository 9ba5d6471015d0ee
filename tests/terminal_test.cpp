// Terminal sequences: the bytes each request produces per terminal type, and the caches.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fakes.h"

namespace {

using door::Door;
using door::kAnsi;
using door::kAscii;
using door::kAvatar;

struct Case {
  const char* name;
  int mode;
  std::function<void(Door&)> run;
  std::string sent;
};

const std::string E = "\x1b[";

const Case kSequences[] = {
    // SetColor and its cache.
    {"first 0,0 sends nothing", kAnsi, [](Door& d) { d.SetColor(0, 0); }, ""},
    {"bright fg on blue", kAnsi, [](Door& d) { d.SetColor(14, 1); }, E + "1;33;44m"},
    {"dark fg resets", kAnsi, [](Door& d) { d.SetColor(7, 0); }, E + "0;37;40m"},
    {"same pair twice sends once", kAnsi, [](Door& d) { d.SetColor(15, 1), d.SetColor(15, 1); },
     E + "1;37;44m"},
    {"bright black is 1;30", kAnsi, [](Door& d) { d.SetColor(8, 0); }, E + "1;30;40m"},
    {"out of range reduced", kAnsi, [](Door& d) { d.SetColor(31, 9); }, E + "1;37;44m"},
    {"reduced pair hits the cache", kAnsi, [](Door& d) { d.SetColor(15, 1), d.SetColor(31, 9); },
     E + "1;37;44m"},
    {"AVATAR 15,1", kAvatar, [](Door& d) { d.SetColor(15, 1); }, "\x16\x01\x1f"},
    {"AVATAR never sets blink", kAvatar, [](Door& d) { d.SetColor(15, 7); }, "\x16\x01\x7f"},
    // Attribute byte 124 is a bar: it must pass the pipe parser unchanged.
    {"AVATAR attribute that is a bar", kAvatar, [](Door& d) { d.SetColor(12, 7); }, "\x16\x01|"},
    {"ASCII colour", kAscii, [](Door& d) { d.SetColor(14, 1); }, ""},

    // Locate and the cursor the output engine keeps.
    {"locate", kAnsi, [](Door& d) { d.Locate(5, 10); }, E + "5;10H"},
    {"locate again without output", kAnsi, [](Door& d) { d.Locate(5, 10), d.Locate(5, 10); },
     E + "5;10H"},
    {"locate where the cursor is", kAnsi, [](Door& d) { d.Locate(1, 1); }, ""},
    {"locate after output moved the cursor", kAnsi,
     [](Door& d) { d.Locate(5, 10), d.SendText("x"), d.Locate(5, 10); },
     E + "5;10Hx" + E + "5;10H"},
    {"AVATAR locate", kAvatar, [](Door& d) { d.Locate(5, 10); }, "\x16\x08\x05\x0a"},
    {"AVATAR locate clamped", kAvatar, [](Door& d) { d.Locate(300, 2); }, "\x16\x08\xff\x02"},
    {"ASCII locate", kAscii, [](Door& d) { d.Locate(5, 10); }, ""},

    // CursorLeft.
    {"left 0", kAnsi, [](Door& d) { d.CursorLeft(0); }, E + "0D"},
    {"left 1", kAnsi, [](Door& d) { d.CursorLeft(1); }, E + "D"},
    {"left 3", kAnsi, [](Door& d) { d.CursorLeft(3); }, E + "3D"},
    {"AVATAR left 0", kAvatar, [](Door& d) { d.CursorLeft(0); }, ""},
    {"AVATAR left 1", kAvatar, [](Door& d) { d.CursorLeft(1); }, "\x16\x05"},
    {"AVATAR left 3", kAvatar, [](Door& d) { d.CursorLeft(3); }, "\x16\x05\x16\x05\x16\x05"},
    {"ASCII left", kAscii, [](Door& d) { d.CursorLeft(3); }, ""},

    // RepeatChar.
    {"repeat 0", kAnsi, [](Door& d) { d.RepeatChar("x", 0); }, ""},
    {"repeat takes the first character", kAnsi, [](Door& d) { d.RepeatChar("xy", 3); }, "xxx"},
    {"ASCII repeat", kAscii, [](Door& d) { d.RepeatChar("-", 2); }, "--"},
    {"AVATAR repeat 0", kAvatar, [](Door& d) { d.RepeatChar("x", 0); },
     std::string("\x19x\x00", 3)},
    {"AVATAR repeat 3", kAvatar, [](Door& d) { d.RepeatChar("x", 3); }, "\x19x\x03"},
    {"AVATAR repeat 300 in two", kAvatar, [](Door& d) { d.RepeatChar("x", 300); },
     "\x19x\xff\x19x\x2d"},
    {"AVATAR repeat 510 in two", kAvatar, [](Door& d) { d.RepeatChar("x", 510); },
     "\x19x\xff\x19x\xff"},

    // The rest of the requests.
    {"clear to end of line", kAnsi, [](Door& d) { d.ClearToEol(); }, E + "K"},
    {"AVATAR clear to end of line", kAvatar, [](Door& d) { d.ClearToEol(); }, "\x16\x07"},
    {"ASCII clear to end of line", kAscii, [](Door& d) { d.ClearToEol(); }, ""},
    {"blink", kAnsi, [](Door& d) { d.SetBlink(); }, E + "5m"},
    {"AVATAR blink", kAvatar, [](Door& d) { d.SetBlink(); }, "\x16\x02"},
    {"ASCII blink", kAscii, [](Door& d) { d.SetBlink(); }, ""},
    {"new lines in every mode", kAscii, [](Door& d) { d.NewLines(2); }, "\r\n\r\n"},
    {"print with codes", kAnsi, [](Door& d) { d.PrintAt(3, 4, "|Yhi", 7, 0); },
     E + "0;37;40m" + E + "3;4H" + E + "1;33;40mhi"},
    {"print raw keeps bars", kAnsi, [](Door& d) { d.PrintRawAt(3, 4, "|Yhi", 7, 0); },
     E + "0;37;40m" + E + "3;4H|Yhi"},
    {"ASCII print shows the text only", kAscii, [](Door& d) { d.PrintAt(3, 4, "|Yhi", 14, 1); },
     "hi"},
};

TEST(Terminal, SequencesPerMode) {
  for (const auto& c : kSequences) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.StartSession(c.mode);
    h.line().sent.clear();
    c.run(*h.door);
    EXPECT_EQ(h.line().sent, c.sent);
  }
}

// Kept apart: ClearScreen also redraws the status line.
TEST(Terminal, ClearScreen) {
  const Case kClears[] = {
      {"first clear sends only the clear", kAnsi, [](Door& d) { d.ClearScreen(); }, E + "2J"},
      {"clear goes back to black", kAnsi, [](Door& d) { d.SetColor(7, 0), d.ClearScreen(); },
       E + "0;37;40m" + E + "0;30;40m" + E + "2J"},
      {"AVATAR clear", kAvatar, [](Door& d) { d.ClearScreen(); }, "\f"},
      {"ASCII clear", kAscii, [](Door& d) { d.SetColor(7, 0), d.ClearScreen(); }, ""},
  };
  for (const auto& c : kClears) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.StartSession(c.mode);
    h.line().sent.clear();
    c.run(*h.door);
    EXPECT_EQ(h.line().sent, c.sent);
  }
}

TEST(Terminal, ColourCacheIsKeptInEveryMode) {
  for (int mode : {kAscii, kAnsi, kAvatar}) {
    SCOPED_TRACE(mode);
    fakes::Harness h;
    h.StartSession(mode);
    h.door->SetColor(30, 12);
    EXPECT_EQ(h.door->info.LastFg, 14);
    EXPECT_EQ(h.door->info.LastBg, 4);
  }
}

TEST(Terminal, LocalSessionSendsNothingButDraws) {
  fakes::Harness h;
  h.StartSession(kAnsi, /*remote=*/false);
  h.door->PrintAt(2, 5, "|Rok", 7, 0);
  EXPECT_EQ(h.line().sent, "");
  EXPECT_EQ(h.Row(2).substr(4, 2), "ok");
  EXPECT_EQ(h.door->Screen().Get(2, 5).attr, 12);
}

}  // namespace
