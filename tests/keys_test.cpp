// The caller's key sequences as common terminals send them, decoded from the line's bytes.
#include "door/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using door::CallerKey;
using door::KeyCode;
using door::KeyDecoder;

// Feeds bytes one by one at the given times and collects every key that comes out.
struct Typing {
  KeyDecoder d;
  std::vector<CallerKey> keys;
  // Takes keys until none is ready, since one byte can release two: in ESC q, the q frees the held
  // ESC and is a key itself.
  void Drain() {
    while (d.Ready()) keys.push_back(d.Take());
  }
  // Returns the answer to the last byte and discards the earlier ones, so a test of an
  // intermediate answer has to feed a shorter piece. Empty input touches nothing and gives Idle,
  // which lets a step consist of a tick alone.
  KeyDecoder::Answer Feed(std::string_view bytes, int64_t ms) {
    KeyDecoder::Answer a = KeyDecoder::Answer::Idle;
    for (char c : bytes) {
      a = d.Feed(static_cast<uint8_t>(c), ms);
      Drain();
    }
    return a;
  }
  // Lets time pass without a byte. A held ESC or unfinished sequence can come out here, so the
  // queue is drained as after a byte.
  KeyDecoder::Answer Tick(int64_t ms) {
    KeyDecoder::Answer a = d.Tick(ms);
    Drain();
    return a;
  }
};

// A named key carries byte 0, and comparison covers it, so a decoder that left a sequence's last
// byte in the key would fail.
CallerKey K(KeyCode c) { return CallerKey{c, 0}; }
// Goes through uint8_t so that bytes from 0x80 up, such as 0x9B, keep their value where char is
// signed.
CallerKey Ch(char c) { return CallerKey{KeyCode::Char, static_cast<uint8_t>(c)}; }

struct Case {
  // Labels for the failure trace; the decoder is not told which terminal is in use, so entries
  // with the same bytes must expect the same key.
  const char* terminal;
  const char* key;
  std::string_view bytes;
  // Other stands for a sequence that is recognised as complete but has no named key. It still
  // comes out as one key, so none of its bytes turn into typed characters.
  KeyCode code;
};

