// The coordinator of 250 boards of 1,000 players each: taking their packets (every check,
// signatures included), merging, settling the month and sealing every board's answer; and the
// merge and settlement alone, as the pure function of the registers held. Reports the packet
// sizes per board.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "national/node.h"
#include "national/packet.h"
#include "national/roster.h"
#include "national/sections.h"
#include "national/standings.h"
#include "platform/linux_basics.h"
#include "support/fake_mail.h"

namespace {

// The sending boards, numbered 2 to 251; board 1 is the coordinator.
constexpr int kBoards = 250;
constexpr int kPlayers = 1000;
constexpr int kLeague = 5;
// The packet headers and BoardPlayers write the same year and month as plain numbers, so a change
// here must be made there too.
const int kSeason = national::SeasonOf(2026, 12);

// Makes the same players on every call, so runs compare. The board number in each name keeps names
// apart across boards, and the remainder spreads the cash over 10,000 to 1,010,002: player 1 of
// board 2 gets 10000 + 15838 + 104729 = 130567.
league::Standings BoardPlayers(int board) {
  league::Standings s;
  s.board = "BOARD NUMBER " + std::to_string(board);
  s.month = 12;
  s.year = 2026;
  s.king = "THE KING OF " + std::to_string(board);
  s.purse = 123456;
  for (int i = 0; i < kPlayers; ++i)
    s.players.push_back({"PULLER " + std::to_string(board) + "/" + std::to_string(i),
                         10000.0 + (board * 7919 + i * 104729) % 1000003, 25, 2, 7, 3,
                         "12-20-2026"});
  return s;
}

// The coordinator's folder with its key pair and roster, plus one sealed packet per sending board
// held in memory. Making keys and sealing happen here, outside the timed loops. The unsealed
// standings are kept as well, for the benchmark that merges without packets.
struct Fixture {
  std::string dir;
  national::Config config;
  std::vector<std::pair<std::string, std::string>> packets;  // name, bytes
  std::vector<league::Standings> standings;

  Fixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-national-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    platform::RealFiles files(dir);
    national::PublicKey coordinatorKey;
    if (!national::MakeKeyPair(files, &coordinatorKey).empty()) std::abort();
    config.league = kLeague;
    config.board = 1;
    config.coordinator = 1;
    config.transport.inbound = dir + "/in";
    config.transport.outbound = dir + "/out";
    national::Roster roster;
    roster.boards.push_back({1, "HEAD OFFICE", {1, 1, 1, 0}, "Ames", coordinatorKey});
    for (int b = 2; b < kBoards + 2; ++b) {
      national::RosterEntry e{
          b, "BOARD NUMBER " + std::to_string(b), {1, 1, b, 0}, "Somewhere", {}};
      // The public half goes into the roster entry and the secret half seals this board's packet;
      // the secret is not kept after this pass.
      national::SecretKey sk;
      crypto_sign_keypair(e.key.data(), sk.bytes.data());
      roster.boards.push_back(e);
      national::Header h;
      h.league = kLeague;
      h.year = 2026;
      h.month = 12;
      h.source = b;
      h.destination = 1;
      h.sequence = 1000 + static_cast<uint64_t>(b);
      // Earlier than inSeason, the time given to the run that takes the packets, so none is dated
      // after that run.
      h.made = national::SeasonEnd(kSeason) - 86400;
      standings.push_back(BoardPlayers(b));
      packets.emplace_back(
          national::PacketName(b, 1, static_cast<uint32_t>(h.sequence)),
          national::SealPacket(h,
                               national::WrapBody(national::Kind::kBoard, h.version,
                                                  national::EncodeBoardStandings(standings.back()),
                                                  {}),
                               sk));
    }
    // Written after the loop, once the roster holds every board and its key.
    files.WriteAtomic(national::kRosterFile, national::FormatRoster(roster));
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on the first call and shared by both benchmarks, so the keys and packets are made once. As
// a static it is destroyed at normal program exit, which removes the folder.
Fixture& Shared() {
  static Fixture f;
  return f;
}

// Times two coordinator runs per iteration over one folder: the first, before the season ends,
// takes the packets, and the second, after the settling time, closes the month. The second depends
// on what the first stored, so their order is fixed.
void BM_TakeMergeSettleAndAnswer250Boards(benchmark::State& s) {
  Fixture& f = Shared();
  platform::RealFiles files(f.dir);
  const int64_t inSeason = national::SeasonEnd(kSeason) - 3600;
  const int64_t settled = national::SettlesAt(kSeason, f.config.graceDays) + 60;
  std::size_t answerBytes = 0;
  // The benchmark's own time covers both runs together; these split it.
  double takeMs = 0, settleMs = 0;
  for (auto _ : s) {
    s.PauseTiming();
    // Clears what the last iteration stored, so each one takes the packets afresh. Neither call
    // fails when the path does not exist, as on the first pass.
    std::filesystem::remove_all(f.dir + "/NATHELD");
    std::filesystem::remove(f.dir + "/NATSTATE.TXT");
    // New for each iteration, so the letters counted below are from this one alone.
    fakes::FakeNet net;
    fakes::FakeTransport mail(net, {1, 1, 1, 0});
    auto& in = net.Of({1, 1, 1, 0}).inbound;
    for (const auto& [name, bytes] : f.packets) in[name] = bytes;
    s.ResumeTiming();

    const auto t0 = std::chrono::steady_clock::now();
    national::Board taking{files, f.config, &mail, inSeason};
    national::RunResult r = national::Run(taking, std::nullopt);
    const auto t1 = std::chrono::steady_clock::now();
    national::Board settling{files, f.config, &mail, settled};
    national::RunResult r2 = national::Run(settling, std::nullopt);
    const auto t2 = std::chrono::steady_clock::now();
    takeMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    settleMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    // A run that skipped boards would do less work and look faster, so its time is reported as an
    // error.
    if (r.taken != kBoards || r2.sent != kBoards) s.SkipWithError("not every board was taken");

    s.PauseTiming();
    // Reset each time: the counter shows the last iteration's bytes, not a sum over all.
    answerBytes = 0;
    for (const auto& l : net.Of({1, 1, 1, 0}).waiting) answerBytes += l.bytes.size();
    s.ResumeTiming();
  }
  // The run that takes the 250 packets (checks, registers, merge, answers) and the one that
  // settles the month (registers read back, merge, champion, answers), each on its own.
  s.counters["take_run_ms"] = takeMs / static_cast<double>(s.iterations());
  s.counters["settle_run_ms"] = settleMs / static_cast<double>(s.iterations());
  s.counters["board_packet_bytes"] = static_cast<double>(f.packets[0].second.size());
  s.counters["answer_packet_bytes"] = static_cast<double>(answerBytes) / kBoards;
}
BENCHMARK(BM_TakeMergeSettleAndAnswer250Boards)->Unit(benchmark::kMillisecond);

void BM_MergeAndSettle250Boards(benchmark::State& s) {
  Fixture& f = Shared();
  platform::RealFiles files(f.dir);
  // Shared() has to come first, since the fixture writes the roster read here.
  const national::Roster roster = *national::LoadRoster(files);
  // Filled before the timed loop, so only the merge and the choice of champion are measured. Index
  // i belongs to board i + 2, because the fixture adds standings from board 2 on.
  national::Registers registers;
  for (std::size_t i = 0; i < f.standings.size(); ++i)
    registers.Offer({static_cast<int>(i) + 2, kSeason, 1, 0, f.standings[i]});
  for (auto _ : s) {
    auto full = national::MergeSeason(registers, roster, kLeague, kSeason, true, 0);
    auto champion = national::ChampionOf(full);
    // Keeps the compiler from dropping the work as unused.
    benchmark::DoNotOptimize(champion);
  }
  s.counters["players"] = kBoards * kPlayers;
}
BENCHMARK(BM_MergeAndSettle250Boards)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
