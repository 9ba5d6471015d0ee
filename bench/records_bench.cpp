// Loading the caller's record and writing the score bulletin with a large league.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "game/game.h"
#include "support/fakes.h"

namespace {

constexpr int kPlayers = 10000;

// A door on fakes with real files in a scratch folder holding a league of kPlayers.
struct League {
  std::string dir;
  fakes::FakeSystem system;
  fakes::FakeClock clock;
  fakes::FakeSpeaker speaker;
  fakes::FakeShell shell;
  fakes::FakeRandom random;
  std::unique_ptr<platform::RealFiles> files;
  std::unique_ptr<door::Door> door;

  League() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    files = std::make_unique<platform::RealFiles>(dir);
    std::string all;
    for (int i = 0; i < kPlayers; ++i) {
      league::PlayerRecord r;
      league::SetText(r.name, "PLAYER " + std::to_string(i));
      r.pulls = 3;
      r.cash = (i * 7919) % 100003 + 0.5;
      league::SetText(r.last_played, "12-21-2026");
      r.last_month = 12;
      r.last_day = 22;
      r.last_year = 2026;
      all += league::EncodePlayer(r);
    }
    files->WriteAll("PLAYERS.DAT", all);
    files->WriteAll("NUMONTH.DAT", "12-01-2026\r\n");
    files->WriteAll("HIGHPLYR.TXT", "leader\r\n");
    platform::Platform p{&system, &clock, &speaker, &shell, &random, files.get()};
    door = std::make_unique<door::Door>(p);
    door->info.UserName = "PLAYER " + std::to_string(kPlayers - 1);  // the last record
    door->info.SysopName = "SYSOP";
    door->info.GraphicsMode = door::kAnsi;
    door->info.ComPort = 1;
    door->InitLocalScreen();
    door->SetWindow(1, 1, 80, 23);
  }
  ~League() { std::filesystem::remove_all(dir); }
};

void BM_LoadPlayer(benchmark::State& s) {
  League league;
  for (auto _ : s) {
    game::Game g(*league.door);
    g.SetDateValues();
    g.LoadPlayer();
    if (g.League().RecordNumber() != kPlayers) s.SkipWithError("the caller's record was not found");
  }
}
BENCHMARK(BM_LoadPlayer)->Unit(benchmark::kMillisecond);

void BM_WriteScores(benchmark::State& s) {
  League league;
  game::Game g(*league.door);
  g.SetDateValues();
  g.LoadPlayer();
  for (auto _ : s) {
    g.WriteScores();
    league.system.line->sent.clear();  // the fake line keeps everything sent
  }
}
BENCHMARK(BM_WriteScores)->Unit(benchmark::kMillisecond);

// The closing sort on orders that defeat its middle pivot ("organ pipe": rising, then falling)
// against a shuffled board of the same size. Both stay n log n.
std::vector<league::PlayerRecord> Board(int n, bool organPipe) {
  std::vector<league::PlayerRecord> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)].cash =
        organPipe ? (i < n / 2 ? i : n - 1 - i) : static_cast<double>((i * 7919LL) % n);
  return v;
}

void BM_SortPlayers(benchmark::State& s) {
  const auto board = Board(static_cast<int>(s.range(0)), s.range(1) != 0);
  for (auto _ : s) {
    s.PauseTiming();
    auto v = board;
    s.ResumeTiming();
    league::SortPlayers(v, 0, static_cast<int>(v.size()));
    benchmark::DoNotOptimize(v.data());
  }
  s.SetLabel(s.range(1) ? "organ pipe" : "shuffled");
}
BENCHMARK(BM_SortPlayers)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
