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
#include "national/keys.h"
#include "national/membership.h"
#include "national/node.h"
#include "national/packet.h"
#include "national/sections.h"
#include "platform/linux_basics.h"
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
        // The packet's name says which board it is for (indexes from 1; 0, a request to join,
        // is for the coordinator).
        const auto parts = national::ParsePacketName(name);
        ASSERT_TRUE(parts) << name;
        const int to = parts->destination == 0 ? kHub : parts->destination - 1;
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
  std::string fingerprint;  // its key's, as keygen showed it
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

// The system calls strace wrote to a file, each as its name and how many of that name came
// before it: the kill points of strace's inject=NAME:signal=KILL:when=N.
std::vector<std::pair<std::string, int>> Steps(const std::string& trace) {
  std::vector<std::pair<std::string, int>> steps;
  std::map<std::string, int> seen;
  for (const std::string& line : base::TextLines(ReadFile(trace))) {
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
  return steps;
}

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
  // The roster put together by hand with national add; else the test forms the league by mail.
  virtual bool ByHand() const { return true; }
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
      const std::vector<std::string> lines = base::TextLines(keygen.out);
      ASSERT_FALSE(lines.empty());
      b.fingerprint = lines.back();
      EXPECT_EQ(national::ParseFingerprint(b.fingerprint), b.fingerprint) << keygen.out;
      boards_.push_back(std::move(b));
    }
    if (!ByHand()) return;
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
  const std::vector<std::pair<std::string, int>> steps = Steps(scratch_.File("trace"));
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

// A league that runs itself: formed, changed and handed over by the tool's commands and the
// packets they send, over real binkd, every board's NATIONAL.TXT agreeing at each step. No key
// is copied: the members know the coordinator's address and key fingerprint, as its sysop read
// them out; the coordinator's sysop compares each member's fingerprint before approving it.
class ByMail : public OverBinkd {
 protected:
  bool ByHand() const override { return false; }

  // NATIONAL.CFG as the guide has a sysop write it: the coordinator names itself; a board that
  // joins names the coordinator's address and fingerprint, and nothing of its own.
  std::string JoiningCfg(const Board& b) {
    const TransportConfig t = mail_->Config(b.index);
    std::string c = "League=" + std::to_string(kLeague) + "\nTransport=binkd\nOutbound=" +
                    t.outbound + "\nInbound=" + t.inbound + "\nZone=1\n";
    if (b.index == kHub) return c + "Board=1\nCoordinator=1\n";
    return c + "CoordinatorAddress=" + national::FormatFtnAddress(kAddresses[kHub]) +
           "\nCoordinatorFingerprint=" + boards_[kHub].fingerprint + "\n";
  }

  Tool Join(Board& b) {
    return Sysop(b, {"national", "join", kNames[b.index],
                     national::FormatFtnAddress(kAddresses[b.index]), kPlaces[b.index]});
  }

  // The number the coordinator's status gives the request of the board with that fingerprint.
  std::string RequestNumber(const std::string& fingerprint) {
    for (const std::string& line : base::TextLines(Status(boards_[kHub])))
      if (line.starts_with("  request ") &&
          line.ends_with("key fingerprint " + fingerprint))
        return line.substr(10, line.find(':') - 10);
    return "";
  }

  // From nothing: the coordinator founds the league, the members ask, its sysop approves each
  // after comparing its fingerprint, one round carries the roster to every board.
  void Form() {
    for (Board& b : boards_) b.runner->WriteFile("NATIONAL.CFG", JoiningCfg(b));
    const Tool found = Sysop(boards_[kHub], {"national", "found", kNames[kHub],
                                             national::FormatFtnAddress(kAddresses[kHub]),
                                             kPlaces[kHub]});
    ASSERT_EQ(found.status, 0) << found.out;
    EXPECT_NE(found.out.find(boards_[kHub].fingerprint), std::string::npos) << found.out;
    for (int m : kMembers) {
      const Tool check = Sysop(boards_[m], {"national", "check"});
      EXPECT_EQ(check.out, "the set-up is sound\n") << m;
      const Tool join = Join(boards_[m]);
      ASSERT_EQ(join.status, 0) << join.out;
    }
    mail_->Carry();
    const Tool taken = Sysop(boards_[kHub], {"national", "run"});
    ASSERT_EQ(taken.status, 0) << taken.out;
    EXPECT_EQ(taken.out.substr(0, taken.out.find('\n')),
              "took 0, rejected 0, sent 0, requests to join 2")
        << taken.out;
    for (int m : kMembers) {
      const std::string n = RequestNumber(boards_[m].fingerprint);
      ASSERT_FALSE(n.empty()) << Status(boards_[kHub]);
      const Tool approve = Sysop(boards_[kHub], {"national", "approve", n});
      ASSERT_EQ(approve.status, 0) << approve.out;
      EXPECT_NE(approve.out.find("board " + std::to_string(m + 1) + " " + kNames[m]),
                std::string::npos)
          << approve.out;
    }
    Round();
  }

