// The serial adapter on a pseudo-terminal pair: the slave is the door's device, the master the
// caller's modem. Closing the master is the caller hanging up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/serial_line.h"

namespace platform {
namespace {

class SerialOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  bool Open(Line& line, long speed = 0, int handshake = 3) {
    int irq = 0;
    return line.SerialOpen(1, irq, 8, 0, speed, handshake, false);
  }
  void Type(std::string_view s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size());
  }
  std::string Sent() {
    std::string out;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 30) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Reads keys until want bytes came or a second passed without one.
  std::string Keys(Line& line, size_t want) {
    std::string got;
    for (int idle = 0; idle < 200 && got.size() < want;) {
      if (line.SerialCharsWaiting()) {
        got += static_cast<char>(line.SerialReadChar());
        idle = 0;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++idle;
      }
    }
    return got;
  }
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  int master_ = -1, slave_ = -1;
  char name_[128]{};
  termios before_{};
};

TEST_F(SerialOnPty, RawEightBitsBothWaysAndSettingsRestoredOnClose) {
  SerialLine line(name_, false);
  ASSERT_TRUE(Open(line));
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before_));  // the speed the BBS left

  // Control bytes, CR and bytes above 127 arrive unchanged, no echo, no line editing.
  Type(std::string("a\r\n\x03\x7f\xb0\0", 7));
  EXPECT_EQ(Keys(line, 7), std::string("a\r\n\x03\x7f\xb0\0", 7));
  line.SendBlock("\xdb\n\r");
  EXPECT_EQ(Sent(), "\xdb\n\r");

  line.SerialClose();
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_lflag, before_.c_lflag);
  EXPECT_EQ(t.c_cflag, before_.c_cflag);
  EXPECT_EQ(t.c_iflag, before_.c_iflag);
}

TEST_F(SerialOnPty, SpeedIsSetOnlyWhenAskedAndReadBack) {
  struct Case {
    long asked;
    speed_t expected;  // 0: the speed the BBS left
    long reported;
  };
  // A pty keeps the speed it is set to, as a serial port does.
  termios left = before_;
  cfsetispeed(&left, B2400);
  cfsetospeed(&left, B2400);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &left), 0);
  const Case kCases[] = {
      {0, B2400, 2400}, {9600, B9600, 9600}, {115200, B115200, 115200}, {12345, B2400, 2400}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.asked);
    SerialLine line(name_, false);
    EXPECT_EQ(line.LineSpeed(), 0);  // not open: unknown
    ASSERT_TRUE(Open(line, c.asked));
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.expected);
    EXPECT_EQ(cfgetispeed(&t), c.expected);
    EXPECT_EQ(line.LineSpeed(), c.reported);
    line.SerialClose();
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B2400);  // put back for the BBS
  }
}

TEST_F(SerialOnPty, FlowControlChoices) {
  struct Case {
    const char* name;
    int handshake;
    bool rtscts;
    bool xonXoff;  // the caller's XOFF holds the send, and is no key
  };
  const Case kCases[] = {
      {"rtscts", 3, true, true}, {"xonxoff", 1, false, true}, {"none", 0, false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SerialLine line(name_, false);
    ASSERT_TRUE(Open(line, 0, c.handshake));
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
    Type("\x13");
    if (c.xonXoff) {
      std::thread modem([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Sent(), "");
        Type("\x11");
      });
      EXPECT_EQ(line.SerialSendChar('s'), 1);
      modem.join();
      EXPECT_EQ(Sent(), "s");
      EXPECT_EQ(line.SerialCharsWaiting(), 0);
    } else {
      EXPECT_EQ(Keys(line, 1), "\x13");  // plain data
      EXPECT_EQ(line.SerialSendChar('s'), 1);
      EXPECT_EQ(Sent(), "s");
    }
  }
}

// A line whose modem status says the carrier is down, as a three-wire cable reads.
class NoDcdLine : public SerialLine {
 public:
  using SerialLine::SerialLine;

 protected:
  bool ModemStatus(int& bits) override {
    bits = TIOCM_DSR | TIOCM_CTS;
    return true;
  }
};

TEST_F(SerialOnPty, CarrierIgnoreKeepsALineWithoutDcd) {
  {
    NoDcdLine line(name_, false);
    ASSERT_TRUE(Open(line));
    EXPECT_EQ(line.SerialCarrierLost(), 1);
  }
  {
    NoDcdLine line(name_, false, /*carrierDetect=*/false);
    ASSERT_TRUE(Open(line));
    EXPECT_EQ(line.SerialCarrierLost(), 0);
    Type("k");
    EXPECT_EQ(Keys(line, 1), "k");
    HangUp();  // a line that really breaks is still a hang-up
    line.SerialCharsWaiting();
    EXPECT_EQ(line.SerialCarrierLost(), 1);
  }
}

TEST_F(SerialOnPty, CallersXoffHoldsSendingUntilXon) {
  SerialLine line(name_, false);
  ASSERT_TRUE(Open(line));
  Type("\x13");
  std::thread modem([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Sent(), "");
    Type("k\x11");
  });
  EXPECT_EQ(line.SerialSendChar('s'), 1);
  modem.join();
  EXPECT_EQ(Sent(), "s");
  EXPECT_EQ(Keys(line, 1), "k");  // the XON itself is not a key
}

TEST_F(SerialOnPty, ReceiveBufferAsksForAPauseAndKeepsEveryByte) {
  SerialLine line(name_, false);
  ASSERT_TRUE(Open(line));
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += static_cast<char>('a' + i % 26);
  Type(flood);
  for (int i = 0; i < 100 && line.Buffered() < flood.size(); ++i) {
    line.SerialCharsWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Sent(), "\x13");
  EXPECT_EQ(Keys(line, flood.size()), flood);
  EXPECT_EQ(Sent(), "\x11");
}

TEST_F(SerialOnPty, HangUpIsALostCarrierAndABlockedSendGivesUp) {
  SerialLine line(name_, false);
  ASSERT_TRUE(Open(line));
  EXPECT_EQ(line.SerialCarrierLost(), 0);
  Type("\x13");  // the send will be held
  std::thread modem([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HangUp();
  });
  line.SerialSetCarrierWatch(1);
  EXPECT_EQ(line.SerialSendChar('x'), 0);
  modem.join();
  EXPECT_EQ(line.SerialCarrierLost(), 1);
}

TEST_F(SerialOnPty, InheritedDescriptorStaysOpenForTheBbs) {
  int fd = dup(slave_);
  {
    SerialLine line(fd, false);
    ASSERT_TRUE(Open(line));
    Type("q");
    EXPECT_EQ(Keys(line, 1), "q");
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // flags put back as they were
  close(fd);
}

TEST(SerialLine, DeviceThatCannotBeOpenedFailsTheOpen) {
  for (const char* device : {"", "/nonexistent/ttyS9", "/dev/null"}) {
    SCOPED_TRACE(device);
    SerialLine line(device, false);
    int irq = 0;
    EXPECT_FALSE(line.SerialOpen(1, irq, 8, 0, 0, 3, false));
    EXPECT_EQ(line.SerialSendChar('a'), 1);  // as before any open: nothing sent, no fault
    EXPECT_EQ(line.SerialCarrierLost(), 0);
  }
}

}  // namespace
}  // namespace platform
