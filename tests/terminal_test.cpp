// Terminal sequences: the bytes each request produces per terminal type, and the caches.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/cp437.h"
#include "support/caller_view.h"
#include "support/fakes.h"

namespace {

using door::Door;
using door::kAnsi;
using door::kAscii;
using door::kAvatar;

// One row of a table: run makes its requests on a newly started session in the given mode, and
// sent is the exact byte string that must have gone down the line for them.
struct Case {
  const char* name;
  int mode;
  std::function<void(Door&)> run;
  std::string sent;
};

// Must stay above kSequences, which joins it into its strings during static initialisation:
// objects in one file are built in the order they are defined.
const std::string E = "\x1b[";

// Several rows show what the caches start with: colour 0,0 and cursor 1,1 send nothing. Colours
// are reduced to 0-15 and 0-7, so 31,9 becomes 15,1. An AVATAR attribute is background * 16 +
// foreground: 15,1 gives 31 (0x1f) and 12,7 gives 124, the bar. An AVATAR repeat carries its count
// in one byte, so 300 goes out as 255 and 45 (0x2d). The row for repeat 0 gives its length, 3,
// because a plain literal would end at the zero byte.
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
    {"AVATAR locate clamped to the screen", kAvatar, [](Door& d) { d.Locate(300, 2); },
     "\x16\x08\x19\x02"},
    {"locate clamps to the screen", kAnsi, [](Door& d) { d.Locate(30, 90); }, E + "25;80H"},
    {"negative column goes to column 1", kAnsi, [](Door& d) { d.Locate(16, -11); }, E + "16;1H"},
    {"row 0 column 0 is home, where the cursor is", kAnsi, [](Door& d) { d.Locate(0, 0); }, ""},
    {"clamped position hits the cache", kAnsi, [](Door& d) { d.Locate(5, 80), d.Locate(5, 99); },
     E + "5;80H"},
    {"ASCII locate", kAscii, [](Door& d) { d.Locate(5, 10); }, ""},

    // CursorLeft.
    // Terminals read ESC[0D as one step left.
    {"left 0", kAnsi, [](Door& d) { d.CursorLeft(0); }, ""},
    {"left below 0", kAnsi, [](Door& d) { d.CursorLeft(-2); }, ""},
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
    // A new harness for each row, so that no colour or cursor position cached by one row can hide
    // bytes the next one expects.
    fakes::Harness h;
    h.StartSession(c.mode);
    // Drops whatever the session start sent, while the door keeps its caches; only the bytes of
    // this row are compared.
    h.line().sent.clear();
    c.run(*h.door);
    EXPECT_EQ(h.line().sent, c.sent);
  }
}

// Kept apart: ClearScreen also redraws the status line.
TEST(Terminal, ClearScreen) {
  // The first row shows no colour sequence because the cached colour is already 0,0. In the
  // second, SetColor(7, 0) has changed it, so the clear must first send 0;30;40 or the screen
  // would be cleared in the wrong colour state. ANSI needs the separate home sequence after the
  // clear.
  const Case kClears[] = {
      {"first clear sends only the clear and home", kAnsi, [](Door& d) { d.ClearScreen(); },
       E + "2J" + E + "H"},
      {"clear goes back to black", kAnsi, [](Door& d) { d.SetColor(7, 0), d.ClearScreen(); },
       E + "0;37;40m" + E + "0;30;40m" + E + "2J" + E + "H"},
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
    // 30 reduces to 14 and 12 to 4. The ASCII session sends no colour at all but must still
    // remember the pair.
    h.door->SetColor(30, 12);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(h.door->Output().CallerColour(), (door::OutputEngine::Colour{14, 4}));
  }
}

TEST(Terminal, LocalSessionSendsNothingButDraws) {
  fakes::Harness h;
  h.StartSession(kAnsi, /*remote=*/false);
  h.door->PrintAt(2, 5, "|Rok", 7, 0);
  EXPECT_EQ(h.line().sent, "");
  // Row gives one CP437 byte for each column, so column 5 is at index 4; the |R code has been
  // taken out of the text.
  EXPECT_EQ(h.Row(2).substr(4, 2), "ok");
  // |R replaces the 7 passed to PrintAt with bright red, 12, and the background stays 0: 0 * 16 +
  // 12.
  EXPECT_EQ(h.door->Screen().Get(2, 5).attr, 12);
}

