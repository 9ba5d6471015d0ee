// The caller on a pair of descriptors (standard input/output, as BBS software runs native
// doors), and the base of the socket and serial adapters: receive buffer, XON/XOFF, sending.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line.h"
#include "platform/utf8_line.h"

namespace platform {

class StdioLine : public Line {
 public:
  explicit StdioLine(int inFd = 0, int outFd = 1, bool utf8 = false);
  ~StdioLine() override;
  StdioLine(const StdioLine&) = delete;
  StdioLine& operator=(const StdioLine&) = delete;

  bool SerialOpen(int port, int& irq, int dataBits, int parity, long speed, int handshake,
                  bool fossil) override;
  void SerialClose() override;
  void SerialFlushInput() override;
  int SerialCharsWaiting() override;
  uint8_t SerialReadChar() override;
  int SerialSendChar(uint8_t b) override;
  void SerialSendString(std::string_view text) override;
  int SerialCarrierLost() override;
  void SerialSetCarrierWatch(int on) override;
  void SerialSetDtr(int on) override;
  void SendBlock(std::string_view bytes) override;
  int WaitFd() const override { return inFd_; }
  WaitSource WaitOn() const override;
  bool HoldsInput() const override { return Buffered() > 0; }
  void SetSendLimits(int64_t budgetMs, int64_t stallMs) override;
  void SetUtf8(bool on) override {
    utf8_ = on;
    decoder_ = Utf8Decoder{};
  }

  // Received bytes not yet read.
  size_t Buffered() const { return rx_.size() - rxHead_; }

  // At kXoffAt buffered bytes the caller is asked to pause (XOFF and RTS on a serial line; the
  // transport's own back-pressure elsewhere, by reading no more) until fewer than kXonBelow.
  static constexpr size_t kXoffAt = 1536;
  static constexpr size_t kXonBelow = 512;
  // Past this the kernel keeps the rest, so a flood cannot grow the buffer without bound.
  static constexpr size_t kReadCap = 64 * 1024;
  // A blocked send looks at the carrier at least this often (DCD has no event to wait for).
  static constexpr int kSendLookMs = 1000;

 protected:
  // Raw incoming bytes to data bytes (telnet commands are consumed here). Default: unchanged.
  virtual void Decode(std::string_view raw, std::string& data) { data.append(raw); }
  // Data bytes to wire bytes (telnet doubles 255 here). Default: unchanged.
  virtual void Encode(std::string_view data, std::string& wire) { wire.append(data); }
  virtual bool CarrierPresent() { return !broken_; }
  // Prepares the descriptors when the door opens the line; false when unusable.
  virtual bool Prepare();
  // Puts back what Prepare changed.
  virtual void Restore();
  // Drops (stop) or raises RTS, where the line has one.
  virtual void Throttle(bool) {}
  // Hangs up the caller (DTR off).
  virtual void Hangup() {}

  // One write without waiting: bytes written, or -1 with errno (EAGAIN when full).
  virtual ssize_t WriteSome(std::string_view wire);
  // Writes wire bytes as they are, retrying partial writes; false when it gave up.
  bool WriteWire(std::string_view wire);
  // Moves what the descriptor has into the receive buffer without waiting.
  void Pump();
  // False while the receive buffer is full: the descriptor is left to hold the rest.
  bool Reading() const;
  // The descriptor broke (end of input, reset, I/O error): the carrier is gone.
  void Broke() { broken_ = true; }

  int inFd_;
  int outFd_;
  // XON/XOFF in software (a serial line); elsewhere the transport's own flow control serves.
  bool softwareFlow_ = false;
  bool broken_ = false;
  bool watch_ = true;
  // What SerialOpen asked for: the speed (0: as the line is) and the handshake bits
  // (1 XON/XOFF, 2 RTS/CTS), for Prepare.
  long speed_ = 0;
  int handshake_ = 0;

 private:
  enum class State { Unopened, Open, Closed };
  void Take(std::string_view data);
  // Sends data bytes through the charset and Encode; false when not sent.
  bool Send(std::string_view bytes);
  void CheckFlow();
  // Waits for the caller's XON or for room to write, within the send limits; `since` is when
  // the caller last took a byte. False when the send should give up.
  bool WaitToSend(bool forRoom, int64_t since);
  bool MaySend();

  void NoteBlocking();
  // While not reading: notices the far end closing all the same.
  void WatchHangup();

  State state_ = State::Unopened;
  int ownOut_ = -1;
  bool outBlocking_ = false;
  bool utf8_;
  Utf8Decoder decoder_;
  bool xonXoff_ = false;
  bool remoteXoff_ = false;  // the caller asked us to pause
  bool localXoff_ = false;   // we asked the caller to pause
  std::string rx_;
  size_t rxHead_ = 0;
  std::string scratch_;
  bool raw_ = false;
  termios saved_{};
  int64_t sendDeadline_ = kNoLimit;  // monotonic ms
  int64_t stallMs_ = kNoLimit;
};

}  // namespace platform
