#include "platform/stdio_line.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/linux_basics.h"

namespace platform {

namespace {
constexpr char kXon = 17;
constexpr char kXoff = 19;

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}
}  // namespace

StdioLine::StdioLine(int inFd, int outFd, bool utf8) : inFd_(inFd), outFd_(outFd), utf8_(utf8) {}

StdioLine::~StdioLine() {
  if (state_ == State::Open) Restore();
  if (ownOut_ >= 0) close(ownOut_);
}

void StdioLine::NoteBlocking() {
  int flags = outFd_ >= 0 ? fcntl(outFd_, F_GETFL) : -1;
  outBlocking_ = flags >= 0 && (flags & O_NONBLOCK) == 0;
}

bool StdioLine::SerialOpen(int, int&, int, int, long speed, int handshake, bool) {
  if (state_ == State::Open) return true;
  speed_ = speed;
  handshake_ = handshake;
  if (!Prepare()) return false;
  NoteBlocking();
  state_ = State::Open;
  xonXoff_ = softwareFlow_ && (handshake & 1) != 0;
  return true;
}

void StdioLine::SerialClose() {
  if (state_ != State::Open) return;
  Restore();
  NoteBlocking();
  state_ = State::Closed;
}

bool StdioLine::Prepare() {
  if (inFd_ < 0 || outFd_ < 0) return false;
  // A terminal on standard input would echo and cook the caller's keys: raw for the session.
  if (isatty(inFd_) && tcgetattr(inFd_, &saved_) == 0) {
    termios t = saved_;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    raw_ = tcsetattr(inFd_, TCSANOW, &t) == 0;
  }
  // A private non-blocking opening of the output (the descriptor's own flags are shared with
  // the BBS and stay as they are); where the system has none, writes are sized to fit instead.
  struct stat st {};
  bool mayBlock = fstat(outFd_, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
  if (ownOut_ < 0 && mayBlock) {  // a file would be reopened at offset 0: leave it as it is
    std::string self = "/proc/self/fd/" + std::to_string(outFd_);
    int fd = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) outFd_ = ownOut_ = fd;
  }
  return true;
}

void StdioLine::Restore() {
  if (raw_) tcsetattr(inFd_, TCSADRAIN, &saved_);
  raw_ = false;
}

void StdioLine::Pump() {
  if (inFd_ < 0 || broken_) return;
  char buf[4096];
  for (;;) {
    size_t room = sizeof buf;
    if (!softwareFlow_) {
      // Without XON/XOFF the transport holds back the rest: we stop reading at the threshold.
      if (localXoff_) {
        WatchHangup();
        break;
      }
      room = std::min(room, kXoffAt - Buffered());
    } else if (Buffered() >= kReadCap) {
      WatchHangup();
      break;
    }
    if (!Readable(inFd_, 0)) break;
    ssize_t n = read(inFd_, buf, room);
    if (n > 0) {
      scratch_.clear();
      Decode(std::string_view(buf, static_cast<size_t>(n)), scratch_);
      Take(scratch_);
      CheckFlow();
      if (static_cast<size_t>(n) < room) break;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    Broke();  // end of input, or the line failed under us
    break;
  }
  CheckFlow();
}

bool StdioLine::Reading() const {
  return softwareFlow_ ? Buffered() < kReadCap : !localXoff_;
}

WaitSource StdioLine::WaitOn() const {
  if (state_ != State::Open || broken_ || inFd_ < 0) return {};
  return WaitSource{inFd_, Reading()};
}

void StdioLine::WatchHangup() {
  pollfd p{inFd_, POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR))) Broke();
}

void StdioLine::Take(std::string_view data) {
  if (rxHead_ > 0 && rxHead_ * 2 >= rx_.size()) {
    rx_.erase(0, rxHead_);
    rxHead_ = 0;
  }
  for (char c : data) {
    if (xonXoff_ && (c == kXon || c == kXoff)) {
      remoteXoff_ = c == kXoff;
      continue;
    }
    if (utf8_) {
      decoder_.Feed(static_cast<uint8_t>(c), rx_);
    } else {
      rx_ += c;
    }
  }
}

void StdioLine::CheckFlow() {
  if (state_ != State::Open) return;
  size_t n = Buffered();
  if (!localXoff_ && n >= kXoffAt) {
    localXoff_ = true;
    if (xonXoff_) WriteWire(std::string_view(&kXoff, 1));
    Throttle(true);
  } else if (localXoff_ && n < kXonBelow) {
    localXoff_ = false;
    if (xonXoff_) WriteWire(std::string_view(&kXon, 1));
    Throttle(false);
  }
}

void StdioLine::SerialFlushInput() {
  // What the descriptor still holds past a full buffer is typed ahead too; a caller who never
  // stops typing cannot keep us here, though.
  for (size_t dropped = 0; dropped < kReadCap;) {
    Pump();
    const size_t n = Buffered();
    rx_.clear();
    rxHead_ = 0;
    CheckFlow();
    if (n == 0) break;
    dropped += n;
  }
}

