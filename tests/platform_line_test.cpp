// The descriptor lines on real pipes: what reaches the wire, what the door reads back,
// carrier loss, flow control and the UTF-8 charset layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux_basics.h"
#include "platform/socket_line.h"
#include "platform/stdio_line.h"
#include "platform/utf8_line.h"

namespace platform {
namespace {

// A pipe each way: the test plays the caller on the far ends.
struct Pipes {
  int toDoor[2]{-1, -1};
  int fromDoor[2]{-1, -1};
  Pipes() {
    EXPECT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
  }
  ~Pipes() {
    for (int fd : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]})
      if (fd >= 0) close(fd);
  }
  void Type(std::string_view s) {
    ASSERT_EQ(write(toDoor[1], s.data(), s.size()), (ssize_t)s.size());
  }
  // Everything the door has written so far.
  std::string Sent() {
    std::string out;
    char buf[8192];
    pollfd p{fromDoor[0], POLLIN, 0};
    while (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(fromDoor[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void CloseCaller(int& fd) {
    close(fd);
    fd = -1;
  }
};

bool Open(Line& line, int handshake = 3) {
  int irq = 0;
  return line.SerialOpen(1, irq, 8, 0, 0, handshake, false);
}

std::string ReadAll(Line& line) {
  std::string got;
  while (line.SerialCharsWaiting()) got += static_cast<char>(line.SerialReadChar());
  return got;
}

TEST(StdioLine, SendsNothingBeforeOpenAndEverythingAfter) {
  Pipes p;
  StdioLine line(p.toDoor[0], p.fromDoor[1]);
  EXPECT_EQ(line.SerialSendChar('x'), 1);
  line.SendBlock("early");
  EXPECT_EQ(p.Sent(), "");
  ASSERT_TRUE(Open(line));
  std::string big(100000, '\xdb');  // more than a pipe holds: partial writes must be retried
  std::thread reader([&] { EXPECT_EQ(p.Sent().size(), big.size() + 3); });
  line.SendBlock(big);
  line.SerialSendString("abc");
  reader.join();
  // After the close the colour reset of the ending still goes out.
  line.SerialClose();
  line.SendBlock("\x1b[0m");
  EXPECT_EQ(p.Sent(), "\x1b[0m");
}

TEST(StdioLine, TerminalOnStandardInputIsRawForTheSessionOnly) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  for (bool closeFirst : {true, false}) {
    SCOPED_TRACE(closeFirst ? "SerialClose" : "destructor");
    {
      StdioLine line(slave, slave);
      ASSERT_TRUE(Open(line));
      termios t{};
      tcgetattr(slave, &t);
      EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
      EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
      const std::string typed("q\r\x03", 3);  // no line editing, no interrupt, CR stays CR
      ASSERT_EQ(write(master, typed.data(), typed.size()), 3);
      std::string got;
      for (int i = 0; i < 100 && got.size() < 3; ++i) {
        got += ReadAll(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_EQ(got, typed);
      if (closeFirst) line.SerialClose();
    }
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
  close(master);
  close(slave);
}

TEST(StdioLine, OutputToAFileContinuesWhereItWas) {
  Pipes p;
  char name[] = "/tmp/talvo-line-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "log:", 4), 4);
  {
    StdioLine line(p.toDoor[0], fd);
    ASSERT_TRUE(Open(line));
    line.SendBlock("caller");
  }
  ASSERT_EQ(write(fd, "!", 1), 1);  // the shared offset moved on too
  char buf[32] = {};
  ASSERT_EQ(pread(fd, buf, sizeof buf, 0), 11);
  EXPECT_STREQ(buf, "log:caller!");
  close(fd);
  unlink(name);
}

TEST(StdioLine, ReadsTypedBytesInOrderXonXoffIncluded) {
  Pipes p;
  StdioLine line(p.toDoor[0], p.fromDoor[1]);
  ASSERT_TRUE(Open(line));
  EXPECT_EQ(line.SerialCharsWaiting(), 0);
  // The pipe has its own flow control: a stray XOFF from the caller must not freeze the door.
  p.Type(std::string("a\0b\r\xff\x13", 6));
  EXPECT_EQ(ReadAll(line), std::string("a\0b\r\xff\x13", 6));
  EXPECT_EQ(line.SerialReadChar(), 0);  // nothing waiting
  line.SendBlock("free");
  EXPECT_EQ(p.Sent(), "free");
}

// A carrier check reads what the descriptor has into the line's buffer: the descriptor then
// wakes no wait, and the line says it holds input until the last byte is taken.
TEST(StdioLine, SaysWhenItHoldsInputTheDescriptorNoLongerShows) {
  Pipes p;
  StdioLine line(p.toDoor[0], p.fromDoor[1]);
  ASSERT_TRUE(Open(line));
  EXPECT_FALSE(line.HoldsInput());
  p.Type("ab");
  EXPECT_FALSE(line.HoldsInput());  // still on the descriptor
  EXPECT_EQ(line.SerialCarrierLost(), 0);
  EXPECT_TRUE(line.HoldsInput());
  pollfd fd{line.WaitOn().fd, POLLIN, 0};
  EXPECT_EQ(poll(&fd, 1, 0), 0);
  EXPECT_EQ(line.SerialReadChar(), 'a');
  EXPECT_TRUE(line.HoldsInput());
  EXPECT_EQ(line.SerialReadChar(), 'b');
  EXPECT_FALSE(line.HoldsInput());
}

TEST(StdioLine, StopsReadingAtThresholdUntilBelowItAndLosesNothing) {
  Pipes p;
  StdioLine line(p.toDoor[0], p.fromDoor[1]);
  ASSERT_TRUE(Open(line));
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += static_cast<char>('a' + i % 26);
  p.Type(flood);
  line.SerialCharsWaiting();
  EXPECT_EQ(line.Buffered(), StdioLine::kXoffAt);
  std::string got;
  while (line.Buffered() >= StdioLine::kXonBelow) got += static_cast<char>(line.SerialReadChar());
  line.SerialCharsWaiting();
  EXPECT_EQ(line.Buffered(), StdioLine::kXonBelow - 1 + (flood.size() - StdioLine::kXoffAt));
  got += ReadAll(line);
  EXPECT_EQ(got, flood);
  EXPECT_EQ(p.Sent(), "");  // no XON/XOFF bytes go to a pipe
}

TEST(StdioLine, EndOfInputIsALostCarrier) {
  Pipes p;
  StdioLine line(p.toDoor[0], p.fromDoor[1]);
  EXPECT_EQ(line.SerialCarrierLost(), 0);  // not open yet
  ASSERT_TRUE(Open(line));
  p.Type("z");
  p.CloseCaller(p.toDoor[1]);
  EXPECT_EQ(line.SerialCharsWaiting(), 1);  // bytes before the end are still read
  EXPECT_EQ(line.SerialReadChar(), 'z');
  EXPECT_EQ(line.SerialCarrierLost(), 1);
}

TEST(StdioLine, BrokenPipeIsALostCarrierAndSendsGiveUp) {
  Pipes p;
  StdioLine line(p.toDoor[0], p.fromDoor[1]);
  ASSERT_TRUE(Open(line));
  p.CloseCaller(p.fromDoor[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(line.SerialSendChar('a'), 0);
  EXPECT_EQ(line.SerialCarrierLost(), 1);
  line.SendBlock("more");  // must not hang or crash
}

TEST(StdioLine, CallerWhoLeftAndStoppedReadingDoesNotHoldTheDoor) {
  Pipes p;
  StdioLine line(p.toDoor[0], p.fromDoor[1]);
  ASSERT_TRUE(Open(line));
  p.CloseCaller(p.toDoor[1]);
  line.SendBlock(std::string(1 << 20, 'x'));  // far more than the pipe holds; nobody reads
  EXPECT_EQ(line.SerialCarrierLost(), 1);
  EXPECT_EQ(line.SerialSendChar('y'), 0);
  // The descriptor the BBS handed us keeps its own (blocking) flags.
  EXPECT_EQ(fcntl(p.fromDoor[1], F_GETFL) & O_NONBLOCK, 0);
}

TEST(StdioLine, HangupSignalEndsAHeldSend) {
  // In a child: the signal flag is process-wide.
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);  // a send that never gives up ends the child instead of hanging the run
    InstallHangupHandlers();
    Pipes p;
    StdioLine line(p.toDoor[0], p.fromDoor[1]);
    if (!Open(line)) _exit(2);
    std::thread bbs([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(getpid(), SIGTERM);
    });
    line.SendBlock(std::string(1 << 20, 'x'));  // fills the pipe: nobody reads, input still open
    int sent = line.SerialSendChar('x');
    bbs.join();
    _exit(sent == 0 && HangupSignalled() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(StdioLine, Utf8CharsetOnBothDirections) {
  Pipes p;
  StdioLine line(p.toDoor[0], p.fromDoor[1], /*utf8=*/true);
  ASSERT_TRUE(Open(line));
  line.SendBlock(
      "\x1b[1;33m\xb0\xdb\xc9"
      "A\xff");
  EXPECT_EQ(p.Sent(), "\x1b[1;33m\u2591\u2588\u2554A\u00a0");
  p.Type("\u2591x\u00e9\u20ac!");  // the euro sign has no CP437 form
  EXPECT_EQ(ReadAll(line), "\xb0x\x82!");
}

TEST(Utf8Charset, EncodesEveryHighByteAndDecodesItBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string wire;
  EncodeCp437AsUtf8(all, wire);
  EXPECT_EQ(wire.substr(0, 128), all.substr(0, 128));  // control bytes and ASCII untouched
  Utf8Decoder d;
  std::string back;
  for (char c : wire) d.Feed(static_cast<uint8_t>(c), back);
  EXPECT_EQ(back, all);
}

TEST(Utf8Charset, DropsWhatHasNoCp437Form) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"character outside the table", "a\u4e2db", "ab"},
      {"four-byte character", "a\U0001F600b", "ab"},
      {"lone continuation byte",
       "a\x80"
       "b",
       "ab"},
      {"sequence cut by ASCII",
       "a\xe2\x96"
       "b",
       "ab"},
      {"overlong slash",
       "\xc0\xaf"
       "c",
       "c"},
      {"invalid lead byte",
       "\xff\xfe"
       "d",
       "d"},
      {"split box character still decodes", "\xe2\x95\x94", "\xc9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Utf8Decoder d;
    std::string got;
    for (char ch : c.in) d.Feed(static_cast<uint8_t>(ch), got);
    EXPECT_EQ(got, c.out);
  }
}

// A connected socket pair: the test is the caller's telnet client on the far end.
struct Sockets {
  int door = -1, client = -1;
  Sockets() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door = sv[0];
    client = sv[1];
  }
  ~Sockets() {
    if (door >= 0) close(door);
    if (client >= 0) close(client);
  }
  void Type(std::string_view s) {
    ASSERT_EQ(send(client, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size());
  }
  std::string Received() {
    std::string out;
    char buf[4096];
    pollfd p{client, POLLIN, 0};
    while (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

constexpr char kIac = '\xff', kWill = '\xfb', kWont = '\xfc', kDo = '\xfd', kDont = '\xfe';
std::string Cmd(char verb, int option) { return {kIac, verb, static_cast<char>(option)}; }

TEST(SocketLine, NegotiatesCharacterModeAndKeepsTelnetOutOfTheKeys) {
  // What a telnet client typically says, mixed with typed keys.
  const std::string client = Cmd(kDo, 1) + Cmd(kDo, 3) + Cmd(kWill, 31) +
                             std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9) + Cmd(kDo, 24) +
                             Cmd(kWill, 3) + "a" + std::string("\xff\xff", 2) +
                             std::string("\r\0", 2) + "\r\n" +
                             "\xff\xf1"
                             "b" +
                             Cmd(kDo, 24) + Cmd(kWill, 31) + "\r";
  for (bool bytewise : {false, true}) {
    SCOPED_TRACE(bytewise ? "byte by byte" : "one write");
    Sockets s;
    SocketLine line(s.door, /*telnet=*/true, /*utf8=*/false);
    ASSERT_TRUE(Open(line));
    EXPECT_EQ(s.Received(), Cmd(kWill, 1) + Cmd(kWill, 3) + Cmd(kDo, 31) + Cmd(kDo, 24));
    std::string keys;
    if (bytewise) {
      for (char c : client) {
        s.Type(std::string_view(&c, 1));
        keys += ReadAll(line);
      }
    } else {
      s.Type(client);
      keys = ReadAll(line);
    }
    EXPECT_EQ(keys, "a\xff\r\rb\r");
    // The window size was asked for, so its WILL gets no answer; sending our terminal type is
    // refused once; SGA from the client accepted.
    EXPECT_EQ(s.Received(), Cmd(kWont, 24) + Cmd(kDo, 3));
    EXPECT_EQ(line.Terminal().cols, 80);
    EXPECT_EQ(line.Terminal().rows, 25);
    line.SendBlock("x\xffy");
    EXPECT_EQ(s.Received(), "x\xff\xffy");
  }
}

// The client's terminal type and window as it tells them, its "are you there?", and
// subnegotiations no client should send, none of which reach the keys.
TEST(SocketLine, TerminalTypeWindowAndAreYouThere) {
  const std::string sb = std::string{kIac, '\xfa'}, se = std::string{kIac, '\xf0'};
  const std::string askType = sb + std::string("\x18\x01", 2) + se;
  struct Case {
    const char* name;
    std::string client;
    std::string replies;
    int cols, rows;
    std::string type;
    std::string keys;
  };
  const Case kCases[] = {
      {"type asked once the client will send it", Cmd(kWill, 24) + Cmd(kWill, 24) + "a", askType, 0,
       0, "", "a"},
      {"type told", Cmd(kWill, 24) + sb + std::string("\x18\x00", 2) + "XTERM-256COLOR" + se + "b",
       askType, 0, 0, "XTERM-256COLOR", "b"},
      {"type with controls and blanks kept printable",
       Cmd(kWill, 24) + sb + std::string("\x18\x00", 2) + "AN\x1b[2JSI UTF-8" + se, askType, 0, 0,
       "AN[2JSIUTF-8", ""},
      {"a type never asked for is not taken", sb + std::string("\x18\x00", 2) + "VT100" + se + "c",
       "", 0, 0, "", "c"},
      {"a window of 255 columns, the 255 doubled",
       Cmd(kWill, 31) + sb + std::string("\x1f\x00\xff\xff\x00\x18", 6) + se, "", 255, 24, "", ""},
      {"a window refused, then told: not taken",
       Cmd(kWont, 31) + sb + std::string("\x1f\x00\x50\x00\x18", 5) + se, "", 0, 0, "", ""},
      {"a subnegotiation of 10000 bytes is dropped whole",
       Cmd(kWill, 31) + sb + "\x1f" + std::string(10000, 'x') + se + "d", "", 0, 0, "", "d"},
      {"a subnegotiation never ended holds the rest", sb + "\x1f" + std::string(100, '\0') + "e",
       "", 0, 0, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Sockets s;
    SocketLine line(s.door, true, false);
    ASSERT_TRUE(Open(line));
    s.Received();
    s.Type(c.client);
    EXPECT_EQ(ReadAll(line), c.keys);
    EXPECT_EQ(s.Received(), c.replies);
    EXPECT_EQ(line.Terminal().cols, c.cols);
    EXPECT_EQ(line.Terminal().rows, c.rows);
    EXPECT_EQ(line.Terminal().type, c.type);
    EXPECT_EQ(line.TakeAreYouThere(), 0);
  }
  Sockets s;
  SocketLine line(s.door, true, false);
  ASSERT_TRUE(Open(line));
  s.Type(std::string{kIac, '\xf6'} + "x" + std::string{kIac, '\xf6'});
  EXPECT_EQ(ReadAll(line), "x");
  EXPECT_EQ(line.TakeAreYouThere(), 2);
  EXPECT_EQ(line.TakeAreYouThere(), 0);
}

TEST(SocketLine, TelnetOffPassesEveryByte) {
  Sockets s;
  SocketLine line(s.door, /*telnet=*/false, false);
  ASSERT_TRUE(Open(line));
  EXPECT_EQ(s.Received(), "");
  s.Type(std::string("\xff\xfd\x01\r\0", 5));
  EXPECT_EQ(ReadAll(line), std::string("\xff\xfd\x01\r\0", 5));
  line.SendBlock("\xff");
  EXPECT_EQ(s.Received(), "\xff");
}

TEST(SocketLine, PeerClosingIsALostCarrier) {
  Sockets s;
  SocketLine line(s.door, true, false);
  ASSERT_TRUE(Open(line));
  EXPECT_EQ(line.SerialCarrierLost(), 0);
  close(s.client);
  s.client = -1;
  EXPECT_EQ(line.SerialCarrierLost(), 1);
  EXPECT_EQ(line.SerialSendChar('a'), 0);
}

TEST(SocketLine, DroppingDtrShutsTheConnectionDown) {
  Sockets s;
  SocketLine line(s.door, true, false);
  ASSERT_TRUE(Open(line));
  s.Received();
  line.SerialSetDtr(0);
  char b;
  EXPECT_EQ(read(s.client, &b, 1), 0);  // the client sees the end of the connection
  EXPECT_EQ(line.SerialCarrierLost(), 1);
}

TEST(SocketLine, Utf8AndTelnetTogether) {
  Sockets s;
  SocketLine line(s.door, true, /*utf8=*/true);
  ASSERT_TRUE(Open(line));
  s.Received();
  line.SendBlock("\xff\xdb");  // no 255 survives the charset, so nothing is doubled
  EXPECT_EQ(s.Received(), "\u00a0\u2588");
  s.Type("\xe2\x96\x91" + Cmd(kDo, 24) + "\xc3\xa9");
  EXPECT_EQ(ReadAll(line), "\xb0\x82");
}

// A caller whose terminal stops taking output while his input stays open (a full receive
// window, a pipe nobody reads): a send waits no longer than the caller's time or the stall
// limit, then counts as a lost carrier.
TEST(StdioLine, ASendNobodyTakesEndsAtTheSessionsLimits) {
  constexpr int64_t kNone = Line::kNoLimit;
  struct Case {
    const char* name;
    bool socket;
    int64_t budgetMs, stallMs;
  };
  const Case kCases[] = {
      {"a pipe, the caller's time runs out", false, 300, kNone},
      {"a pipe, no progress for the stall limit", false, kNone, 300},
      {"a socket pair, the caller's time runs out", true, 300, kNone},
      {"a socket pair, no progress for the stall limit", true, 60'000, 300},
  };
  signal(SIGPIPE, SIG_IGN);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pipes p;
    Sockets s;
    std::unique_ptr<StdioLine> line;
    if (c.socket)
      line = std::make_unique<SocketLine>(s.door, /*telnet=*/false, /*utf8=*/false);
    else
      line = std::make_unique<StdioLine>(p.toDoor[0], p.fromDoor[1]);
    ASSERT_TRUE(Open(*line));
    line->SetSendLimits(c.budgetMs, c.stallMs);
    const int64_t start = MonotonicNowMs();
    line->SendBlock(std::string(1 << 22, 'x'));  // far more than either holds; nobody reads
    const int64_t took = MonotonicNowMs() - start;
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 10'000);
    EXPECT_EQ(line->SerialCarrierLost(), 1);
    EXPECT_EQ(line->SerialSendChar('y'), 0);  // and the next send does not wait again
  }
}

}  // namespace
}  // namespace platform