// What each terminal sends, from its documentation and key tables.
constexpr Case kKeys[] = {
    // xterm (and the terminals that follow it: GNOME Terminal, Konsole, the telnet client in them)
    {"xterm", "Up", "\x1b[A", KeyCode::Up},
    {"xterm", "Down", "\x1b[B", KeyCode::Down},
    {"xterm", "Right", "\x1b[C", KeyCode::Right},
    {"xterm", "Left", "\x1b[D", KeyCode::Left},
    {"xterm", "Home", "\x1b[H", KeyCode::Home},
    {"xterm", "End", "\x1b[F", KeyCode::End},
    {"xterm", "Insert", "\x1b[2~", KeyCode::Insert},
    {"xterm", "Delete", "\x1b[3~", KeyCode::Delete},
    {"xterm", "PgUp", "\x1b[5~", KeyCode::PageUp},
    {"xterm", "PgDn", "\x1b[6~", KeyCode::PageDown},
    {"xterm", "F1", "\x1bOP", KeyCode::F1},
    {"xterm", "F4", "\x1bOS", KeyCode::F4},
    {"xterm", "F5", "\x1b[15~", KeyCode::F5},
    {"xterm", "F6", "\x1b[17~", KeyCode::F6},
    {"xterm", "F7", "\x1b[18~", KeyCode::F7},
    {"xterm", "F8", "\x1b[19~", KeyCode::F8},
    {"xterm", "F9", "\x1b[20~", KeyCode::F9},
    {"xterm", "F10", "\x1b[21~", KeyCode::F10},
    {"xterm", "F11", "\x1b[23~", KeyCode::F11},
    {"xterm", "F12", "\x1b[24~", KeyCode::F12},
    {"xterm", "Ctrl+Left", "\x1b[1;5D", KeyCode::Left},
    {"xterm", "Shift+Up", "\x1b[1;2A", KeyCode::Up},
    {"xterm", "Shift+F1", "\x1b[1;2P", KeyCode::F1},
    {"xterm", "Ctrl+F5", "\x1b[15;5~", KeyCode::F5},
    {"xterm", "Alt+Delete", "\x1b[3;3~", KeyCode::Delete},
    {"xterm", "modifyOtherKeys Ctrl+Tab", "\x1b[27;5;9~", KeyCode::Other},
    {"xterm", "bracketed paste start", "\x1b[200~", KeyCode::Other},
    {"xterm", "Shift+Tab", "\x1b[Z", KeyCode::Other},
    {"xterm", "focus in", "\x1b[I", KeyCode::Other},
    {"xterm", "old Ctrl+Left", "\x1bO5D", KeyCode::Left},
    // VT100 and xterm in application cursor and keypad mode
    {"VT100 application", "Up", "\x1bOA", KeyCode::Up},
    {"VT100 application", "Down", "\x1bOB", KeyCode::Down},
    {"VT100 application", "Right", "\x1bOC", KeyCode::Right},
    {"VT100 application", "Left", "\x1bOD", KeyCode::Left},
    {"VT100 application", "Home", "\x1bOH", KeyCode::Home},
    {"VT100 application", "End", "\x1bOF", KeyCode::End},
    {"VT100 application", "PF2", "\x1bOQ", KeyCode::F2},
    {"VT100 application", "PF3", "\x1bOR", KeyCode::F3},
    {"VT100 application", "keypad Enter", "\x1bOM", KeyCode::KeypadEnter},
    {"VT100 application", "keypad 0", "\x1bOp", KeyCode::Other},
    {"VT100 application", "keypad 9", "\x1bOy", KeyCode::Other},
    {"VT100 application", "keypad minus", "\x1bOm", KeyCode::Other},
    {"VT100 application", "keypad 5", "\x1bOE", KeyCode::Begin},
    // PuTTY's default (ESC [ n ~) keys, and its other function-key modes
    {"PuTTY", "Home", "\x1b[1~", KeyCode::Home},
    {"PuTTY", "End", "\x1b[4~", KeyCode::End},
    {"PuTTY", "F1", "\x1b[11~", KeyCode::F1},
    {"PuTTY", "F2", "\x1b[12~", KeyCode::F2},
    {"PuTTY", "F3", "\x1b[13~", KeyCode::F3},
    {"PuTTY", "F4", "\x1b[14~", KeyCode::F4},
    {"PuTTY", "Ctrl+Left (application form)", "\x1bOD", KeyCode::Left},
    {"PuTTY Linux mode", "F1", "\x1b[[A", KeyCode::F1},
    {"PuTTY Linux mode", "F5", "\x1b[[E", KeyCode::F5},
    {"PuTTY VT100+ mode", "F5", "\x1bOT", KeyCode::F5},
    {"PuTTY VT100+ mode", "F10", "\x1bOY", KeyCode::F10},
    {"PuTTY VT100+ mode", "F12", "\x1bO[", KeyCode::F12},
    {"PuTTY SCO mode", "F1", "\x1b[M", KeyCode::Other},
    {"PuTTY SCO mode", "F12", "\x1b[X", KeyCode::Other},
    {"PuTTY SCO mode", "PgDn", "\x1b[G", KeyCode::Other},
    {"PuTTY keypad 5", "Begin", "\x1b[E", KeyCode::Begin},
    // SyncTERM and the ANSI-BBS terminals
    {"SyncTERM", "Up", "\x1b[A", KeyCode::Up},
    {"SyncTERM", "Left", "\x1b[D", KeyCode::Left},
    {"SyncTERM", "Home", "\x1b[H", KeyCode::Home},
    {"SyncTERM", "End", "\x1b[K", KeyCode::End},
    {"SyncTERM", "Insert", "\x1b[@", KeyCode::Insert},
    {"SyncTERM", "PgUp", "\x1b[V", KeyCode::PageUp},
    {"SyncTERM", "PgDn", "\x1b[U", KeyCode::PageDown},
    {"SyncTERM", "F1", "\x1bOP", KeyCode::F1},
    {"SyncTERM", "F5", "\x1bOt", KeyCode::F5},
    {"SyncTERM", "F6", "\x1b[17~", KeyCode::F6},
    {"SyncTERM", "F7", "\x1b[18~", KeyCode::F7},
    {"SyncTERM", "F10", "\x1b[21~", KeyCode::F10},
    // rxvt and the Linux console
    {"rxvt", "Home", "\x1b[7~", KeyCode::Home},
    {"rxvt", "End", "\x1b[8~", KeyCode::End},
    {"rxvt", "Shift+Left", "\x1b[d", KeyCode::Left},
    {"rxvt", "Ctrl+Left", "\x1bOd", KeyCode::Left},
    {"rxvt", "Shift+Delete", "\x1b[3$", KeyCode::Delete},
    {"rxvt", "Ctrl+F1", "\x1b[11^", KeyCode::F1},
    {"rxvt", "Ctrl+Shift+Insert", "\x1b[2@", KeyCode::Insert},
    {"Linux console", "F1", "\x1b[[A", KeyCode::F1},
    {"Linux console", "Delete", "\x1b[3~", KeyCode::Delete},
    // What a terminal says back without being a key
    {"any", "cursor report", "\x1b[12;40R", KeyCode::Other},
    {"any", "device attributes", "\x1b[?1;2c", KeyCode::Other},
    {"any", "mode report", "\x1b[?2004;2$y", KeyCode::Other},
    {"any", "a number too long", "\x1b[99999999999999999999~", KeyCode::Other},
    {"any", "too many parameters", "\x1b[1;2;3;4;5;6;7D", KeyCode::Other},
};