int StdioLine::SerialCharsWaiting() {
  if (state_ == State::Unopened) return 0;
  Pump();
  return Buffered() > 0 ? 1 : 0;
}

uint8_t StdioLine::SerialReadChar() {
  if (Buffered() == 0) Pump();
  if (Buffered() == 0) return 0;
  auto b = static_cast<uint8_t>(rx_[rxHead_++]);
  CheckFlow();
  return b;
}

int StdioLine::SerialCarrierLost() {
  if (state_ != State::Open) return 0;
  Pump();
  return CarrierPresent() ? 0 : 1;
}

void StdioLine::SerialSetCarrierWatch(int on) { watch_ = on != 0; }

void StdioLine::SerialSetDtr(int on) {
  if (on == 0 && state_ != State::Unopened) Hangup();
}

void StdioLine::SetSendLimits(int64_t budgetMs, int64_t stallMs) {
  const int64_t now = MonotonicNowMs();
  sendDeadline_ = budgetMs >= kNoLimit - now ? kNoLimit : now + budgetMs;
  stallMs_ = stallMs;
}

bool StdioLine::MaySend() {
  // A hang-up or stop signal from the BBS ends any wait, as a dropped carrier would.
  return !broken_ && !HangupSignalled() && !(watch_ && !CarrierPresent());
}

bool StdioLine::WaitToSend(bool forRoom, int64_t since) {
  if (!MaySend()) return false;
  const int64_t now = MonotonicNowMs();
  const int64_t stallAt = stallMs_ >= kNoLimit - since ? kNoLimit : since + stallMs_;
  const int64_t limit = std::min(sendDeadline_, stallAt);
  if (now >= limit) {
    Broke();  // the caller stopped taking what we send: as good as gone
    return false;
  }
  // One poll: room to write, the caller's keys and XON (or only a hang-up while the receive
  // buffer is full), and the hang-up signals.
  const short in = Reading() ? POLLIN : POLLRDHUP;
  pollfd p[3]{};
  nfds_t n = 0;
  if (forRoom) p[n++] = pollfd{outFd_, POLLOUT, 0};
  if (inFd_ >= 0 && forRoom && inFd_ == outFd_) {
    p[0].events |= in;
  } else if (inFd_ >= 0) {
    p[n++] = pollfd{inFd_, in, 0};
  }
  if (HangupFd() >= 0) p[n++] = pollfd{HangupFd(), POLLIN, 0};
  poll(p, n, static_cast<int>(std::min<int64_t>(limit - now, kSendLookMs)));
  Pump();
  return MaySend();
}

ssize_t StdioLine::WriteSome(std::string_view wire) {
  if (!outBlocking_) return write(outFd_, wire.data(), wire.size());
  // A blocking descriptor shared with the BBS: write only what surely fits, so a caller who
  // stopped reading cannot hold us past a carrier check.
  pollfd p{outFd_, POLLOUT, 0};
  if (poll(&p, 1, 0) <= 0 || (p.revents & POLLOUT) == 0) {
    if (p.revents & (POLLERR | POLLHUP)) return write(outFd_, wire.data(), 1);  // reports why
    errno = EAGAIN;
    return -1;
  }
  return write(outFd_, wire.data(), wire.size() < PIPE_BUF ? wire.size() : PIPE_BUF);
}

bool StdioLine::WriteWire(std::string_view wire) {
  int64_t since = -1;  // when the caller last took a byte, read only once a write blocks
  while (!wire.empty()) {
    if (broken_) return false;
    ssize_t n = WriteSome(wire);
    if (n > 0) {
      wire.remove_prefix(static_cast<size_t>(n));
      since = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (since < 0) since = MonotonicNowMs();
      if (!WaitToSend(true, since)) return false;
      continue;
    }
    Broke();  // EPIPE, EIO, a reset: nobody is listening any more
    return false;
  }
  return true;
}

int StdioLine::SerialSendChar(uint8_t b) {
  char c = static_cast<char>(b);
  return Send(std::string_view(&c, 1)) ? 1 : 0;
}

void StdioLine::SerialSendString(std::string_view text) { Send(text); }

void StdioLine::SendBlock(std::string_view bytes) { Send(bytes); }

bool StdioLine::Send(std::string_view bytes) {
  if (state_ == State::Unopened || bytes.empty()) return true;
  if (outFd_ < 0) return false;
  if (state_ == State::Open && xonXoff_) {
    Pump();  // an XOFF may be waiting
    const int64_t since = remoteXoff_ ? MonotonicNowMs() : 0;
    while (remoteXoff_)
      if (!WaitToSend(false, since)) return false;
  }
  std::string charset;
  if (utf8_) {
    EncodeCp437AsUtf8(bytes, charset);
    bytes = charset;
  }
  std::string wire;
  Encode(bytes, wire);
  return WriteWire(wire);
}

}  // namespace platform
