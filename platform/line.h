// The caller's line: the operations a door needs of a serial port driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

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
  // The speed the line really runs at, in bits per second; 0 when it has none or is unknown.
  virtual long LineSpeed() const { return 0; }

  // One batch of output, in order, as if each byte went through SerialSendChar.
  // Adapters override it to write the whole batch with as few system calls as possible.
  virtual void SendBlock(std::string_view bytes) {
    for (char c : bytes) SerialSendChar(static_cast<uint8_t>(c));
  }
  // The line's descriptor, or -1 when there is none (to tell it from the sysop's terminal).
  virtual int WaitFd() const { return -1; }
  // What the door's wait watches on the open line: nothing when there is nothing to read, and
  // only a hang-up while the line holds back input it will not take yet.
  virtual WaitSource WaitOn() const { return {}; }
  // True when the line has read bytes into a buffer of its own that were not yet taken (a
  // carrier check or a send reads ahead): the descriptor then has nothing to wake a wait for
  // them.
  virtual bool HoldsInput() const { return false; }

  // Turns the CP437-as-UTF-8 layer on or off for the bytes that follow (once the caller's
  // terminal has been found to speak UTF-8).
  virtual void SetUtf8(bool /*on*/) {}

  // What a telnet client has told of itself: its window (0 until told) and terminal type.
  struct TerminalInfo {
    int cols = 0, rows = 0;
    std::string type;
  };
  virtual TerminalInfo Terminal() const { return {}; }
  // The client's "are you there?" requests since the last call.
  virtual int TakeAreYouThere() { return 0; }

  // No limit, for SetSendLimits.
  static constexpr int64_t kNoLimit = INT64_MAX;
  // Bounds every later send that has to wait (for room, or for the caller's XON): it gives up
  // budgetMs from now, or after stallMs in which the caller took nothing, and the line then
  // counts as lost. A caller who stops reading cannot hold the door past its limits.
  virtual void SetSendLimits(int64_t /*budgetMs*/, int64_t /*stallMs*/) {}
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
  bool carrierDetect = true;  // false: a serial line without DCD (a three-wire cable)
};

}  // namespace platform
