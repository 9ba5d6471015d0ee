// Three boards on this machine, a coordinator and two members, each with its own data folder,
// keys, NATIONAL.CFG and (over binkd) its own mailer on its own loopback port. Callers play real
// sessions on every board; the timed event is the sysop's `talvo-sysop national run`, and the
// mail between runs is binkd's polls or a cron copy between folders. Every board must end with
// the same NATIONAL.TXT, the one its players' records give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/money.h"
#include "base/text.h"
#include "game/game.h"
#include "league/bulletins.h"
#include "national/packet.h"
#include "national/transport.h"
#include "support/binkd_harness.h"
#include "support/programs.h"
#include "support/session_runner.h"

namespace {

namespace fs = std::filesystem;
using fakes::SessionRunner;
using national::FtnAddress;
using national::TransportConfig;
using national::TransportKind;

constexpr int kHub = 0;
constexpr int kLeague = 7;
const std::vector<FtnAddress> kAddresses = {{1, 100, 1}, {1, 100, 2}, {1, 100, 3}};
const std::vector<int> kMembers = {1, 2};
// The boards' names, as their TALVO.CFG and the roster give them, and where they are.
const std::vector<std::string> kNames = {"HEAD OFFICE BBS", "DIRT ROAD BBS", "MUD FLATS"};
const std::vector<std::string> kPlaces = {"Ames, Iowa", "Boone, Iowa", "Story City"};

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// How the files travel between the boards.
class Mail {
 public:
  virtual ~Mail() = default;
  virtual TransportConfig Config(int board) = 0;
  // One round of the mail: every member's poll of the coordinator, or the cron copy.
  virtual void Carry() = 0;
  // What the mailer wrote about its sessions, for a failure's message.
  virtual std::string Log(int) { return ""; }
};

class BinkdMail : public Mail {
 public:
  BinkdMail() : net_(kAddresses) {
    // Members call the coordinator; it holds their mail until they poll.
    net_.Star(kHub, kMembers, /*hubCalls=*/false);
    started_ = net_.StartAll(binkd_harness::Network::Mode::kServerOnly);
  }
  bool started() const { return started_; }
  TransportConfig Config(int board) override { return net_.node(board).Transport(); }
  void Carry() override {
    for (int m : kMembers) EXPECT_TRUE(net_.Poll(m, kHub)) << net_.Log(m) << net_.Log(kHub);
  }
  std::string Log(int board) override { return net_.Log(board); }
  binkd_harness::Network& net() { return net_; }

 private:
  binkd_harness::Network net_;
  bool started_ = false;
};

// Plain folders: each board's outbound and inbound; the carrier is the sysop's cron job,
// which copies whole files and names the destination by the file's name.
class FolderMail : public Mail {
 public:
  FolderMail() {
    for (size_t i = 0; i < kAddresses.size(); ++i) {
      fs::create_directories(Out(static_cast<int>(i)));
      fs::create_directories(In(static_cast<int>(i)));
    }
  }
  TransportConfig Config(int board) override {
    return TransportConfig{TransportKind::kFolders, Out(board), In(board)};
  }
  void Carry() override {
    for (size_t i = 0; i < kAddresses.size(); ++i) {
      for (const auto& e : fs::directory_iterator(Out(static_cast<int>(i)))) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name[0] == '.') continue;  // the board's staging folder
        // The packet's name says which board it is for (indexes from 1).
        const auto parts = national::ParsePacketName(name);
        ASSERT_TRUE(parts) << name;
        const int to = parts->destination - 1;
        // As a copy by cron: whole, under a temporary name, then renamed; the original goes.
        const std::string tmp = In(to) + "/.copy." + name;
        WriteFile(tmp, ReadFile(e.path().string()));
        fs::rename(tmp, In(to) + "/" + name);
        fs::remove(e.path());
      }
    }
  }

 private:
  std::string Out(int board) const { return dir_.File("board" + std::to_string(board) + "-out"); }
  std::string In(int board) const { return dir_.File("board" + std::to_string(board) + "-in"); }
  fakes::TempDir dir_;
};

// A board: its data folder, where its door runs (TALVO.CFG, DOOR.SYS) and the tool works.
struct Board {
  int index = 0;  // 0 the coordinator; its roster index is index + 1
  std::unique_ptr<SessionRunner> runner;
  std::string data;
  std::string key;  // the key line of its NATIONAL.PUB
};

struct Tool {
  int status = -1;
  std::string out;  // standard output and error together
};

// A player of a board as the national standings rank him.
struct Row {
  std::string name, board;
  int index = 0;
  double cash = 0;
};

// The current month, for the month marker of the boards' seeded players.
struct Month {
  int month, day, year;
};
Month Now() {
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900};
}

