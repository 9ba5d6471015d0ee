// Three boards on this machine, a coordinator and two members, each with its own data folder,
// keys, NATIONAL.CFG and (over binkd) its own mailer on its own loopback port. Callers play real
// sessions on every board; the timed event is the sysop's `talvo-sysop national run`, and the
// mail between runs is binkd's polls or a cron copy between folders. Every board must end with
// the same NATIONAL.TXT, the one its players' records give. The boards' clocks are libfaketime's,
// set for each program a board runs, so a test puts a month's end where it wants it and a board's
// clock a day ahead; the mail's faults are made on the real binaries (a kill at every system call
// on a busy flag, by strace; a run as root; binkd as the mail's own user).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include "national/bulletins.h"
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

// Where Debian puts strace.
constexpr const char* kStrace = "/usr/bin/strace";

// UTC seconds of a day at an hour.
int64_t Utc(int year, int month, int day, int hour = 0) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  return static_cast<int64_t>(timegm(&t));
}

// A December ahead of the real clock, so every board's clock is set forward (the monotonic
// clocks libfaketime moves with it never go below zero).
const int kYear = [] {
  const time_t now = time(nullptr);
  tm t{};
  gmtime_r(&now, &t);
  return t.tm_year + 1900 + 2;
}();

// The boards' clocks: each program a board runs sees the test's moment plus the board's own
// skew, going on with real time from there.
class Clocks {
 public:
  int64_t Now(int board) const {
    return start_ + skew_[static_cast<std::size_t>(board)] + (time(nullptr) - real_);
  }
  // Every board's clock to this moment (never back: a board's sequences follow its clock).
  void Set(int64_t utc) { start_ = utc - (time(nullptr) - real_); }
  void Move(int64_t seconds) { start_ += seconds; }
  void Skew(int board, int64_t seconds) { skew_[static_cast<std::size_t>(board)] = seconds; }
  // The environment that gives a program this board's clock, speed times faster.
  std::vector<std::string> Env(int board, int speed = 1) const {
    const int64_t off = Now(board) - time(nullptr);
    std::string faketime = "FAKETIME=" + std::string(off < 0 ? "-" : "+") +
                           std::to_string(off < 0 ? -off : off);
    if (speed != 1) faketime += " x" + std::to_string(speed);
    return {"LD_PRELOAD=" + fakes::FakeTimeLibrary(), faketime,
            "ASAN_OPTIONS=verify_asan_link_order=0"};
  }

 private:
  int64_t start_ = Utc(kYear, 12, 10, 12);  // mid-December, far from the month's ends
  int64_t real_ = time(nullptr);
  std::vector<int64_t> skew_ = std::vector<int64_t>(3, 0);
};

// The month marker and a player record of a board's league month.
struct Month {
  int month, year;
};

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

class Boards : public ::testing::Test {
 protected:
  virtual TransportKind Kind() const = 0;
  void SetUp() override {
    REQUIRE_TOOL(fakes::FakeTimeLibrary(), "libfaketime (package faketime)");
    if (Kind() == TransportKind::kBinkd) {
      REQUIRE_TOOL(fakes::Found({binkd_harness::kBinkd}), "binkd");
      auto binkd = std::make_unique<BinkdMail>();
      ASSERT_TRUE(binkd->started());
      mail_ = std::move(binkd);
    } else {
      mail_ = std::make_unique<FolderMail>();
    }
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
      // The leader's file as the month's sessions left it (none would start a new month).
      b.runner->WriteFile("HIGHPLYR.TXT", " 1.) " + seeded[i].first + " $1\r\n");
      SetPlayers(b, Month{12, kYear}, {seeded[i]});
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

  // talvo-sysop on a board's data folder, by the board's clock; prefix runs it (as another
  // user, under strace), with the umask given (else the test's).
  Tool Sysop(const Board& b, std::vector<std::string> args,
             const std::vector<std::string>& prefix = {}, const std::string& umask = "") {
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     (umask.empty() ? "" : "umask " + umask + "; ") +
                                         "exec \"$@\" 2>&1",
                                     "sh"};
    argv.insert(argv.end(), prefix.begin(), prefix.end());
    for (const std::string& a : {std::string(TALVO_SYSOP_BINARY), std::string("--data"), b.data})
      argv.push_back(a);
    argv.insert(argv.end(), args.begin(), args.end());
    const fakes::Ran ran =
        fakes::RunProgram(argv, scratch_.File("tool.out"), 30000, clocks_.Env(b.index));
    return {ran.status, ran.out};
  }

