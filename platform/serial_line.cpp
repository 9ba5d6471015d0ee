#include "platform/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

struct Speed {
  long bps;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

speed_t SerialLine::SpeedCode(long bitsPerSecond) {
  for (const Speed& s : kSpeeds)
    if (s.bps == bitsPerSecond) return s.code;
  return 0;
}

SerialLine::SerialLine(std::string device, bool utf8, bool carrierDetect)
    : StdioLine(-1, -1, utf8),
      device_(std::move(device)),
      own_(true),
      carrierDetect_(carrierDetect) {
  softwareFlow_ = true;
}

SerialLine::SerialLine(int fd, bool utf8, bool carrierDetect)
    : StdioLine(-1, -1, utf8), fd_(fd), own_(false), carrierDetect_(carrierDetect) {
  softwareFlow_ = true;
  // The sysop's shell must not inherit the caller's line.
  if (fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

SerialLine::~SerialLine() {
  SerialClose();  // the base cannot reach our Restore from its destructor
  if (own_ && fd_ >= 0) close(fd_);
}

bool SerialLine::Prepare() {
  if (own_ && fd_ < 0) {
    if (device_.empty()) return false;
    // Non-blocking: the open must not wait for carrier, and sends must stay able to give up.
    fd_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
  }
  if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0) return false;
  savedFlags_ = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);

  termios t = saved_;
  cfmakeraw(&t);  // 8 bits, no parity, no echo
  t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;  // carrier is watched through DCD, not hang-ups
  if (handshake_ & 2) t.c_cflag |= CRTSCTS;
  // Without a speed of its own the line keeps the one the BBS set.
  if (speed_t code = SpeedCode(speed_)) {
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &t);

  modemLines_ = ioctl(fd_, TIOCMGET, &savedModem_) == 0;
  ModemBits(TIOCM_DTR | TIOCM_RTS, true);
  inFd_ = outFd_ = fd_;
  prepared_ = true;
  return true;
}

void SerialLine::Restore() {
  if (!prepared_) return;
  // TCSANOW: a line held by flow control must not keep the ending waiting.
  tcsetattr(fd_, TCSANOW, &saved_);
  if (modemLines_) {
    int bits = 0;
    ioctl(fd_, TIOCMGET, &bits);
    bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | (savedModem_ & (TIOCM_DTR | TIOCM_RTS));
    ioctl(fd_, TIOCMSET, &bits);
  }
  // Our own device stays non-blocking, so the sends after the close cannot hang the ending.
  if (!own_) fcntl(fd_, F_SETFL, savedFlags_);
  prepared_ = false;
}

bool SerialLine::ModemStatus(int& bits) { return modemLines_ && ioctl(fd_, TIOCMGET, &bits) == 0; }

bool SerialLine::CarrierPresent() {
  if (broken_) return false;
  int bits = 0;
  if (carrierDetect_ && ModemStatus(bits)) return (bits & TIOCM_CD) != 0;
  return true;
}

long SerialLine::LineSpeed() const {
  termios t{};
  if (!prepared_ || tcgetattr(fd_, &t) != 0) return 0;
  const speed_t code = cfgetospeed(&t);
  for (const Speed& s : kSpeeds)
    if (s.code == code) return s.bps;
  return 0;
}

void SerialLine::ModemBits(int bits, bool on) {
  if (modemLines_) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void SerialLine::Throttle(bool stop) {
  if (handshake_ & 2) ModemBits(TIOCM_RTS, !stop);  // RTS is the pause only under RTS/CTS
}

void SerialLine::Hangup() { ModemBits(TIOCM_DTR, false); }

}  // namespace platform
