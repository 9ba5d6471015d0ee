// The web pages of a big board: the page and the JSON made from its standings, and all of it
// written into a folder as a session's end writes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "league/web.h"
#include "platform/linux_basics.h"

namespace {

league::Standings BigBoard(int players) {
  league::Standings s;
  s.board = "HZB Nationals BBS";
  s.month = 12;
  s.year = 2026;
  s.king = "JOHN DOE";
  s.purse = 123456.78;
  for (int i = 0; i < players; ++i)
    s.players.push_back({"PULLER <" + std::to_string(i) + "> & CO", 1e6 - i * 13.5, i % 100, i % 7,
                         5 + i % 10, 1 + i % 5, "12-24-2026"});
  return s;
}

void BM_StandingsHtml(benchmark::State& st) {
  const league::Standings s = BigBoard(static_cast<int>(st.range(0)));
  std::size_t bytes = 0;
  for (auto _ : st) bytes = league::StandingsHtml(s, 1798146163).size();
  st.SetItemsProcessed(st.iterations() * st.range(0));
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StandingsHtml)->Arg(20)->Arg(1000)->Arg(10000);

void BM_StandingsJson(benchmark::State& st) {
  const league::Standings s = BigBoard(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(league::StandingsJson(s, 1798146163));
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_StandingsJson)->Arg(20)->Arg(1000)->Arg(10000);

// Both files replaced whole (temporary, fsync, rename): what a session's end adds.
void BM_WriteWebPages(benchmark::State& st) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-web-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  platform::RealFiles files(tmpl);
  const league::Standings s = BigBoard(static_cast<int>(st.range(0)));
  for (auto _ : st)
    if (!league::WriteWebPages(files, "web", s, 1798146163).ok) st.SkipWithError("write failed");
  std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_WriteWebPages)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
