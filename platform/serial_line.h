// The caller on a serial device (a modem line, or any terminal device that acts like one).
#pragma once

#include <termios.h>

#include <string>

#include "platform/stdio_line.h"

namespace platform {

class SerialLine : public StdioLine {
 public:
  // A device opened by SerialOpen; an empty name makes SerialOpen fail. carrierDetect false:
  // the line has no DCD (a three-wire cable), so only a broken line counts as a hang-up.
  SerialLine(std::string device, bool utf8, bool carrierDetect = true);
  // A descriptor inherited from the BBS, left open at the end.
  SerialLine(int fd, bool utf8, bool carrierDetect = true);
  ~SerialLine() override;

  // SerialOpen sets the speed it is given (0 leaves the line's own) and RTS/CTS for handshake
  // bit 2; XON/XOFF (bit 1) is handled in software.
  long LineSpeed() const override;

  // Speeds the device can be set to; 0 when the value is none of them.
  static speed_t SpeedCode(long bitsPerSecond);

 protected:
  bool Prepare() override;
  void Restore() override;
  bool CarrierPresent() override;
  void Throttle(bool stop) override;
  void Hangup() override;
  // The modem status bits (TIOCM_*); false when the device reports none (a pty).
  virtual bool ModemStatus(int& bits);

 private:
  void ModemBits(int bits, bool on);

  std::string device_;
  int fd_ = -1;
  bool own_;
  bool carrierDetect_;
  bool prepared_ = false;
  bool modemLines_ = false;  // the device reports DCD and takes DTR/RTS (a pty does not)
  int savedModem_ = 0;
  int savedFlags_ = 0;
  termios saved_{};
};

}  // namespace platform