  // Every board that is in the league shows the same national standings.
  void Agree(const std::vector<int>& who = {0, 1, 2}) {
    const std::string want = boards_[static_cast<std::size_t>(who[0])].runner->ReadFile("NATIONAL.TXT");
    ASSERT_FALSE(want.empty());
    for (int b : who) EXPECT_EQ(boards_[static_cast<std::size_t>(b)].runner->ReadFile("NATIONAL.TXT"), want) << b;
  }

  // The packets waiting in a board's staging folder, one byte changed in each.
  void Spoil(int board) {
    for (const std::string& name : Waiting(board)) {
      const std::string path = Outbound(board) + "/.talvo/" + name;
      std::string bytes = ReadFile(path);
      bytes[bytes.size() / 2] ^= 0x20;
      WriteFile(path, bytes);
    }
  }
};

TEST_F(ByMail, ALeagueFormsByJoinAndApproveAloneAndTheRosterReachesEveryBoard) {
  Form();
  for (Board& b : boards_) SetPlayers(b, Month{12, kYear}, {{"PULLER " + std::to_string(b.index + 1), 1000.0 * (b.index + 2)}});
  Round();
  Agree();
  EXPECT_NE(boards_[kHub].runner->ReadFile("NATIONAL.TXT").find("3 players on 3 boards"),
            std::string::npos);
  EXPECT_EQ(rejected_, 0);
  // The roster on every board: name, town, address, when last heard; and on its web page.
  for (const Board& b : boards_) {
    SCOPED_TRACE(b.index);
    const std::string status = Status(b);
    EXPECT_NE(status.find("the roster: 3 boards"), std::string::npos) << status;
    for (std::size_t i = 0; i < kAddresses.size(); ++i)
      EXPECT_NE(status.find("  board " + std::to_string(i + 1) + " " + kNames[i] + ", " +
                            kPlaces[i] + ", " + national::FormatFtnAddress(kAddresses[i]) + ": "),
                std::string::npos)
          << status;
    EXPECT_NE(status.find("this board's key fingerprint: " + b.fingerprint), std::string::npos);
    const std::string html = b.runner->ReadFile("web/national.html");
    for (const FtnAddress& a : kAddresses)
      EXPECT_NE(html.find(">" + national::FormatFtnAddress(a) + "<"), std::string::npos) << html;
  }
  EXPECT_NE(Status(boards_[1]).find("coordinator: board 1 " + kNames[kHub] + " (1:100/1), key "
                                    "fingerprint " + boards_[kHub].fingerprint),
            std::string::npos)
      << Status(boards_[1]);
  EXPECT_NE(Status(boards_[kHub]).find("requests to join: none"), std::string::npos);

  // Someone on board 3's mail sends requests in another board's name (1:100/9), each with a
  // key of its own, by the real tool. One spoilt on its way is refused like any packet.
  fakes::TempDir rogue;
  WriteFile(rogue.File("NATIONAL.CFG"), JoiningCfg(boards_[2]));
  Board r;
  r.index = 2;
  r.data = rogue.path();
  auto ask = [&](int i) {
    fs::remove(rogue.File("NATIONAL.KEY"));
    fs::remove(rogue.File("NATIONAL.PUB"));
    ASSERT_EQ(Sysop(r, {"national", "keygen"}).status, 0);
    const Tool asked = Sysop(r, {"national", "join", "ROGUE " + std::to_string(i), "1:100/9", "Nowhere"});
    ASSERT_EQ(asked.status, 0) << asked.out;
  };
  ask(99);
  Spoil(2);
  EXPECT_TRUE(net().Poll(2, kHub)) << net().Log(2);
  const Tool spoilt = Sysop(boards_[kHub], {"national", "run"});
  EXPECT_EQ(spoilt.out.substr(0, spoilt.out.find('\n')), "took 0, rejected 1, sent 2") << spoilt.out;
  EXPECT_NE(Log(boards_[kHub]).find(" (board 0): signature: "), std::string::npos)
      << Log(boards_[kHub]);
  EXPECT_NE(Status(boards_[kHub]).find("requests to join: none"), std::string::npos);
  // A flood: three a day from one address are looked at, one kept for the sysop, the rest
  // removed with one line.
  for (int i = 0; i < 7; ++i) {
    ask(i);
    EXPECT_TRUE(net().Poll(2, kHub)) << net().Log(2);
  }
  const Tool flood = Sysop(boards_[kHub], {"national", "run"});
  EXPECT_EQ(flood.out.substr(0, flood.out.find('\n')), "took 0, rejected 2, sent 2, requests to join 1")
      << flood.out;
  EXPECT_NE(Log(boards_[kHub]).find("4 more requests to join from 1:100/9 removed unlooked-at"),
            std::string::npos)
      << Log(boards_[kHub]);
  const std::string listed = Status(boards_[kHub]);
  EXPECT_NE(listed.find("requests to join: 1 "), std::string::npos) << listed;
  // Which of the flood is kept is the mail's order: one of them.
  const std::size_t at = listed.find("  request ");
  ASSERT_NE(at, std::string::npos) << listed;
  const std::string n = listed.substr(at + 10, listed.find(':', at) - at - 10);
  EXPECT_NE(listed.find("  request " + n + ": ROGUE "), std::string::npos) << listed;
  EXPECT_NE(listed.find(", Nowhere, 1:100/9, came "), std::string::npos) << listed;
  EXPECT_NE(listed.find("the roster: 3 boards"), std::string::npos);
  Round();
  Agree();
  const Tool refused = Sysop(boards_[kHub], {"national", "refuse", n});
  EXPECT_EQ(refused.status, 0) << refused.out;
  EXPECT_NE(Status(boards_[kHub]).find("requests to join: none"), std::string::npos);
}

