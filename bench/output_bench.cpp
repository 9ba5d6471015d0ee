// Output engine throughput: local drawing against libvterm on the same ANSI-art stream, and
// sending 1 MB through the standard-output line into a pipe against plain write(2) calls.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "base/cp437.h"
#include "door/door.h"
#include "platform/stdio_line.h"
#include "support/fakes.h"

namespace {

// An ANSI-art-like stream: cursor moves, colour changes, runs of CP437 block characters,
// some text, CR LF line ends; deterministic.
std::string ArtStream(size_t size) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const uint8_t blocks[] = {176, 177, 178, 219, 220, 223, 221, 222};
  std::string s;
  s.reserve(size + 256);
  int row = 1;
  while (s.size() < size) {
    if (next(5) == 0) {
      row = 1 + static_cast<int>(next(23));
      s += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + next(10)) + "H";
    }
    int col = 0;
    while (col < 70) {
      switch (next(4)) {
        case 0:
          s += "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) + ";" +
               std::to_string(40 + next(8)) + "m";
          break;
        case 1: {
          const int n = 4 + static_cast<int>(next(36));
          const char b = static_cast<char>(blocks[next(8)]);
          s.append(static_cast<size_t>(n), b);
          col += n;
          break;
        }
        case 2:
          s += "The Pull ";
          col += 9;
          break;
        default: {
          const int n = 1 + static_cast<int>(next(6));
          s.append(static_cast<size_t>(n), ' ');
          col += n;
        }
      }
    }
    s += "\r\n";
  }
  return s;
}

const std::string& Art() {
  static const std::string art = ArtStream(256 * 1024);
  return art;
}

struct LocalDoor {
  fakes::FakeSystem system;
  fakes::FakeClock clock;
  fakes::FakeSpeaker speaker;
  fakes::FakeShell shell;
  fakes::FakeRandom random;
  platform::Platform platform{&system, &clock, &speaker, &shell, &random, nullptr};
  door::Door door{platform};
  LocalDoor() {
    door.info.ComPort = 0;  // no line: local drawing only
    door.InitLocalScreen();
    door.SetWindow(1, 1, 80, 23);
  }
};

void BM_SendTextLocal(benchmark::State& state) {
  LocalDoor d;
  const std::string& art = Art();
  for (auto _ : state) {
    d.door.SendText(art);
    benchmark::DoNotOptimize(d.door.Screen().Get(1, 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * art.size()));
}
BENCHMARK(BM_SendTextLocal);

void BM_LibvtermScreen(benchmark::State& state) {
  // The same stream, its high bytes as UTF-8; counted in the stream's CP437 bytes.
  const std::string utf8 = base::Cp437ToUtf8(Art());
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) {
    vterm_input_write(vt, utf8.data(), utf8.size());
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell);
  }
  vterm_free(vt);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Art().size()));
}
BENCHMARK(BM_LibvtermScreen);

// ---- sending into a pipe ----

constexpr size_t kMegabyte = 1 << 20;

// A pipe whose far end is drained by a thread, as a BBS reads a door's output; and an idle
// input pipe that never brings a byte nor an end of input.
struct DrainedPipe {
  int fds[2] = {-1, -1};
  int idle[2] = {-1, -1};
  std::thread reader;
  std::atomic<int64_t> received{0};
  DrainedPipe() {
    if (pipe(fds) != 0 || pipe(idle) != 0) std::abort();
    reader = std::thread([this] {
      static char buf[1 << 16];
      ssize_t n;
      while ((n = read(fds[0], buf, sizeof buf)) > 0) received += n;
    });
  }
  ~DrainedPipe() {
    close(fds[1]);
    reader.join();
    close(fds[0]);
    close(idle[0]);
    close(idle[1]);
  }
  int WriteFd() const { return fds[1]; }
  int IdleFd() const { return idle[0]; }
  // Waits until everything written has come out of the pipe.
  void Drain(int64_t expected) const {
    while (received.load() < expected) std::this_thread::yield();
  }
};

const std::string& Megabyte() {
  static const std::string data = [] {
    std::string d = Art();
    while (d.size() < kMegabyte) d += Art();
    d.resize(kMegabyte);
    return d;
  }();
  return data;
}

// cat: reads of range(0) bytes (128 KiB is cat's own size) written with write(2) each.
void BM_PipeCatWrites(benchmark::State& state) {
  DrainedPipe p;
  const std::string& data = Megabyte();
  const auto chunk = static_cast<size_t>(state.range(0));
  int64_t sent = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += chunk) {
      size_t n = std::min(chunk, data.size() - at);
      const char* b = data.data() + at;
      while (n > 0) {
        ssize_t w = write(p.WriteFd(), b, n);
        if (w <= 0) std::abort();
        b += w;
        n -= static_cast<size_t>(w);
      }
    }
    p.Drain(sent += static_cast<int64_t>(data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PipeCatWrites)->Arg(128 * 1024)->Arg(32000)->UseRealTime();

// The standard-output line, fed in display pieces of range(0) bytes.
void BM_PipeStdioLine(benchmark::State& state) {
  DrainedPipe p;
  platform::StdioLine line(p.IdleFd(), p.WriteFd());
  int irq = 0;
  line.SerialOpen(1, irq, 8, 0, 0, 3, false);
  const std::string& data = Megabyte();
  const auto piece = static_cast<size_t>(state.range(0));
  int64_t sent = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += piece) {
      line.SendBlock(std::string_view(data).substr(at, piece));
    }
    p.Drain(sent += static_cast<int64_t>(data.size()));
  }
  line.SerialClose();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PipeStdioLine)->Arg(32000)->Arg(1024)->UseRealTime();

// The whole path: SendText draws each piece locally and hands it to the line as one batch.
class PipeSystem : public fakes::FakeSystem {
 public:
  int in = -1, out = -1;
  std::unique_ptr<platform::Line> MakeLine(const platform::LineSpec&) override {
    return std::make_unique<platform::StdioLine>(in, out);
  }
};

void BM_PipeSendText(benchmark::State& state) {
  DrainedPipe p;
  PipeSystem system;
  system.in = p.IdleFd();
  system.out = p.WriteFd();
  fakes::FakeClock clock;
  fakes::FakeSpeaker speaker;
  fakes::FakeShell shell;
  fakes::FakeRandom random;
  platform::Platform platform{&system, &clock, &speaker, &shell, &random, nullptr};
  {
    door::Door d(platform);
    d.info.ComPort = 1;
    d.InitLocalScreen();
    d.SetWindow(1, 1, 80, 23);
    int irq = 0;
    d.Line().SerialOpen(1, irq, 8, 0, 0, 3, false);
    const std::string& data = Megabyte();
    int64_t sent = 0;
    for (auto _ : state) {
      for (size_t at = 0; at < data.size(); at += 32000) {
        d.SendText(std::string_view(data).substr(at, 32000));
      }
      p.Drain(sent += static_cast<int64_t>(data.size()));
    }
    d.Line().SerialClose();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  }
}
BENCHMARK(BM_PipeSendText)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