TEST(KeyDecoder, EachTerminalsKeysWholeOrSplitAcrossReads) {
  for (const Case& c : kKeys) {
    SCOPED_TRACE(std::string(c.terminal) + " " + c.key);
    // In one read, then followed by a typed key: the sequence is one key and eats nothing more.
    {
      Typing r;
      // The final byte completes the key at once, with no tick: the wait is for unfinished input.
      EXPECT_EQ(r.Feed(c.bytes, 1000), KeyDecoder::Answer::Key);
      EXPECT_FALSE(r.d.Holding());
      r.Feed("x", 1000);
      // The x proves the sequence's end was found: a decoder that stopped early would yield extra
      // characters, and one that read on would swallow it.
      EXPECT_EQ(r.keys, (std::vector<CallerKey>{K(c.code), Ch('x')}));
    }
    // Cut at every place, the halves in reads apart (each within the wait of the one before).
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      Typing r;
      EXPECT_EQ(r.Feed(c.bytes.substr(0, cut), 1000), KeyDecoder::Answer::NeedMore);
      // One millisecond before the deadline nothing may be given up; the rest then arrives at that
      // same moment and must still join the first piece.
      EXPECT_EQ(r.Tick(1000 + KeyDecoder::kEscWaitMs - 1), KeyDecoder::Answer::NeedMore);
      EXPECT_TRUE(r.keys.empty());
      r.Feed(c.bytes.substr(cut), 1000 + KeyDecoder::kEscWaitMs - 1);
      EXPECT_EQ(r.keys, std::vector<CallerKey>{K(c.code)}) << "cut at " << cut;
    }
  }
}

TEST(KeyDecoder, PlainBytesAreKeysAsTheyCome) {
  Typing r;
  // The explicit length of 8 keeps the zero byte and the two bytes after it.
  const std::string typed("1q\r\b\x7f\0\x9b\xff", 8);  // 0x9B is CP437's cent sign, not a CSI
  r.Feed(typed, 0);
  std::vector<CallerKey> want;
  // Each byte maps to exactly one character key, in order, control codes included; Enter and
  // backspace get no key code of their own here.
  for (char c : typed) want.push_back(Ch(c));
  EXPECT_EQ(r.keys, want);
  EXPECT_FALSE(r.d.Holding());
}

