// The caller's line: the operations a door needs of a serial port driver.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

class Line {
 public:
  virtual ~Line() = default;

  // Returns true when the line is usable. irq receives the driver's answer.
  virtual bool SerialOpen(int port, int& irq, int dataBits, int parity, long speed, int handshake,
                          bool fossil) = 0;
  virtual void SerialClose() = 0;
  virtual void SerialFlushInput() = 0;
  virtual int SerialCharsWaiting() = 0;
  virtual uint8_t SerialReadChar() = 0;
  // 1 sent, 0 gave up (carrier dropped while watching).
  virtual int SerialSendChar(uint8_t b) = 0;
  virtual void SerialSendString(std::string_view text) = 0;
  virtual int SerialCarrierLost() = 0;
  virtual void SerialSetCarrierWatch(int on) = 0;
  virtual void SerialSetDtr(int on) = 0;

  // One batch of output, in order, as if each byte went through SerialSendChar.
  // Adapters override it to write the whole batch with as few system calls as possible.
  virtual void SendBlock(std::string_view bytes) {
    for (char c : bytes) SerialSendChar(static_cast<uint8_t>(c));
  }
  // Descriptor to wait on for incoming bytes, or -1 when there is none.
  virtual int WaitFd() const { return -1; }
};

// What the door asks for when it opens the caller's line.
struct LineSpec {
  enum class Kind { None, Stdio, Handle, Serial };
  Kind kind = Kind::None;
  int port = 0;               // ComPort: 1-4 standard ports
  int handle = -1;            // inherited descriptor (DOOR32.SYS)
  int commType = 0;           // DOOR32.SYS comm type: 1 serial, 2 telnet
  std::string_view device;    // serial device path; empty = /dev/ttyS(port-1)
  bool telnet = true;         // telnet handling on sockets
  bool utf8 = false;          // encode CP437 as UTF-8 on the line
};

}  // namespace platform
