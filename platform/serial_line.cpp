#include "platform/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

SerialLine::SerialLine(std::string device, bool utf8)
    : StdioLine(-1, -1, utf8), device_(std::move(device)), own_(true) {
  softwareFlow_ = true;
}

SerialLine::SerialLine(int fd, bool utf8) : StdioLine(-1, -1, utf8), fd_(fd), own_(false) {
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
  cfmakeraw(&t);  // 8 bits, no parity, no echo; the speed stays what the BBS set
  t.c_cflag &= ~(CSTOPB | PARENB);
  t.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;  // carrier is watched through DCD, not hang-ups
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

bool SerialLine::CarrierPresent() {
  if (broken_) return false;
  int bits = 0;
  if (modemLines_ && ioctl(fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
  return true;
}

void SerialLine::ModemBits(int bits, bool on) {
  if (modemLines_) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void SerialLine::Throttle(bool stop) { ModemBits(TIOCM_RTS, !stop); }

void SerialLine::Hangup() { ModemBits(TIOCM_DTR, false); }

}  // namespace platform
