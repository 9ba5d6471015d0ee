// The caller's side alone: bytes in, keys, news and deadlines out, without a door or a line.
#include "door/caller_side.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using door::CallerSide;
using door::KeyDecoder;

// Every key the game would get of the bytes, fed in pieces of `chunk` bytes (0: all at once),
// taken as the door takes them: as long as keys come, then once the line is dry.
std::vector<std::string> Keys(CallerSide& side, std::string_view bytes, size_t chunk, int64_t now,
                              int& pressed) {
  std::vector<std::string> keys;
  auto takeAll = [&] {
    for (;;) {
      bool p = false;
      std::string k = side.TakeKey(now, p);
      pressed += p ? 1 : 0;
      if (k.empty()) break;
      keys.push_back(k);
    }
  };
  if (chunk == 0) chunk = bytes.size();
  for (size_t i = 0; i < bytes.size(); i += chunk) {
    side.Feed(bytes.substr(i, chunk));
    takeAll();
  }
  bool p = false;
  for (std::string k = side.TakeKeyLineDry(now, p); !k.empty(); k = side.TakeKeyLineDry(now, p))
    keys.push_back(k);
  pressed += p ? 1 : 0;
  return keys;
}

TEST(CallerSide, KeysFromBytesWholeOrByteByByte) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::vector<std::string> keys;
    bool held;  // a sequence is still held when the line runs dry
  };
  const std::vector<Case> kCases = {
      {"plain keys", "q1\r", {"q", "1", "\r"}, false},
      {"an arrow key gives the game nothing", "\x1b[A7", {"7"}, false},
      {"Left and Delete erase", "\x1b[D\x1b[3~", {"\b", "\b"}, false},
      {"ESC then a key: both", "\x1bq", {"\x1b", "q"}, false},
      {"a cursor report is no key", "\x1b[12;40Rx", {"x"}, false},
      {"a lone ESC waits for its sequence", "a\x1b", {"a"}, true},
      {"a cut-off sequence waits too", "\x1b[1;", {}, true},
  };
  for (const auto& c : kCases) {
    for (size_t chunk : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? ", byte by byte" : ", at once"));
      CallerSide side;
      int pressed = 0;
      EXPECT_EQ(Keys(side, c.bytes, chunk, 1000, pressed), c.keys);
      EXPECT_FALSE(side.HasInput());
      EXPECT_EQ(side.Deadline(), c.held ? 1000 + KeyDecoder::kEscWaitMs : CallerSide::kNever);
      EXPECT_EQ(pressed > 0, !c.bytes.empty() && c.bytes != "\x1b[1;");
    }
  }
}