TEST_F(ByMail, AMemberLeavesAndItsPlayersAreGoneFromTheNextStandings) {
  Form();
  for (Board& b : boards_) SetPlayers(b, Month{12, kYear}, {{"PULLER " + std::to_string(b.index + 1), 1000.0 * (b.index + 2)}});
  Round();
  Agree();
  const Tool leave = Sysop(boards_[2], {"national", "leave"});
  ASSERT_EQ(leave.status, 0) << leave.out;
  Round();
  const std::string national = boards_[kHub].runner->ReadFile("NATIONAL.TXT");
  EXPECT_EQ(national.find("PULLER 3"), std::string::npos) << national;
  EXPECT_NE(national.find("2 players on 2 boards"), std::string::npos) << national;
  // The board that left shows the league as it was left: it got one last answer.
  Agree();
  EXPECT_NE(Log(boards_[kHub]).find("board 3 " + kNames[2] + " (1:100/3) left the league by its "
                                    "notice of "),
            std::string::npos)
      << Log(boards_[kHub]);
  EXPECT_NE(Status(boards_[2]).find("the coordinator took it off the roster"), std::string::npos)
      << Status(boards_[2]);
  EXPECT_NE(Status(boards_[1]).find("the roster: 2 boards"), std::string::npos);
  // It sends nothing more, callers or none.
  SetPlayers(boards_[2], Month{12, kYear}, {{"PULLER 3", 3000}, {"STILL PLAYING", 5}});
  const Tool quiet = Sysop(boards_[2], {"national", "run"});
  EXPECT_EQ(quiet.out.substr(0, quiet.out.find('\n')), "took 0, rejected 0, sent 0") << quiet.out;
  EXPECT_TRUE(Waiting(2).empty());

  // remove on the coordinator: the same without a notice.
  const Tool removed = Sysop(boards_[kHub], {"national", "remove", "2"});
  ASSERT_EQ(removed.status, 0) << removed.out;
  Round();
  EXPECT_EQ(boards_[kHub].runner->ReadFile("NATIONAL.TXT").find("PULLER 2"), std::string::npos);
  Agree({0, 1});
  EXPECT_EQ(rejected_, 0);
}