// The ranked lines of a national bulletin: " 1.) NAME  BOARD  $CASH".
std::vector<std::string> Ranked(const std::string& bulletin) {
  std::vector<std::string> out;
  for (const std::string& line : base::TextLines(bulletin))
    if (line.size() > 6 && line.substr(3, 3) == ".) ") out.push_back(line);
  return out;
}

std::string Fit(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

class ThreeBoards : public ::testing::TestWithParam<TransportKind> {
 protected:
  void SetUp() override {
    if (GetParam() == TransportKind::kBinkd) {
      REQUIRE_TOOL(fakes::Found({binkd_harness::kBinkd}), "binkd");
      auto binkd = std::make_unique<BinkdMail>();
      ASSERT_TRUE(binkd->started());
      mail_ = std::move(binkd);
    } else {
      mail_ = std::make_unique<FolderMail>();
    }
    const Month m = Now();
    char marker[40];
    std::snprintf(marker, sizeof marker, "%02d-01-%04d\r\n", m.month, m.year);
    // One player each from earlier in the month, so the boards' lists interleave.
    const std::vector<std::pair<std::string, double>> seeded = {
        {"OLD TIMER", 20000.50}, {"RUSTY NAIL", 35000}, {"LUG NUT", 5000}};
    for (size_t i = 0; i < kAddresses.size(); ++i) {
      Board b;
      b.index = static_cast<int>(i);
      b.runner = std::make_unique<SessionRunner>();
      b.data = b.runner->dir().path();
      b.runner->WriteFile("TALVO.CFG",
                          fakes::MakeConfig(kNames[i], "The Sysop", {"WebFolder=web"}));
      b.runner->WriteFile("NUMONTH.DAT", marker);
      // The leader's file as the month's sessions left it (none would start a new month).
      b.runner->WriteFile("HIGHPLYR.TXT", " 1.) " + seeded[i].first + " $1\r\n");
      b.runner->WriteFile("PLAYERS.DAT",
                          game::EncodePlayer(fakes::NewPlayer(seeded[i].first, seeded[i].second,
                                                              m.month, 1, m.year)));
      const Tool keygen = Sysop(b, {"national", "keygen"});
      ASSERT_EQ(keygen.status, 0) << keygen.out;
      const std::vector<std::string> pub = base::TextLines(b.runner->ReadFile("NATIONAL.PUB"));
      ASSERT_GE(pub.size(), 2u);
      b.key = pub[1];
      EXPECT_NE(keygen.out.find(b.key), std::string::npos) << keygen.out;
      boards_.push_back(std::move(b));
    }
    for (Board& b : boards_) b.runner->WriteFile("NATIONAL.CFG", Cfg(b));
    for (const Board& b : boards_) {
      const Tool add =
          Sysop(boards_[kHub],
                {"national", "add", std::to_string(b.index + 1), kNames[b.index],
                 national::FormatFtnAddress(kAddresses[b.index]), kPlaces[b.index], b.key});
      ASSERT_EQ(add.status, 0) << add.out;
    }
    for (Board& b : boards_) {
      const Tool check = Sysop(b, {"national", "check"});
      EXPECT_EQ(check.status, 0) << b.index << ": " << check.out;
      EXPECT_EQ(check.out, "the set-up is sound\n");
    }
  }

  // NATIONAL.CFG as the guide tells a sysop to write it, from the mail's folders.
  std::string Cfg(const Board& b) {
    const TransportConfig t = mail_->Config(b.index);
    std::string c =
        "; " + kNames[b.index] + " in league " + std::to_string(kLeague) +
        "\nLeague=" + std::to_string(kLeague) + "\nBoard=" + std::to_string(b.index + 1) +
        "\nCoordinator=1\nTransport=" + (t.kind == TransportKind::kBinkd ? "binkd" : "folders") +
        "\nOutbound=" + t.outbound + "\nInbound=" + t.inbound + "\n";
    if (t.kind == TransportKind::kBinkd) c += "Zone=" + std::to_string(t.defaultZone) + "\n";
    if (b.index != kHub)
      c += "CoordinatorKey=" + boards_[kHub].key +
           "\nCoordinatorAddress=" + national::FormatFtnAddress(kAddresses[kHub]) + "\n";
    return c;
  }

  // talvo-sysop on a board's data folder.
  Tool Sysop(const Board& b, std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh", "-c",  "exec \"$@\" 2>&1", "sh", TALVO_SYSOP_BINARY,
                                     "--data",  b.data};
    argv.insert(argv.end(), args.begin(), args.end());
    const fakes::Ran ran = fakes::RunProgram(argv, scratch_.File("tool.out"), 20000);
    return {ran.status, ran.out};
  }

  // The board's timed event; what it took, refused and sent is counted.
  void Run(Board& b) {
    const Tool run = Sysop(b, {"national", "run"});
    EXPECT_EQ(run.status, 0) << b.index << ": " << run.out << mail_->Log(b.index);
    int took = 0, rejected = 0, sent = 0;
    ASSERT_EQ(
        std::sscanf(run.out.c_str(), "took %d, rejected %d, sent %d", &took, &rejected, &sent), 3)
        << run.out;
    taken_ += took;
    rejected_ += rejected;
    sent_ += sent;
  }

  // One caller's session on the board's door: to the menu, one run of the tractor pull when
  // pull, then quit, answering every other screen with ENTER.
  void Play(Board& b, const std::string& caller, bool pull) {
    SCOPED_TRACE(caller);
    fakes::DoorSysCaller c;
    c.name = caller;
    b.runner->WriteFile("DOOR.SYS", fakes::MakeDoorSys(c));
    // The game's pauses pass quickly where libfaketime is installed; what the boards do with
    // the clock's date is the same.
    if (!fakes::FakeTimeLibrary().empty()) b.runner->SetEnvironment(fakes::SpedUpClock(20));
    const auto started = std::chrono::steady_clock::now();
    b.runner->Start();
    bool pulled = !pull;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (b.runner->Running() && std::chrono::steady_clock::now() < giveUp) {
      if (b.runner->screen().Dump().find("Choose") != std::string::npos) {
        b.runner->Type(pulled ? "q" : "1");
        pulled = true;
        b.runner->WaitGone("Choose", 2000);
        continue;
      }
      b.runner->Type("\r");
      b.runner->Pump(30);
    }
    if (b.runner->Running()) {
      ADD_FAILURE() << "the session never ended:\n" << b.runner->screen().Dump();
      b.runner->Signal(SIGKILL);
    }
    EXPECT_EQ(b.runner->WaitExit(5000), 0) << b.runner->errors();
    ++sessions_;
    sessionSeconds_ +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  // Every board's players, ranked as the national standings rank them: cash, most first; ties
  // by board, then name.
  std::vector<Row> FromTheRecords() const {
    std::vector<Row> rows;
    for (const Board& b : boards_) {
      const std::string all = b.runner->ReadFile("PLAYERS.DAT");
      EXPECT_EQ(all.size() % game::kPlayerRecordSize, 0u);
      for (std::size_t at = 0; at + game::kPlayerRecordSize <= all.size();
           at += game::kPlayerRecordSize) {
        const game::PlayerRecord r =
            game::DecodePlayer(std::string_view(all).substr(at, game::kPlayerRecordSize));
        rows.push_back({std::string(base::TrimRight(game::Text(r.name))), kNames[b.index],
                        b.index + 1, r.cash});
      }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
      if (x.cash != y.cash) return x.cash > y.cash;
      if (x.index != y.index) return x.index < y.index;
      return x.name < y.name;
    });
    return rows;
  }

  // The whole round of the mail: the members' runs send, the coordinator's takes and merges,
  // the members' take the merge.
  void Round() {
    for (int m : kMembers) Run(boards_[m]);
    mail_->Carry();
    Run(boards_[kHub]);
    mail_->Carry();
    for (int m : kMembers) Run(boards_[m]);
  }

  std::unique_ptr<Mail> mail_;
  fakes::TempDir scratch_;
  std::vector<Board> boards_;
  int taken_ = 0, rejected_ = 0, sent_ = 0, sessions_ = 0;
  double sessionSeconds_ = 0;
};

