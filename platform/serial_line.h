// The caller on a serial device (a modem line, or any terminal device that acts like one).
#pragma once

#include <termios.h>

#include <string>

#include "platform/stdio_line.h"

namespace platform {

class SerialLine : public StdioLine {
 public:
  // A device opened by SerialOpen; an empty name makes SerialOpen fail.
  SerialLine(std::string device, bool utf8);
  // A descriptor inherited from the BBS, left open at the end.
  SerialLine(int fd, bool utf8);
  ~SerialLine() override;

 protected:
  bool Prepare() override;
  void Restore() override;
  bool CarrierPresent() override;
  void Throttle(bool stop) override;
  void Hangup() override;

 private:
  void ModemBits(int bits, bool on);

  std::string device_;
  int fd_ = -1;
  bool own_;
  bool prepared_ = false;
  bool modemLines_ = false;  // the device reports DCD and takes DTR/RTS (a pty does not)
  int savedModem_ = 0;
  int savedFlags_ = 0;
  termios saved_{};
};

}  // namespace platform
