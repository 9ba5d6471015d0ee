#include "platform/socket_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux_basics.h"

namespace platform {

namespace {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kAyt = 246;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
constexpr uint8_t kTtypeIs = 0, kTtypeSend = 1;
// Longer than any window size or terminal type; the rest of a longer one is dropped unread.
constexpr size_t kSubMax = 64;
constexpr size_t kTypeMax = 40;

void AskTerminalType(std::string& out) {
  out +=
      std::string{static_cast<char>(kIac),       static_cast<char>(kSb),  static_cast<char>(kTtype),
                  static_cast<char>(kTtypeSend), static_cast<char>(kIac), static_cast<char>(kSe)};
}

void Command(std::string& out, uint8_t verb, uint8_t option) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}
}  // namespace

SocketLine::SocketLine(int fd, bool telnet, bool utf8) : StdioLine(fd, fd, utf8), telnet_(telnet) {
  // The sysop's shell must not inherit the caller's connection.
  if (fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

SocketLine::~SocketLine() {
  if (owned_ && inFd_ >= 0) close(inFd_);
}

bool SocketLine::Prepare() {
  if (inFd_ < 0) return false;
  if (telnet_) {
    // We echo and go without go-aheads: the client sends each key as it is typed. Its window
    // size and terminal type are asked for.
    std::string hello;
    Command(hello, kWill, kEcho);
    Command(hello, kWill, kSga);
    Command(hello, kDo, kNaws);
    Command(hello, kDo, kTtype);
    ours_.set(kEcho);
    ours_.set(kSga);
    askedTheirs_.set(kNaws);
    askedTheirs_.set(kTtype);
    SendNow(hello);
  }
  return true;
}

void SocketLine::Hangup() {
  shutdown(inFd_, SHUT_RDWR);
  Broke();
}

ssize_t SocketLine::WriteSome(std::string_view wire) {
  return send(inFd_, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void SocketLine::SendNow(std::string_view wire) {
  // Replies are a few bytes; a send buffer too full for them means the client is gone or stuck.
  while (!wire.empty()) {
    ssize_t n = send(inFd_, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) return;
    wire.remove_prefix(static_cast<size_t>(n));
  }
}

void SocketLine::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  const bool weDo = option == kEcho || option == kSga || option == kBinary;
  const bool theyMay = option == kSga || option == kBinary || option == kNaws || option == kTtype;
  switch (verb) {
    case kDo:
      if (weDo) {
        if (!ours_.test(option)) Command(replies, kWill, option);
        ours_.set(option);
      } else if (!refusedOurs_.test(option)) {
        refusedOurs_.set(option);
        Command(replies, kWont, option);
      }
      break;
    case kDont:
      if (ours_.test(option)) Command(replies, kWont, option);
      ours_.reset(option);
      break;
    case kWill:
      if (theyMay) {
        // A WILL that answers our DO is not answered again.
        const bool fresh = !theirs_.test(option);
        if (fresh && !askedTheirs_.test(option)) Command(replies, kDo, option);
        askedTheirs_.reset(option);
        theirs_.set(option);
        if (fresh && option == kTtype) AskTerminalType(replies);
      } else if (!refusedTheirs_.test(option)) {
        refusedTheirs_.set(option);
        Command(replies, kDont, option);
      }
      break;
    case kWont:
      if (theirs_.test(option)) Command(replies, kDont, option);
      theirs_.reset(option);
      askedTheirs_.reset(option);
      break;
  }
}

void SocketLine::Subnegotiation() {
  if (subTooLong_ || sub_.empty()) return;
  const auto option = static_cast<uint8_t>(sub_[0]);
  if (option == kNaws && sub_.size() == 5 && theirs_.test(kNaws)) {
    auto at = [&](size_t i) { return static_cast<uint8_t>(sub_[i]); };
    terminal_.cols = at(1) << 8 | at(2);
    terminal_.rows = at(3) << 8 | at(4);
  } else if (option == kTtype && sub_.size() >= 2 && sub_[1] == kTtypeIs && theirs_.test(kTtype)) {
    // Kept as printable ASCII only: it is shown on the sysop's console.
    std::string type;
    for (size_t i = 2; i < sub_.size() && type.size() < kTypeMax; ++i)
      if (sub_[i] > ' ' && sub_[i] < 127) type += sub_[i];
    terminal_.type = type;
  }
}

void SocketLine::Decode(std::string_view raw, std::string& data) {
  if (!telnet_) {
    data.append(raw);
    return;
  }
  std::string replies;
  for (char ch : raw) {
    auto b = static_cast<uint8_t>(ch);
    switch (state_) {
      case Telnet::AfterCr:
        state_ = Telnet::Data;
        if (b == 0 || b == '\n') break;  // CR NUL and CR LF are one Enter
        [[fallthrough]];
      case Telnet::Data:
        if (b == kIac) {
          state_ = Telnet::Iac;
        } else {
          data += ch;
          if (b == '\r') state_ = Telnet::AfterCr;
        }
        break;
      case Telnet::Iac:
        if (b == kIac) {
          data += ch;
          state_ = Telnet::Data;
        } else if (b >= kWill) {
          verb_ = b;
          state_ = Telnet::Option;
        } else if (b == kSb) {
          sub_.clear();
          subTooLong_ = false;
          state_ = Telnet::Sub;
        } else {
          if (b == kAyt) ++areYouThere_;  // the door answers it on the screen
          state_ = Telnet::Data;          // NOP, GA, break...: nothing the game should see
        }
        break;
      case Telnet::Option:
        Negotiate(verb_, b, replies);
        state_ = Telnet::Data;
        break;
      case Telnet::Sub:
        if (b == kIac) {
          state_ = Telnet::SubIac;
        } else if (sub_.size() < kSubMax) {
          sub_ += ch;
        } else {
          subTooLong_ = true;
        }
        break;
      case Telnet::SubIac:
        if (b == kSe) {
          Subnegotiation();
          state_ = Telnet::Data;
        } else {
          if (b == kIac) {  // a doubled 255 is a data byte of the subnegotiation
            if (sub_.size() < kSubMax) {
              sub_ += ch;
            } else {
              subTooLong_ = true;
            }
          }
          state_ = Telnet::Sub;
        }
        break;
    }
  }
  SendNow(replies);
}

void SocketLine::Encode(std::string_view data, std::string& wire) {
  if (!telnet_) {
    wire.append(data);
    return;
  }
  wire.reserve(wire.size() + data.size() + 8);
  // Runs without a 255 are copied whole; each 255 goes out twice.
  for (size_t at; (at = data.find(static_cast<char>(kIac))) != std::string_view::npos;) {
    wire.append(data.substr(0, at + 1));
    wire += static_cast<char>(kIac);
    data.remove_prefix(at + 1);
  }
  wire.append(data);
}

namespace {

// One address tried: the connected socket, or -1 with why set.
int ConnectOne(const addrinfo& a, int64_t deadline, std::string& why) {
  const int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  if (connect(fd, a.ai_addr, a.ai_addrlen) != 0 && errno != EINPROGRESS) {
    why = std::strerror(errno);
    close(fd);
    return -1;
  }
  // Looked at in short slices, so a hang-up while the BBS does not answer ends the wait.
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int64_t left = deadline - MonotonicNowMs();
    if (left <= 0 || HangupSignalled()) {
      why = left <= 0 ? "no answer in time" : "a hang-up came first";
      close(fd);
      return -1;
    }
    const int r = poll(&p, 1, static_cast<int>(left < 200 ? left : 200));
    if (r < 0 && errno != EINTR) {
      why = std::strerror(errno);
      close(fd);
      return -1;
    }
    if (r > 0) break;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    why = std::strerror(err);
    close(fd);
    return -1;
  }
  // The line's own writes wait for room; keys and their echoes go out at once.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

int ConnectTo(std::string_view hostPort, int timeoutMs, std::string& why) {
  const size_t colon = hostPort.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == hostPort.size()) {
    why = "not HOST:PORT";
    return -1;
  }
  std::string host(hostPort.substr(0, colon));
  const std::string port(hostPort.substr(colon + 1));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    why = gai_strerror(rc);
    return -1;
  }
  const int64_t deadline = MonotonicNowMs() + timeoutMs;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next)
    fd = ConnectOne(*a, deadline, why);
  freeaddrinfo(found);
  return fd;
}

}  // namespace platform
