// Eight nodes changing the shared purse as fast as they can: each a process of its own, each
// update the game's own step (the data lock, the stored purse read, the fee added, written).
// Reports updates per second over all nodes and the longest wait any node saw for the lock.
// The second case stores whole runs: each node's record with the purse's share of the run,
// one hold a run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "game/game.h"
#include "support/fakes.h"

namespace {

constexpr int kNodes = 8;
constexpr int kUpdates = 1000;

// One node: a door on fakes over the real files of the shared folder.
// One run's shared data: the entry fee and the outcome's fee for the purse, the caller's
// record stored with them.
void RunStep(game::Game& g) { g.StoreRun({1, 1}); }

int64_t RunNode(const std::string& dir, int node, bool runs) {
  fakes::FakeClock clock;
  fakes::FakeSystem system{&clock};
  fakes::FakeSpeaker speaker;
  fakes::FakeShell shell;
  fakes::FakeRandom random;
  platform::RealFiles files(dir);
  platform::Platform p{&system, &clock, &speaker, &shell, &random, &files};
  door::Door door(p);
  game::Game g(door);
  if (!runs) {
    for (int i = 0; i < kUpdates; ++i) g.AddToPurse(1);
    return g.LongestLockWaitUs();
  }
  league::PlayerRecord caller;
  league::SetText(caller.name, "NODE " + std::to_string(node));
  caller.cash = 10000;
  g.League().Take(caller, node + 1);
  for (int i = 0; i < kUpdates; ++i) {
    g.League().Change([&](league::PlayerRecord& r) {
      r.cash -= 1;
      r.runs_today = static_cast<int16_t>(i % 10);
    });
    RunStep(g);
  }
  return g.LongestLockWaitUs();
}

void EightNodes(benchmark::State& s, bool runs) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-league-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  const std::string dir = tmpl;
  platform::RealFiles files(dir);
  int64_t longestUs = 0;
  double seconds = 0;
  int64_t updates = 0;
  for (auto _ : s) {
    league::PotRecord pot;
    pot.purse = 10000;
    files.WriteAll("PULLPOT.DAT", league::EncodePot(pot));
    files.WriteAll("PLAYERS.DAT", std::string(kNodes * league::kPlayerRecordSize, '\0'));
    int pipes[kNodes][2];
    pid_t pids[kNodes];
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kNodes; ++n) {
      if (pipe(pipes[n]) != 0) std::abort();
      pids[n] = fork();
      if (pids[n] == 0) {
        close(pipes[n][0]);
        int64_t waited = RunNode(dir, n, runs);
        if (write(pipes[n][1], &waited, sizeof waited) != sizeof waited) _exit(2);
        _exit(0);
      }
      close(pipes[n][1]);
    }
    for (int n = 0; n < kNodes; ++n) {
      int64_t waited = 0;
      if (read(pipes[n][0], &waited, sizeof waited) != sizeof waited)
        s.SkipWithError("a node did not report");
      close(pipes[n][0]);
      int status = 0;
      waitpid(pids[n], &status, 0);
      longestUs = std::max(longestUs, waited);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    updates += kNodes * kUpdates;
    const double stored = league::DecodePot(*files.ReadAll("PULLPOT.DAT")).purse;
    if (stored != 10000 + kNodes * kUpdates * (runs ? 2 : 1)) s.SkipWithError("an update was lost");
  }
  s.counters["updates_per_s"] = static_cast<double>(updates) / seconds;
  s.counters["longest_lock_wait_ms"] = static_cast<double>(longestUs) / 1000.0;
  std::filesystem::remove_all(dir);
}
void BM_PotUpdatesEightNodes(benchmark::State& s) { EightNodes(s, false); }
void BM_RunsEightNodes(benchmark::State& s) { EightNodes(s, true); }
BENCHMARK(BM_PotUpdatesEightNodes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RunsEightNodes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