// A held ESC is the ESC key once its wait is over, not before; Drop forgets it and every
// byte not yet taken.
TEST(CallerSide, ALoneEscapeAtItsDeadlineAndDrop) {
  CallerSide side;
  bool pressed = false;
  side.Feed("\x1b");
  EXPECT_EQ(side.TakeKeyLineDry(100, pressed), "");
  EXPECT_EQ(side.Deadline(), 100 + KeyDecoder::kEscWaitMs);
  EXPECT_EQ(side.TakeKeyLineDry(100 + KeyDecoder::kEscWaitMs - 1, pressed), "");
  EXPECT_EQ(side.TakeKeyLineDry(100 + KeyDecoder::kEscWaitMs, pressed), "\x1b");
  EXPECT_TRUE(pressed);
  EXPECT_EQ(side.Deadline(), CallerSide::kNever);

  side.Feed("ab\x1b[");
  EXPECT_TRUE(side.HasInput());
  EXPECT_TRUE(side.Unread());
  EXPECT_EQ(side.TakeKey(500, pressed), "a");
  side.Drop();
  EXPECT_FALSE(side.HasInput());
  EXPECT_EQ(side.Deadline(), CallerSide::kNever);
  EXPECT_EQ(side.TakeKeyLineDry(10'000, pressed), "");
  side.Feed("c");
  EXPECT_EQ(side.TakeKey(10'000, pressed), "c");
}

// A window smaller than the screen is noted once per size; "are you there?" is news each time.
TEST(CallerSide, WhatATelnetClientTells) {
  struct Step {
    CallerSide::Told told;
    std::string notice;
    bool areYouThere;
  };
  const Step kSteps[] = {
      {{0, 0, 0}, "", false},
      {{80, 24, 0}, "The caller's window is 80x24; the screen is 80x25.", false},
      {{80, 24, 2}, "", true},
      {{80, 25, 0}, "", false},
      {{132, 50, 1}, "", true},
      {{80, 24, 0}, "The caller's window is 80x24; the screen is 80x25.", false},
      {{40, 25, 0}, "The caller's window is 40x25; the screen is 80x25.", false},
      {{0, 0, 0}, "", false},
  };
  CallerSide side;
  int i = 0;
  for (const auto& s : kSteps) {
    SCOPED_TRACE(i++);
    const CallerSide::News news = side.Tell(s.told);
    EXPECT_EQ(news.notice, s.notice);
    EXPECT_EQ(news.areYouThere, s.areYouThere);
  }
}

// The charset question: the report is found however the bytes were cut, taken out of them,
// and what else came stays as the caller's first keys.
TEST(CallerSide, TheCharsetAnswer) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::string_view type;  // the telnet client's terminal type
    int column;             // 0: no report
    bool utf8;
    std::vector<std::string> keys;
  };
  const std::vector<Case> kCases = {
      {"UTF-8: one column for the character", "\x1b[5;2R", "", 2, true, {}},
      {"CP437: two columns", "\x1b[5;3R", "", 3, false, {}},
      {"keys typed before and after", "q\x1b[A\x1b[24;3R7", "", 3, false, {"q", "7"}},
      {"no answer: a type naming UTF-8", "x", "xterm-utf-8", 0, true, {"x"}},
      {"no answer: another type", "", "ANSI", 0, false, {}},
      {"an answer wins over the type", "\x1b[1;3R", "ANSI-UTF8", 3, false, {}},
      {"a report without a row is none", "\x1b[;2R", "", 0, false, {}},
  };
  for (const auto& c : kCases) {
    for (size_t chunk : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? ", byte by byte" : ", at once"));
      CallerSide side;
      side.AskCharset();
      EXPECT_TRUE(side.AwaitingAnswer());
      const size_t step = chunk == 0 ? std::max<size_t>(c.bytes.size(), 1) : chunk;
      for (size_t i = 0; i < c.bytes.size(); i += step) {
        side.Feed(c.bytes.substr(i, step));
        // While the question waits, fed bytes have been looked at: nothing is unread.
        if (side.AwaitingAnswer()) {
          EXPECT_FALSE(side.Unread());
        }
      }
      EXPECT_EQ(side.AwaitingAnswer(), c.column == 0);
      EXPECT_EQ(side.AnswerColumn().value_or(0), c.column);
      EXPECT_EQ(side.EndCharsetQuestion(c.type), c.utf8);
      int pressed = 0;
      EXPECT_EQ(Keys(side, "", 0, 0, pressed), c.keys);
    }
  }
}

// A caller who types more than the question reads with it leaves no room: the question ends
// without an answer (none could be found), and the bytes read are his keys.
TEST(CallerSide, TheQuestionEndsWhenItsRoomIsFull) {
  CallerSide side;
  side.AskCharset();
  EXPECT_EQ(side.AnswerRoom(), CallerSide::kAnswerReadCap);
  side.Feed(std::string(CallerSide::kAnswerReadCap - 1, 'a'));
  EXPECT_EQ(side.AnswerRoom(), 1u);
  EXPECT_TRUE(side.AwaitingAnswer());
  side.Feed("a");
  EXPECT_EQ(side.AnswerRoom(), 0u);
  EXPECT_FALSE(side.AwaitingAnswer());
  EXPECT_TRUE(side.Unread());
  EXPECT_FALSE(side.EndCharsetQuestion(""));
  bool pressed = false;
  size_t keys = 0;
  while (!side.TakeKey(0, pressed).empty()) ++keys;
  EXPECT_EQ(keys, CallerSide::kAnswerReadCap);
}

}  // namespace