TEST(KeyDecoder, LoneEscapeAfterTheWait) {
  // One burst of bytes followed by one look at the clock. Empty bytes make a step that only lets
  // time pass.
  struct Step {
    std::string_view bytes;  // fed at `ms`, then a tick at `tickMs`
    int64_t ms, tickMs;
  };
  // The keys are compared after the last step, so a case shows order and count but not at which
  // step a key came out.
  struct EscCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<CallerKey> keys;
  };
  // Times are written relative to the wait, so the cases hold if its length is changed.
  const int64_t w = KeyDecoder::kEscWaitMs;
  // In the last-byte case ESC comes at 0, [ at w-1 and D at 2w-2. Each gap is w-1, so the sequence
  // survives although it took longer than w in all. A lone ESC that times out is the ESC key,
  // while a cut-off ESC [ becomes Other: its bytes are not handed out as text. In the clock case
  // the tick at 5 lies before the byte's 86399990; waiting for the old deadline would hold the key
  // for almost that long.
  const EscCase kCases[] = {
      {"ESC alone waits, then is ESC", {{"\x1b", 0, w - 1}, {"", 0, w}}, {Ch('\x1b')}},
      {"ESC then a letter: both", {{"\x1bq", 0, 0}}, {Ch('\x1b'), Ch('q')}},
      {"ESC ESC: the first at once, the second after the wait",
       {{"\x1b\x1b", 0, 10}, {"", 0, 10 + w}},
       {Ch('\x1b'), Ch('\x1b')}},
      {"ESC ESC [ A (Alt+Up)", {{"\x1b\x1b[A", 0, 0}}, {Ch('\x1b'), K(KeyCode::Up)}},
      {"ESC [ cut off by the wait: dropped",
       {{"\x1b[", 0, w}, {"A", w, w}},
       {K(KeyCode::Other), Ch('A')}},
      {"ESC [ 1 then Enter: dropped, Enter kept",
       {{"\x1b[1\r", 0, 0}},
       {K(KeyCode::Other), Ch('\r')}},
      {"ESC [ then ESC [ D", {{"\x1b[\x1b[D", 0, 0}}, {K(KeyCode::Other), K(KeyCode::Left)}},
      {"the wait runs from the last byte",
       {{"\x1b", 0, w - 1}, {"[", w - 1, 2 * w - 2}, {"D", 2 * w - 2, 2 * w}},
       {K(KeyCode::Left)}},
      {"a clock that went back ends the wait", {{"\x1b", 86399990, 5}}, {Ch('\x1b')}},
  };
  for (const EscCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Typing r;
    for (const Step& s : c.steps) {
      r.Feed(s.bytes, s.ms);
      r.Tick(s.tickMs);
    }
    EXPECT_EQ(r.keys, c.keys);
    // Nothing may be left pending, or the next byte typed would be read as part of an old
    // sequence.
    EXPECT_FALSE(r.d.Holding());
  }
}

TEST(KeyDecoder, DeadlineFollowsTheLastByte) {
  // Used bare and not through Typing, which would drain the key before Take could be checked.
  KeyDecoder d;
  EXPECT_EQ(d.Feed(27, 500), KeyDecoder::Answer::NeedMore);
  EXPECT_EQ(d.Deadline(), 500 + KeyDecoder::kEscWaitMs);
  EXPECT_EQ(d.Feed('[', 600), KeyDecoder::Answer::NeedMore);
  // The second byte moves the deadline from 500 + wait to 600 + wait; a caller that sleeps until
  // the deadline has to ask again after each byte.
  EXPECT_EQ(d.Deadline(), 600 + KeyDecoder::kEscWaitMs);
  // The deadline itself already counts as expired, so a sleeper that wakes exactly on time gets
  // its key and need not poll again.
  EXPECT_EQ(d.Tick(600 + KeyDecoder::kEscWaitMs), KeyDecoder::Answer::Key);
  EXPECT_EQ(d.Take(), K(KeyCode::Other));
  // With the key taken and nothing held, no deadline is in force, however late the tick.
  EXPECT_EQ(d.Tick(10000), KeyDecoder::Answer::Idle);
}

}  // namespace
