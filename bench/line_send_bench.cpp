// Send throughput of the caller's line adapters: a 2 KB screen of ANSI and CP437 blocks per
// batch into a socket drained by a reader thread, with and without telnet and UTF-8.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/socket_line.h"
#include "platform/stdio_line.h"

namespace {

// Whole pieces are appended, so the screen ends at or a little past 2048 bytes. Its \xff is the
// byte telnet reserves for commands.
std::string Screen() {
  std::string s;
  while (s.size() < 2048) s += "\x1b[1;33;44m\xdb\xdb\xb0\xb1\xb2 Pull'n Motor $ 13500.00 \xff\r\n";
  return s;
}

void Send(benchmark::State& state, bool socket, bool telnet, bool utf8) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::atomic<bool> done{false};
  // The far end has to be emptied all through the run, or the socket buffer fills and the sends
  // stop making progress.
  std::thread reader([&] {
    char buf[65536];
    while (!done) {
      pollfd p{sv[1], POLLIN, 0};
      // The 10 ms limit lets the loop notice done even when no more bytes come.
      if (poll(&p, 1, 10) > 0 && read(sv[1], buf, sizeof buf) <= 0) break;
    }
  });
  {
    // The inner scope destroys the line while its descriptor is still open.
    std::unique_ptr<platform::Line> line;
    if (socket) {
      line = std::make_unique<platform::SocketLine>(sv[0], telnet, utf8);
    } else {
      line = std::make_unique<platform::StdioLine>(sv[0], sv[0], utf8);
    }
    int irq = 0;
    line->SerialOpen(1, irq, 8, 0, 0, 3, false);
    const std::string screen = Screen();
    for (auto _ : state) line->SendBlock(screen);
    // Counts the screen's own bytes, not what reaches the socket, so the three cases compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen.size()));
  }
  done = true;
  shutdown(sv[0], SHUT_RDWR);
  // Joined before the closes, so the reader cannot poll a closed descriptor.
  reader.join();
  close(sv[0]);
  close(sv[1]);
}

void BM_Raw(benchmark::State& s) { Send(s, false, false, false); }
void BM_Telnet(benchmark::State& s) { Send(s, true, true, false); }
void BM_TelnetUtf8(benchmark::State& s) { Send(s, true, true, true); }
BENCHMARK(BM_Raw);
BENCHMARK(BM_Telnet);
BENCHMARK(BM_TelnetUtf8);

}  // namespace

BENCHMARK_MAIN();
