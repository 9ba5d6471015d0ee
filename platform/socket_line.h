// The caller on a socket the BBS handed over: telnet handling unless it is turned off.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stdio_line.h"

namespace platform {

class SocketLine : public StdioLine {
 public:
  // fd: the connected socket, used both ways and left open at the end (the BBS owns it).
  SocketLine(int fd, bool telnet, bool utf8);
  // The socket is the door's own (one it connected): closed with the line.
  ~SocketLine() override;
  void OwnSocket() { owned_ = true; }

 protected:
  void Decode(std::string_view raw, std::string& data) override;
  void Encode(std::string_view data, std::string& wire) override;
  bool Prepare() override;
  void Restore() override {}
  void Hangup() override;
  ssize_t WriteSome(std::string_view wire) override;

 private:
  enum class Telnet : uint8_t { Data, AfterCr, Iac, Option, Sub, SubIac };
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  void Subnegotiation();
  void SendNow(std::string_view wire);

  bool telnet_;
  bool owned_ = false;
  Telnet state_ = Telnet::Data;
  uint8_t verb_ = 0;
  std::bitset<256> ours_;         // options in force on our side
  std::bitset<256> theirs_;       // options in force on the client's side
  std::bitset<256> refusedOurs_;  // answered once, so a client repeating itself cannot loop us
  std::bitset<256> refusedTheirs_;
  std::bitset<256> askedTheirs_;  // our DO sent, the client's answer still to come
  std::string sub_;               // the subnegotiation being read: option, then its bytes
  bool subTooLong_ = false;
  TerminalInfo terminal_;
  int areYouThere_ = 0;

 public:
  TerminalInfo Terminal() const override { return terminal_; }
  int TakeAreYouThere() override {
    const int n = areYouThere_;
    areYouThere_ = 0;
    return n;
  }
};

// Connects to a BBS's socket server, "HOST:PORT" ("[::1]:PORT" for an IPv6 address): the
// connected socket, or -1 with why set. Gives up after timeoutMs, or at a hang-up signal.
int ConnectTo(std::string_view hostPort, int timeoutMs, std::string& why);

}  // namespace platform