TEST_F(ByMail, AHandOverToBoardTwoMovesTheMailAndTheMonthSettlesThere) {
  clocks_.Set(Utc(kYear, 12, 30, 12));
  Form();
  for (Board& b : boards_)
    SetPlayers(b, Month{12, kYear},
               {{"PULLER " + std::to_string(b.index + 1), 1000.0 * (b.index + 2)},
                {"HAND " + std::to_string(b.index + 1), 300.0 + b.index}});
  Round();
  Agree();
  // In December's grace days: December is open, its standings all held on board 1.
  clocks_.Set(Utc(kYear + 1, 1, 2, 12));
  Round();
  // The sysops set up the mail with the new coordinator first: board 2 is the hub from now.
  net().Link(0, 1, "pw01");
  net().Knows(2, 1, "pw21");
  net().Knows(1, 2, "pw21", /*calls=*/false);
  ASSERT_TRUE(net().StartAll(binkd_harness::Network::Mode::kServerOnly));
  const Tool handover = Sysop(boards_[kHub], {"national", "handover", "1:100/2", boards_[1].fingerprint});
  ASSERT_EQ(handover.status, 0) << handover.out;
  EXPECT_NE(handover.out.find("board 2 " + kNames[1] + " (1:100/2, key fingerprint " +
                              boards_[1].fingerprint + ") coordinates league 7 from "),
            std::string::npos)
      << handover.out;
  // The old mail once more: board 1's last run as the coordinator sends the hand-over to every
  // board and what it holds to board 2.
  Round();
  EXPECT_NE(Status(boards_[1]).find("hand-over: this board coordinates since "), std::string::npos)
      << Status(boards_[1]);
  EXPECT_NE(Log(boards_[1]).find(": part 1 of 1 of what it held as the coordinator, for its "
                                 "hand-over to this board: 3 boards' standings of 1 months"),
            std::string::npos)
      << Log(boards_[1]);
  EXPECT_NE(Status(boards_[2]).find("coordinator: board 2 " + kNames[1] + " (1:100/2)"),
            std::string::npos)
      << Status(boards_[2]);
  EXPECT_NE(Log(boards_[2]).find("the coordinator of league 7 is board 2 (1:100/2, key fingerprint " +
                                 boards_[1].fingerprint + ") from now on"),
            std::string::npos)
      << Log(boards_[2]);
  EXPECT_NE(Status(boards_[kHub]).find("hand-over: board 2 " + kNames[1] + " (1:100/2) coordinates since"),
            std::string::npos)
      << Status(boards_[kHub]);
  // Board 3's standings go to board 2, and from there to every board.
  SetPlayers(boards_[2], Month{12, kYear}, {{"PULLER 3", 4000}, {"HAND 3", 302}, {"LATE ONE", 7}});
  const Tool sent = Sysop(boards_[2], {"national", "run"});
  EXPECT_EQ(sent.out.substr(0, sent.out.find('\n')), "took 0, rejected 0, sent 1") << sent.out;
  EXPECT_TRUE(fs::exists(Outbound(2) + "/00640002.flo"));
  EXPECT_FALSE(fs::exists(Outbound(2) + "/00640001.flo"));
  auto newRound = [&] {
    for (int m : {0, 2}) Run(boards_[static_cast<std::size_t>(m)]);
    for (int m : {0, 2}) EXPECT_TRUE(net().Poll(m, 1)) << net().Log(m);
    Run(boards_[1]);
    for (int m : {0, 2}) EXPECT_TRUE(net().Poll(m, 1)) << net().Log(m);
    for (int m : {0, 2}) Run(boards_[static_cast<std::size_t>(m)]);
  };
  newRound();
  EXPECT_NE(boards_[1].runner->ReadFile("NATIONAL.TXT").find("LATE ONE"), std::string::npos);
  Agree();
  EXPECT_EQ(Status(boards_[1]).find("rejected"), std::string::npos);
  // December settles on board 2 by its clock, as board 1 would have settled it.
  clocks_.Set(Utc(kYear + 1, 1, 4, 1));
  newRound();
  newRound();
  const std::string settled = boards_[1].runner->ReadFile("NATIONAL.TXT");
  EXPECT_NE(settled.find("FINAL STANDINGS, " + national::MonthText(kYear, 12)), std::string::npos)
      << settled;
  const std::vector<Row> rows = FromTheRecords();
  std::vector<std::string> want;
  for (std::size_t i = 0; i < rows.size(); ++i)
    want.push_back((i < 9 ? "  " : " ") + std::to_string(i + 1) + ".) " + Fit(rows[i].name, 23) +
                   "  " + Fit(rows[i].board, 24) + league::BulletinMoney(rows[i].cash));
  EXPECT_EQ(Ranked(settled), want) << settled;
  EXPECT_NE(boards_[1].runner->ReadFile("NATHIGH.TXT").find(" 12-" + std::to_string(kYear) + ".) PULLER 3"),
            std::string::npos);
  Agree();
  for (const Board& b : boards_)
    EXPECT_EQ(b.runner->ReadFile("NATHIGH.TXT"), boards_[1].runner->ReadFile("NATHIGH.TXT"));
  EXPECT_EQ(rejected_, 0);
}