  // A board's league as its sessions would have left it in that month: the marker and the
  // players (last played on the 1st).
  static void SetPlayers(Board& b, Month m, const std::vector<std::pair<std::string, double>>& who) {
    char marker[40];
    std::snprintf(marker, sizeof marker, "%02d-01-%04d\r\n", m.month, m.year);
    b.runner->WriteFile("NUMONTH.DAT", marker);
    std::string players;
    for (const auto& [name, cash] : who)
      players += league::EncodePlayer(fakes::NewPlayer(name, cash, m.month, 1, m.year));
    b.runner->WriteFile("PLAYERS.DAT", players);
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
    b.runner->SetEnvironment(clocks_.Env(b.index, 20));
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
      EXPECT_EQ(all.size() % league::kPlayerRecordSize, 0u);
      for (std::size_t at = 0; at + league::kPlayerRecordSize <= all.size();
           at += league::kPlayerRecordSize) {
        const league::PlayerRecord r =
            league::DecodePlayer(std::string_view(all).substr(at, league::kPlayerRecordSize));
        rows.push_back({std::string(base::TrimRight(league::Text(r.name))), kNames[b.index],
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
  Clocks clocks_;
  fakes::TempDir scratch_;
  std::vector<Board> boards_;
  int taken_ = 0, rejected_ = 0, sent_ = 0, sessions_ = 0;
  double sessionSeconds_ = 0;
};

class ThreeBoards : public Boards, public ::testing::WithParamInterface<TransportKind> {
 protected:
  TransportKind Kind() const override { return GetParam(); }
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
  EXPECT_NE(expected.find("League 7, " + national::MonthText(kYear, 12) + ", as of"),
            std::string::npos)
      << expected;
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
  Play(boards_[1], "NEW FACE", false);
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

// The cases of the mail itself, over real binkd.
class OverBinkd : public Boards {
 protected:
  TransportKind Kind() const override { return TransportKind::kBinkd; }
  binkd_harness::Network& net() { return static_cast<BinkdMail&>(*mail_).net(); }
  std::string Outbound(int board) { return net().node(board).outbound; }
  std::string Status(const Board& b) {
    const Tool t = Sysop(b, {"national", "status"});
    EXPECT_EQ(t.status, 0) << t.out;
    return t.out;
  }
  std::string Log(const Board& b) { return b.runner->ReadFile("NATIONAL.LOG"); }
  // The names of the packets a board's outbound holds for binkd to send.
  std::vector<std::string> Waiting(int board) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Outbound(board) + "/.talvo", ec))
      if (e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
    return names;
  }
};

// A name shared by two packets made a multiple of 81 seconds apart made binkd keep the second
// as NAME.1, which no run took; now each has its own name, a file binkd renamed is taken like
// any other, checks first, and of two packets of one board in one inbound the newer is taken.
TEST_F(OverBinkd, PacketsEightyOneSecondsApartBothArriveAndTheNewerIsTaken) {
  Board& member = boards_[1];
  SetPlayers(member, Month{12, kYear}, {{"RUSTY NAIL", 35000}, {"FIRST PACKET", 1000}});
  ASSERT_EQ(Sysop(member, {"national", "run"}).status, 0);
  mail_->Carry();
  ASSERT_EQ(net().Files(kHub).size(), 1u);
  clocks_.Move(81);
  SetPlayers(member, Month{12, kYear}, {{"RUSTY NAIL", 35000}, {"SECOND PACKET", 2000}});
  ASSERT_EQ(Sysop(member, {"national", "run"}).status, 0);
  // A file of no packet left under the new packet's name: binkd keeps the packet beside it.
  const std::vector<std::string> waiting = Waiting(1);
  ASSERT_EQ(waiting.size(), 1u);
  const std::string junk = net().node(kHub).inbound + "/" + waiting[0];
  if (!fs::exists(junk)) WriteFile(junk, "not a packet");
  mail_->Carry();
  EXPECT_EQ(net().Files(kHub).size(), 3u) << net().Log(kHub);

  const Tool run = Sysop(boards_[kHub], {"national", "run"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "took 1, rejected 1, sent 2, superseded 1")
      << run.out;
  const std::string national = boards_[kHub].runner->ReadFile("NATIONAL.TXT");
  EXPECT_NE(national.find("SECOND PACKET"), std::string::npos) << national;
  EXPECT_EQ(national.find("FIRST PACKET"), std::string::npos) << national;
  const std::string log = Log(boards_[kHub]);
  EXPECT_NE(log.find("took " + waiting[0] + ".1 from board 2"), std::string::npos) << log;
  EXPECT_NE(log.find("rejected " + waiting[0] + " (board 2): league: no packet header"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("superseded "), std::string::npos) << log;
  EXPECT_TRUE(net().Files(kHub).empty());
}

// A member a day ahead sent January while the coordinator was still in December: every board
// showed January with that one board's players. Now its packet is held, not shown, and named in
// both boards' status; the month shown is the coordinator's, through its grace days, and
// December settles when the coordinator's clock says.
TEST_F(OverBinkd, AMemberADayAheadAtTheMonthsEndMovesNoMonth) {
  clocks_.Set(Utc(kYear, 12, 31, 10));
  clocks_.Skew(1, 86400);
  SetPlayers(boards_[1], Month{1, kYear + 1}, {{"EARLY BIRD", 99000}});
  SetPlayers(boards_[2], Month{12, kYear}, {{"LUG NUT", 5000}, {"LATE DECEMBER", 7000}});
  Round();
  const std::string december = national::MonthText(kYear, 12);
  const std::string january = national::MonthText(kYear + 1, 1);
  const std::string shown = boards_[kHub].runner->ReadFile("NATIONAL.TXT");
  EXPECT_NE(shown.find("League 7, " + december + ", as of"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("EARLY BIRD"), std::string::npos) << shown;
  EXPECT_NE(shown.find("LATE DECEMBER"), std::string::npos) << shown;
  for (int m : kMembers) EXPECT_EQ(boards_[m].runner->ReadFile("NATIONAL.TXT"), shown) << m;
  const std::string hub = Status(boards_[kHub]);
  // A day, less the mail's moments on the way.
  const std::string aDay = "2[34] hours";
  EXPECT_THAT(hub, ::testing::ContainsRegex("  held: its standings for " + january +
                                            ", shown once that month begins here \\(board 2's "
                                            "clock runs at least " + aDay +
                                            " ahead of this board's\\)\n"));
  EXPECT_THAT(hub, ::testing::ContainsRegex("  clock: board 2's runs at least " + aDay +
                                            " ahead of this board's\n"));
  EXPECT_THAT(Status(boards_[1]),
              ::testing::ContainsRegex("  clock: this board's runs at least " + aDay +
                                       " ahead of the coordinator's\n"));
  EXPECT_EQ(Status(boards_[2]).find("clock:"), std::string::npos);

  // January on the coordinator's clock: December, in its grace days, is still what is shown,
  // and nothing is settled before they end.
  clocks_.Set(Utc(kYear + 1, 1, 3, 12));
  Round();
  EXPECT_NE(boards_[kHub].runner->ReadFile("NATIONAL.TXT").find("League 7, " + december),
            std::string::npos);
  EXPECT_EQ(boards_[kHub].runner->ReadFile("NATHIGH.TXT").find("12-" + std::to_string(kYear)),
            std::string::npos);
  clocks_.Set(Utc(kYear + 1, 1, 4, 1));
  Round();
  const std::string settled = boards_[kHub].runner->ReadFile("NATIONAL.TXT");
  EXPECT_NE(settled.find("League 7, " + january + ", as of"), std::string::npos) << settled;
  EXPECT_NE(settled.find("EARLY BIRD"), std::string::npos) << settled;
  EXPECT_NE(settled.find("FINAL STANDINGS, " + december), std::string::npos) << settled;
  EXPECT_NE(boards_[kHub].runner->ReadFile("NATHIGH.TXT").find(" 12-" + std::to_string(kYear) +
                                                             ".) OLD TIMER"),
            std::string::npos);
  for (int m : kMembers) EXPECT_EQ(boards_[m].runner->ReadFile("NATIONAL.TXT"), settled) << m;
  EXPECT_EQ(rejected_, 0);
}

// A run as root with umask 022 left the flow file 0644 and the staging folder root's: binkd, as
// the mail's user, could not use them while the run said it sent. Now what is handed over is the
// outbound's group's to read and write, whatever the umask.
TEST_F(OverBinkd, ARunAsRootWithUmask022LeavesBinkdAsTheMailUserAbleToSend) {
  const std::optional<binkd_harness::User> ftn = binkd_harness::MailUser();
  if (!ftn) GTEST_SKIP() << "needs root and Debian's ftn user";
  for (int i = 0; i < net().size(); ++i) net().RunAs(i, ftn->uid, ftn->gid);
  ASSERT_TRUE(net().StartAll(binkd_harness::Network::Mode::kServerOnly));
  SetPlayers(boards_[1], Month{12, kYear}, {{"RUSTY NAIL", 35000}, {"ROOT RUN", 4000}});
  const Tool run = Sysop(boards_[1], {"national", "run"}, {}, "022");
  ASSERT_EQ(run.status, 0) << run.out;
  for (const std::string& handed : {Outbound(1) + "/00640001.flo", Outbound(1) + "/.talvo"}) {
    struct stat st {};
    ASSERT_EQ(stat(handed.c_str(), &st), 0) << handed;
    EXPECT_EQ(st.st_gid, ftn->gid) << handed;
    EXPECT_EQ(st.st_mode & 060, 060u) << handed;
  }
  mail_->Carry();
  EXPECT_EQ(net().Files(kHub).size(), 1u) << net().Log(1);
  // binkd deleted what it sent, and the flow file with it.
  EXPECT_TRUE(Waiting(1).empty()) << net().Log(1);
  EXPECT_FALSE(fs::exists(Outbound(1) + "/00640001.flo")) << net().Log(1);
  const Tool hub = Sysop(boards_[kHub], {"national", "run"});
  EXPECT_EQ(hub.out.substr(0, 8), "took 1, ") << hub.out;
}

// A packet lost on its way: the member's status says it was not taken, the member sends it
// again after ResendHours, and the coordinator's answer tells it it was taken.
TEST_F(OverBinkd, ALostPacketIsSentAgainAndAcknowledged) {
  Round();  // every board has the coordinator's roster
  Board& member = boards_[1];
  SetPlayers(member, Month{12, kYear}, {{"RUSTY NAIL", 35000}, {"LOST AND FOUND", 3000}});
  ASSERT_EQ(Sysop(member, {"national", "run"}).status, 0);
  mail_->Carry();
  for (const std::string& name : net().Files(kHub))
    fs::remove(net().node(kHub).inbound + "/" + name);
  Run(boards_[kHub]);
  mail_->Carry();
  // The answer came; nothing changed and nothing is due: nothing goes.
  const Tool quiet = Sysop(member, {"national", "run"});
  EXPECT_EQ(quiet.out.substr(0, quiet.out.find('\n')), "took 1, rejected 0, sent 0") << quiet.out;
  const std::string lost = Status(member);
  EXPECT_NE(lost.find("        sent, not yet taken"), std::string::npos) << lost;
  EXPECT_EQ(boards_[kHub].runner->ReadFile("NATIONAL.TXT").find("LOST AND FOUND"),
            std::string::npos);

  clocks_.Move(6 * 3600 + 60);
  const Tool again = Sysop(member, {"national", "run"});
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "took 0, rejected 0, sent 1") << again.out;
  EXPECT_NE(Log(member).find("sent again: sequence "), std::string::npos) << Log(member);
  mail_->Carry();
  Run(boards_[kHub]);
  mail_->Carry();
  Run(member);
  EXPECT_NE(boards_[kHub].runner->ReadFile("NATIONAL.TXT").find("LOST AND FOUND"),
            std::string::npos);
  const std::string status = Status(member);
  EXPECT_NE(status.find("        taken by the coordinator "), std::string::npos) << status;
  EXPECT_EQ(status.find("not yet taken"), std::string::npos) << status;
  EXPECT_EQ(rejected_, 0);
}

// A kill between a busy flag's creation and its content left an empty flag that stopped the
// board's mail for good. Now the run is killed at every system call on the flag and its draft
// in turn: each time the next run sends, and no flag is left.
TEST_F(OverBinkd, KilledAtEveryStepOfTheBusyFlagTheNextRunSends) {
  const std::string strace = access(kStrace, X_OK) == 0 ? kStrace : "";
  REQUIRE_TOOL(strace, "strace");
  Board& member = boards_[1];
  const std::string bsy = Outbound(1) + "/00640001.bsy";
  // The sanitizers' leak check cannot run under a tracer.
  const std::vector<std::string> watch = {"/usr/bin/env",
                                          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                          strace,
                                          "-f",
                                          "-qq",
                                          "-P",
                                          bsy,
                                          "-P",
                                          Outbound(1) + "/.talvo-flag"};
  int players = 0;
  auto changed = [&] {
    ++players;
    SetPlayers(member, Month{12, kYear},
               {{"RUSTY NAIL", 35000}, {"KILLED " + std::to_string(players), 100.0 * players}});
  };
  // The steps, from a run that is not killed: each system call's name and how many of that
  // name came before it.
  changed();
  std::vector<std::string> traced = watch;
  traced.insert(traced.end(), {"-o", scratch_.File("trace")});
  ASSERT_EQ(Sysop(member, {"national", "run"}, traced).status, 0);
  std::vector<std::pair<std::string, int>> steps;
  std::map<std::string, int> seen;
  for (const std::string& line : base::TextLines(ReadFile(scratch_.File("trace")))) {
    // "<pid>  <call>(<arguments>) = <result>"
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    call = call.substr(0, call.find('('));
    if (call.empty() || !std::isalpha(static_cast<unsigned char>(call[0])) ||
        line.find("resumed>") != std::string::npos)
      continue;
    steps.emplace_back(call, ++seen[call]);
  }
  ASSERT_GE(steps.size(), 3u);
  for (const auto& [call, nth] : steps) {
    SCOPED_TRACE(call + " #" + std::to_string(nth));
    changed();
    std::vector<std::string> kill = watch;
    kill.insert(kill.end(), {"-o", "/dev/null", "-e",
                             "inject=" + call + ":signal=KILL:when=" + std::to_string(nth)});
    EXPECT_EQ(Sysop(member, {"national", "run"}, kill).status, 128 + SIGKILL);
    const Tool next = Sysop(member, {"national", "run"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_FALSE(fs::exists(bsy));
    EXPECT_EQ(Waiting(1).size(), 1u);
  }
  mail_->Carry();
  Run(boards_[kHub]);
  EXPECT_NE(boards_[kHub].runner->ReadFile("NATIONAL.TXT").find("KILLED " + std::to_string(players)),
            std::string::npos);
}

}  // namespace
