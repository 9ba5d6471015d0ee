// Pipe colour codes: what reaches the line, and in which pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace {

// The start of every ANSI colour sequence expected here; what follows gives intensity, foreground
// and background.
const std::string E = "\x1b[";

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> batches;  // one per non-empty piece, in order
};

// A bar counts as a code only together with a known letter after it. In "||W" the first bar is
// followed by another bar, so it goes out alone, and the second bar then forms the code with W.
const Case kCodes[] = {
    {"menu line",
     "|W{|Y1|W}|W Enter the |RTRACTOR PULL. ",
     {E + "1;37;40m", "{", E + "1;33;40m", "1", E + "1;37;40m", "}", " Enter the ", E + "1;31;40m",
      "TRACTOR PULL. "}},
    {"no bar is one piece", "plain text", {"plain text"}},
    {"unknown code keeps both", "100|%", {"100", "|", "%"}},
    {"bar at the end", "end|", {"end", "|"}},
    {"two bars then W", "||W", {"|", E + "1;37;40m"}},
    {"lower-case l is no code", "|lx", {"|", "lx"}},
    {"every letter",
     "|b|g|c|r|m|y|w|L|B|G|C|R|M|Y|W",
     {E + "0;34;40m", E + "0;32;40m", E + "0;36;40m", E + "0;31;40m", E + "0;35;40m",
      E + "0;33;40m", E + "0;37;40m", E + "1;30;40m", E + "1;34;40m", E + "1;32;40m",
      E + "1;36;40m", E + "1;31;40m", E + "1;35;40m", E + "1;33;40m", E + "1;37;40m"}},
    {"code after a non-code bar", "|x|Gy", {"|", "x", E + "1;32;40m", "y"}},
};

TEST(Pipe, CodesBecomeColoursInOrder) {
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.StartSession(door::kAnsi);
    // Whatever the session start sent is dropped, so that only the output of PrintCodes is
    // compared.
    h.line().sent.clear();
    h.line().batches.clear();
    h.door->PrintCodes(c.text);
    std::string joined;
    for (const auto& b : c.batches) joined += b;
    EXPECT_EQ(h.line().sent, joined);
    EXPECT_EQ(h.line().batches, c.batches);
  }
}

TEST(Pipe, PlainModeDropsCodesAndKeepsTheLocalColour) {
  fakes::Harness h;
  h.StartSession(door::kAscii);
  h.line().sent.clear();
  h.door->PrintAt(1, 1, "|Whi|R there", 7, 0);
  EXPECT_EQ(h.line().sent, "hi there");
  // The W and R codes would have left another attribute; 7 is the colour passed to PrintAt.
  EXPECT_EQ(h.door->LocalAttr(), 7);
  EXPECT_EQ(h.door->Screen().Get(1, 1).attr, 7);
}

TEST(Pipe, BlinkBackgroundIsReducedBeforeSending) {
  for (int mode : {door::kAnsi, door::kAvatar}) {
    SCOPED_TRACE(mode);
    fakes::Harness h;
    h.StartSession(mode);
    h.door->SetColor(7, 0);
    h.door->SetBlink();
    // Blink is the top bit of the attribute, so it reads as a background of 8 or more. Without it
    // the test would have nothing to reduce.
    ASSERT_GE(h.door->LocalAttr() / 16, 8);
    h.line().sent.clear();
    h.door->PrintCodes("|Wx");
    // The Avatar form carries the attribute as one byte: 0x0f is foreground 15 on background 0.
    EXPECT_EQ(h.line().sent, mode == door::kAnsi ? E + "1;37;40mx" : "\x16\x01\x0fx");
    EXPECT_EQ(h.door->Output().CallerColour().bg, 0);
  }
}

TEST(Pipe, CodesColourTheLocalScreen) {
  fakes::Harness h;
  h.StartSession(door::kAnsi, /*remote=*/false);
  h.door->Locate(4, 1);
  h.door->PrintCodes("a|Rb|Bc");
  EXPECT_EQ(h.Row(4).substr(0, 3), "abc");
  EXPECT_EQ(h.door->Screen().Get(4, 1).attr, 7);
  // The screen keeps PC colour numbers, not ANSI ones: bright red is sent as 1;31 but stored as 8
  // + 4 = 12, and bright blue, 1;34, as 8 + 1 = 9.
  EXPECT_EQ(h.door->Screen().Get(4, 2).attr, 12);
  EXPECT_EQ(h.door->Screen().Get(4, 3).attr, 9);
}

}  // namespace