TEST_F(ByMail, AForgedHandOverIsRefused) {
  Form();
  for (Board& b : boards_) SetPlayers(b, Month{12, kYear}, {{"PULLER " + std::to_string(b.index + 1), 1000.0 * (b.index + 2)}});
  Round();
  // Only the coordinator hands over.
  const Tool member = Sysop(boards_[2], {"national", "handover", "1:100/3", boards_[2].fingerprint});
  EXPECT_EQ(member.status, 2) << member.out;
  EXPECT_NE(member.out.find("only the coordinator"), std::string::npos) << member.out;
  // Board 3's sysop makes a packet in the coordinator's name that hands the league to board 3,
  // signed with board 3's own key, and sends it to board 2.
  platform::RealFiles files(boards_[2].data);
  national::LoadedSecret secret = national::LoadSecretKey(files);
  ASSERT_TRUE(secret.key);
  const std::optional<national::PublicKey> three = national::LoadPublicKey(files);
  national::Handover ho;
  ho.league = kLeague;
  ho.from = 1;
  ho.to = 3;
  ho.toKey = *three;
  ho.toAddress = kAddresses[2];
  ho.effective = clocks_.Now(2);
  ho.made = clocks_.Now(2);
  ho = national::SignHandover(ho, *secret.key);
  platform::RealFiles board2(boards_[1].data);
  national::NationalBody body = *national::HeldNational(board2);
  body.extras.signer = *three;
  body.extras.handovers = {ho};
  national::Header h;
  h.kind = national::Kind::kNational;
  h.league = kLeague;
  h.year = kYear;
  h.month = 12;
  h.source = 1;
  h.destination = 2;
  h.sequence = uint64_t{1} << 62;
  h.made = clocks_.Now(2);
  const std::string packet = national::SealPacket(
      h, national::WrapBody(national::Kind::kNational, 2, national::EncodeNationalBody(body), body.extras),
      *secret.key);
  net().Link(1, 2, "side");
  ASSERT_TRUE(net().StartAll(binkd_harness::Network::Mode::kServerOnly));
  platform::RealFiles root("/");
  const std::unique_ptr<national::Transport> t = national::MakeTransport(mail_->Config(2), root);
  ASSERT_EQ(t->Post(kAddresses[1], national::PacketName(1, 2, 99), packet, nullptr), "");
  EXPECT_TRUE(net().Poll(2, 1)) << net().Log(2);
  const std::string before = boards_[1].runner->ReadFile("NATIONAL.TXT");
  const Tool run = Sysop(boards_[1], {"national", "run"});
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "took 0, rejected 1, sent 0") << run.out;
  EXPECT_NE(Log(boards_[1]).find("): signature: not signed by board 1's key"), std::string::npos)
      << Log(boards_[1]);
  EXPECT_NE(Status(boards_[1]).find("coordinator: board 1 "), std::string::npos);
  EXPECT_EQ(Status(boards_[1]).find("hand-over"), std::string::npos);
  EXPECT_EQ(boards_[1].runner->ReadFile("NATIONAL.TXT"), before);
  Round();
  Agree();
}

