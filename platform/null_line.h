// The line of a local session: sends nowhere, never receives, never loses its carrier.
#pragma once

#include "platform/line.h"

namespace platform {

class NullLine : public Line {
 public:
  bool SerialOpen(int, int&, int, int, long, int, bool) override { return true; }
  void SerialClose() override {}
  void SerialFlushInput() override {}
  int SerialCharsWaiting() override { return 0; }
  uint8_t SerialReadChar() override { return 0; }
  int SerialSendChar(uint8_t) override { return 1; }
  void SerialSendString(std::string_view) override {}
  int SerialCarrierLost() override { return 0; }
  void SerialSetCarrierWatch(int) override {}
  void SerialSetDtr(int) override {}
  void SendBlock(std::string_view) override {}
};

}  // namespace platform