// What an xterm-family terminal shows (libvterm: a clear does not home the cursor, column 80
// leaves the cursor pending there) after the requests, against the local screen.
TEST(Terminal, TheCallersScreenMatches) {
  using fakes::Harness;
  // run returns the bytes instead of the test reading them from the line afterwards, because one
  // flow needs them as they stood in the middle of its request.
  struct Flow {
    const char* name;
    std::function<std::string(Harness&)> run;  // the bytes to read back
    int row, col;
    std::string text;
    bool sameAsLocal;  // rows 1-23 of both screens alike afterwards
  };
  // A game screen with its top row, left with the cursor low on the screen.
  auto gameScreen = [](Harness& h) {
    // The cursor ends on row 22 just after "menu>", so later text meant for row 1 lands there only
    // if the caller's cursor is really moved.
    h.door->ClearScreen();
    h.door->PrintAt(1, 1, "TITLE ROW", 15, 0);
    h.door->PrintAt(22, 44, "menu>", 7, 0);
  };
  auto sent = [](Harness& h) { return h.line().sent; };
  // Fills row 23 cell by cell in the local screen buffer, not through a print request. Text
  // shorter than 80 characters is padded with blanks, so the whole row is defined each time.
  auto fullRow23 = [](Harness& h, std::string_view text) {
    for (int c = 1; c <= 80; ++c) {
      const size_t i = static_cast<size_t>(c - 1);
      h.door->Screen().Put(23, c, static_cast<uint8_t>(i < text.size() ? text[i] : ' '), 7);
    }
  };
  const Flow kFlows[] = {
      {"the first row after a clear",
       [&](Harness& h) {
         gameScreen(h);
         // This second clear finds the cursor on row 22. If the clear did not home the caller's
         // cursor as well as the door's own, FRESH would appear low on the caller's screen.
         h.door->ClearScreen();
         h.door->PrintAt(1, 1, "FRESH", 7, 0);
         return sent(h);
       },
       1, 1, "FRESH", true},
      {"F10 then ESC brings the title row back",
       [&](Harness& h) {
         gameScreen(h);
         h.console().PressCode(68);
         h.console().Press("\x1b");
         // The keys above are only queued; this is the call that takes them in, with the screen
         // change and its undoing.
         h.door->GetKey();
         return sent(h);
       },
       1, 1, "TITLE ROW", true},
      {"F8 tells the caller at the top left",
       [&](Harness& h) {
         gameScreen(h);
         std::string away;
         // The bytes are copied while the shell is running. Once GetKey returns, the title row has
         // been brought back, so the message could no longer be read from the final picture; for
         // the same reason this flow does not compare the local screen.
         h.shell.onRun = [&] { away = h.line().sent; };
         h.console().PressCode(66);
         h.door->GetKey();
         return away;
       },
       1, 1, "Sysop dropped to dos.. Please wait..", false},
      {"F8 brings the title row back",
       [&](Harness& h) {
         gameScreen(h);
         h.console().PressCode(66);
         h.door->GetKey();
         return sent(h);
       },
       1, 1, "TITLE ROW", true},
      {"backspace over a default text",
       [&](Harness& h) {
         h.door->PrintAt(5, 10, "Name: ", 7, 0);
         // Queued in advance because InputField reads until Enter. The backspace takes the C off
         // the default ABC, X is added, and Enter accepts ABX.
         for (const char* k : {"\b", "X", "\r"}) h.console().Press(k);
         // "Name: " fills columns 10 to 15, so the field starts at column 16 and the caller's row
         // must read Name: ABX without a gap or a leftover C.
         EXPECT_EQ(h.door->InputField(3, 15, 0, "ABC", "", "N"), "ABX");
         return sent(h);
       },
       5, 10, "Name: ABX", true},
      {"row 23 after a restore whose last row reaches column 80",
       [&](Harness& h) {
         // With all 80 columns filled, the restored row ends in column 80, where the caller's
         // cursor stays pending. The Y printed afterwards must replace the first x of row 23, not
         // land on another row.
         fullRow23(h, std::string(80, 'x'));
         door::ScreenBuffer saved;
         h.door->SaveScreen(saved, 1, 1, 23, 80);
         h.door->RestoreScreen(saved, 1, 1, 23, 80, "Y");
         h.door->PrintAt(23, 1, "Y", 7, 0);
         return sent(h);
       },
       23, 1, "Yxx", true},
      {"row 23 after a restore sent in full over blanks",
       [&](Harness& h) {
         fullRow23(h, "abc");
         door::ScreenBuffer saved;
         h.door->SaveScreen(saved, 1, 1, 23, 80);
         h.door->RestoreScreen(saved, 1, 1, 23, 80, "N");
         // Z replaces the a, leaving Zbc; a cursor believed to be somewhere else would put it in
         // the wrong place.
         h.door->PrintAt(23, 1, "Z", 7, 0);
         return sent(h);
       },
       23, 1, "Zbc", true},
      {"row 23 after a restore that stops short of column 80",
       [&](Harness& h) {
         fullRow23(h, "abc");
         door::ScreenBuffer saved;
         h.door->SaveScreen(saved, 1, 1, 23, 80);
         h.door->RestoreScreen(saved, 1, 1, 23, 80, "Y");
         // Column 4 is right after the restored abc. The door may believe its cursor is already
         // there, so this shows whether the restore left its idea of the position true.
         h.door->PrintAt(23, 4, "d", 7, 0);
         return sent(h);
       },
       23, 1, "abcd", true},
      {"a column left of the screen",
       [&](Harness& h) {
         gameScreen(h);
         // Column -11 becomes column 1 and no character is cut off: all 15 must be there from the
         // left edge.
         h.door->PrintAt(16, -11, "centred too far", 14, 4);
         return sent(h);
       },
       16, 1, "centred too far", true},
  };
  for (const auto& c : kFlows) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.StartSession();
    const std::string bytes = c.run(h);
    // Replays the bytes on a terminal of its own, so what it shows depends only on what was sent,
    // not on the door's screen.
    auto caller = fakes::ScreenOf(bytes);
    // The length in bytes serves as the number of columns because the expected texts are plain
    // ASCII.
    EXPECT_EQ(caller->Text(c.row, c.col, static_cast<int>(c.text.size())), c.text)
        << caller->Dump();
    if (!c.sameAsLocal) continue;
    // The local rows hold CP437 and the terminal gives UTF-8, so they are converted before
    // comparing. Whole rows are compared, which also finds stray characters away from the expected
    // text.
    for (int r = 1; r <= 23; ++r)
      EXPECT_EQ(caller->Row(r), base::Cp437ToUtf8(h.Row(r))) << "row " << r;
  }
}

}  // namespace