TEST_P(ThreeBoards, EveryBoardEndsWithTheSameNationalFile) {
  const auto t0 = std::chrono::steady_clock::now();
  // Every board's first caller runs once; a member's second comes after the first round, so
  // the second round carries a changed standing.
  for (Board& b : boards_) Play(b, "PULLER " + std::to_string(b.index + 1), true);
  Round();
  Play(boards_[1], "LATE COMER", true);
  Play(boards_[2], "JOHN DOE", false);
  Round();

  const std::string expected = boards_[kHub].runner->ReadFile("NATIONAL.TXT");
  const std::vector<Row> rows = FromTheRecords();
  ASSERT_EQ(rows.size(), 3u + 5u);
  std::vector<std::string> want;
  for (std::size_t i = 0; i < rows.size(); ++i)
    want.push_back((i < 9 ? "  " : " ") + std::to_string(i + 1) + ".) " + Fit(rows[i].name, 23) +
                   "  " + Fit(rows[i].board, 24) + league::BulletinMoney(rows[i].cash));
  EXPECT_EQ(Ranked(expected), want) << expected;
  EXPECT_NE(expected.find("League 7, "), std::string::npos) << expected;
  EXPECT_NE(expected.find("8 players on 3 boards"), std::string::npos) << expected;
  for (int m : kMembers) {
    SCOPED_TRACE(m);
    EXPECT_EQ(boards_[m].runner->ReadFile("NATIONAL.TXT"), expected);
  }
  // Nothing was refused: every packet came whole, signed and in order.
  EXPECT_EQ(rejected_, 0);
  // Each round: two members' standings in, a merge out to each of the three boards' lists.
  EXPECT_GE(taken_, 8);

  // Every board heard the others: the coordinator each member, a member its coordinator.
  for (const Board& b : boards_) {
    SCOPED_TRACE(b.index);
    const Tool status = Sysop(b, {"national", "status"});
    EXPECT_EQ(status.status, 0) << status.out;
    EXPECT_EQ(status.out.find("from: nothing yet"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("every board was heard from within a day"), std::string::npos)
        << status.out;
  }

  // The members' web pages: national.json beside standings.json, in NATIONAL.TXT's order.
  const std::string python = fakes::Python();
  for (int m : kMembers) {
    SCOPED_TRACE(m);
    Board& b = boards_[m];
    ASSERT_TRUE(b.runner->HasFile("web/national.json"));
    EXPECT_TRUE(b.runner->HasFile("web/national.html"));
    EXPECT_TRUE(b.runner->HasFile("web/standings.json"));
    const std::string json = b.runner->ReadFile("web/national.json");
    std::size_t at = 0;
    for (const Row& r : rows) {
      const std::string entry =
          "\"name\": \"" + r.name + "\", \"board\": " + std::to_string(r.index) +
          ", \"board_name\": \"" + r.board +
          "\", \"cash\": " + std::to_string(static_cast<int64_t>(r.cash)) + ",";
      const std::size_t found = json.find(entry, at);
      EXPECT_NE(found, std::string::npos) << entry << "\n" << json;
      if (found != std::string::npos) at = found;
    }
    if (!python.empty())
      fakes::CheckJson(python, std::string(TALVO_SOURCE_DIR) + "/docs/national.schema.json",
                       b.data + "/web/national.json", scratch_);
  }
  // A session's end writes them too, and so does the tool's web command.
  fs::remove(boards_[2].data + "/web/national.json");
  Play(boards_[2], "JOHN DOE", false);
  EXPECT_TRUE(boards_[2].runner->HasFile("web/national.json"));
  fs::remove(boards_[1].data + "/web/national.json");
  const Tool web = Sysop(boards_[1], {"web"});
  EXPECT_EQ(web.status, 0) << web.out;
  EXPECT_NE(web.out.find("wrote national.json and national.html into web: 8 national players"),
            std::string::npos)
      << web.out;
  // Both from the same held standings: alike but for the moment written.
  auto unwritten = [](std::string json) {
    const std::size_t at = json.find("  \"written\": ");
    if (at != std::string::npos) json.erase(at, json.find('\n', at) - at);
    return json;
  };
  EXPECT_EQ(unwritten(boards_[1].runner->ReadFile("web/national.json")),
            unwritten(boards_[2].runner->ReadFile("web/national.json")));

  // A packet spoilt on its way (one byte of a member's waiting packet) is refused whole by the
  // coordinator, logged with its check, kept aside, and changes nothing.
  Run(boards_[1]);
  std::string spoilt;
  for (const auto& e : fs::recursive_directory_iterator(mail_->Config(1).outbound)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || !national::ParsePacketName(name)) continue;
    std::string bytes = ReadFile(e.path().string());
    ASSERT_GT(bytes.size(), 200u);
    bytes[bytes.size() / 2] ^= 0x20;
    WriteFile(e.path().string(), bytes);
    spoilt = name;
  }
  ASSERT_FALSE(spoilt.empty());
  mail_->Carry();
  const int rejectedBefore = rejected_;
  Run(boards_[kHub]);
  EXPECT_EQ(rejected_, rejectedBefore + 1);
  const std::string log = boards_[kHub].runner->ReadFile("NATIONAL.LOG");
  EXPECT_NE(log.find("rejected " + spoilt + " (board 2): signature: "), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(mail_->Config(kHub).inbound + "/rejected/" + spoilt));
  EXPECT_EQ(boards_[kHub].runner->ReadFile("NATIONAL.TXT"), expected);
  const Tool status = Sysop(boards_[kHub], {"national", "status"});
  EXPECT_NE(status.out.find("  rejected: 1, the last "), std::string::npos) << status.out;

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "three boards: %d sessions (%.1f s); packets taken %d, rejected %d, sent %d; %.1f s in all\n",
      sessions_, sessionSeconds_, taken_, rejected_, sent_, seconds);
}

INSTANTIATE_TEST_SUITE_P(Transports, ThreeBoards,
                         ::testing::Values(TransportKind::kFolders, TransportKind::kBinkd),
                         [](const auto& p) {
                           return p.param == TransportKind::kFolders ? "Folders" : "Binkd";
                         });

}  // namespace