// approve writes the roster, then drops the request, each file put in place whole by a rename:
// killed before each of them, the league is whole after the next run: the board in the roster
// and no request left, or the request still there to approve, never a board lost or in twice.
TEST_F(ByMail, KilledAtEveryStepOfAnApprovalTheNextRunFindsTheLeagueWhole) {
  const std::string strace = access(kStrace, X_OK) == 0 ? kStrace : "";
  REQUIRE_TOOL(strace, "strace");
  Form();
  Board& hub = boards_[kHub];
  const std::vector<std::string> watch = {"/usr/bin/env",
                                          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                          strace, "-f", "-qq", "-e",
                                          "trace=rename,renameat,renameat2"};
  fakes::TempDir rogue;
  WriteFile(rogue.File("NATIONAL.CFG"), JoiningCfg(boards_[2]));
  Board asker;
  asker.index = 2;
  asker.data = rogue.path();
  int asked = 0;
  // A new board's request, pending on the coordinator: its number.
  auto ask = [&]() -> std::string {
    ++asked;
    fs::remove(rogue.File("NATIONAL.KEY"));
    fs::remove(rogue.File("NATIONAL.PUB"));
    const Tool keygen = Sysop(asker, {"national", "keygen"});
    const std::string fp = base::TextLines(keygen.out).back();
    const Tool join = Sysop(asker, {"national", "join", "NEW " + std::to_string(asked),
                                    "1:100/" + std::to_string(10 + asked), "Nowhere"});
    EXPECT_EQ(join.status, 0) << join.out;
    EXPECT_TRUE(net().Poll(2, kHub)) << net().Log(2);
    EXPECT_EQ(Sysop(hub, {"national", "run"}).status, 0);
    return RequestNumber(fp);
  };
  // The steps, from an approval that is not killed.
  std::string n = ask();
  ASSERT_FALSE(n.empty());
  std::vector<std::string> traced = watch;
  traced.insert(traced.end(), {"-o", scratch_.File("trace")});
  ASSERT_EQ(Sysop(hub, {"national", "approve", n}, traced).status, 0);
  const std::vector<std::pair<std::string, int>> steps = Steps(scratch_.File("trace"));
  ASSERT_GE(steps.size(), 2u);
  std::size_t boards = 4;
  for (const auto& [call, nth] : steps) {
    SCOPED_TRACE(call + " #" + std::to_string(nth));
    n = ask();
    ASSERT_FALSE(n.empty());
    std::vector<std::string> kill = watch;
    kill.insert(kill.end(), {"-o", "/dev/null", "-e",
                             "inject=" + call + ":signal=KILL:when=" + std::to_string(nth)});
    EXPECT_EQ(Sysop(hub, {"national", "approve", n}, kill).status, 128 + SIGKILL);
    // Killed before the roster was written: nobody in; after: in, though still listed.
    EXPECT_EQ(Sysop(hub, {"national", "run"}).status, 0);
    const std::string status = Status(hub);
    const bool in = status.find(" NEW " + std::to_string(asked) + ", Nowhere, 1:100/" +
                                std::to_string(10 + asked) + ": ") != std::string::npos;
    const bool listed = status.find("  request " + n + ": NEW ") != std::string::npos;
    EXPECT_NE(in, listed) << status;
    if (listed) {
      EXPECT_EQ(Sysop(hub, {"national", "approve", n}).status, 0);
    }
    ++boards;
    EXPECT_NE(Status(hub).find("the roster: " + std::to_string(boards) + " boards"),
              std::string::npos)
        << Status(hub);
  }
}

}  // namespace
