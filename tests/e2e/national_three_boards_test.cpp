// Three boards on this machine, a coordinator and two members, each with its own folders and
// (over binkd) its own mailer on its own loopback port: files go from the members to the
// coordinator and its merge comes back, hub and spokes, over real binkd polls and over plain
// folders a cron copy carries. What a board does at each timed event is one step, Run, so
// the league's own `national run` takes its place without changing how the mail moves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "national/transport.h"
#include "support/binkd_harness.h"

namespace {

namespace fs = std::filesystem;
using national::FtnAddress;
using national::TransportConfig;
using national::TransportKind;

constexpr int kHub = 0;
const std::vector<FtnAddress> kAddresses = {{1, 100, 1}, {1, 100, 2}, {1, 100, 3}};
const std::vector<int> kMembers = {1, 2};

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

// A board: its data folder and the transport its set-up names.
struct Board {
  int index = 0;
  FtnAddress address;
  std::string data;
  TransportConfig mail;
  int sequence = 0;
  std::map<int, std::string> heard;   // the newest file from each board, by source
  std::vector<std::string> received;  // the names of every file taken, in order
};

// The name of a file from board `from` to board `to`: source, destination, sequence.
std::string FileName(int from, int to, int sequence) {
  return "S" + std::to_string(from) + "D" + std::to_string(to) + "." + std::to_string(sequence);
}
std::string Prefix(int from, int to) {
  return "S" + std::to_string(from) + "D" + std::to_string(to) + ".";
}

// How the files travel between the boards.
class Mail {
 public:
  virtual ~Mail() = default;
  virtual TransportConfig Config(int board) = 0;
  // One round of the mail: every member's poll of the coordinator, or the cron copy.
  virtual void Carry() = 0;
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
        const int to = std::stoi(name.substr(name.find('D') + 1));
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

class ThreeBoards : public ::testing::TestWithParam<TransportKind> {
 protected:
  void SetUp() override {
    if (GetParam() == TransportKind::kBinkd) {
      if (access(binkd_harness::kBinkd, X_OK) != 0) GTEST_SKIP() << "binkd is not installed";
      auto binkd = std::make_unique<BinkdMail>();
      ASSERT_TRUE(binkd->started());
      mail_ = std::move(binkd);
    } else {
      mail_ = std::make_unique<FolderMail>();
    }
    for (size_t i = 0; i < kAddresses.size(); ++i) {
      Board b;
      b.index = static_cast<int>(i);
      b.address = kAddresses[i];
      b.data = data_.File("data" + std::to_string(i));
      fs::create_directories(b.data);
      b.mail = mail_->Config(b.index);
      boards_.push_back(std::move(b));
    }
  }

  // What a board does at its timed event (the place of `national run`): takes what arrived
  // (the newest from each source wins), then sends: a member its standings to the
  // coordinator, the coordinator the merge to each member.
  void Run(Board& b) {
    auto t = national::MakeTransport(b.mail);
    for (const std::string& name : t->Arrived([](std::string_view n) {
           return n.size() > 3 && n[0] == 'S' && n.find('D') != std::string_view::npos;
         })) {
      auto bytes = t->Read(name, 1 << 20);
      EXPECT_TRUE(bytes) << name;
      if (!bytes) continue;
      const int from = std::stoi(name.substr(1));
      b.heard[from] = *bytes;
      b.received.push_back(name);
      EXPECT_TRUE(t->Done(name));
    }
    if (b.index == kHub) {
      std::string merged;
      for (int m : kMembers) merged += b.heard.count(m) ? b.heard[m] : "";
      WriteFile(b.data + "/NATIONAL.TXT", merged);
      if (merged.empty()) return;
      ++b.sequence;
      for (int m : kMembers) {
        EXPECT_EQ(t->Post(kAddresses[static_cast<size_t>(m)], FileName(kHub, m, b.sequence), merged,
                          Prefix(kHub, m)),
                  "");
      }
    } else {
      if (b.heard.count(kHub)) WriteFile(b.data + "/NATIONAL.TXT", b.heard[kHub]);
      ++b.sequence;
      EXPECT_EQ(t->Post(kAddresses[kHub], FileName(b.index, kHub, b.sequence), Standings(b),
                        Prefix(b.index, kHub)),
                "");
    }
  }

  // A member's standings: in the real league, the players of its month.
  static std::string Standings(const Board& b) {
    return "board " + std::to_string(b.index) + " standings " + std::to_string(b.sequence) + "\n";
  }

  std::unique_ptr<Mail> mail_;
  fakes::TempDir data_;
  std::vector<Board> boards_;
};

TEST_P(ThreeBoards, EveryBoardEndsWithTheSameNationalFile) {
  // A session's end replaces the member's waiting file before the mail moved: only the newest
  // travels, and the coordinator merges that one.
  for (int m : kMembers) Run(boards_[static_cast<size_t>(m)]);
  for (int round = 0; round < 3; ++round) {
    for (Board& b : boards_) Run(b);
    mail_->Carry();
  }
  // The coordinator's last merge, carried to the members, who take it.
  Run(boards_[kHub]);
  mail_->Carry();
  for (int m : kMembers) Run(boards_[static_cast<size_t>(m)]);

  const std::string expected = ReadFile(boards_[kHub].data + "/NATIONAL.TXT");
  // The members' last standings the coordinator heard before its last merge went out.
  EXPECT_EQ(expected, "board 1 standings 4\nboard 2 standings 4\n");
  for (int m : kMembers) {
    SCOPED_TRACE(m);
    EXPECT_EQ(ReadFile(boards_[static_cast<size_t>(m)].data + "/NATIONAL.TXT"), expected);
    EXPECT_EQ(boards_[kHub].heard.at(m), "board " + std::to_string(m) + " standings 4\n");
    // Each file once, in order, and never the replaced first standings.
    std::vector<std::string> fromMember;
    for (const std::string& n : boards_[kHub].received)
      if (n.starts_with(Prefix(m, kHub))) fromMember.push_back(n);
    EXPECT_EQ(fromMember, (std::vector<std::string>{FileName(m, kHub, 2), FileName(m, kHub, 3),
                                                    FileName(m, kHub, 4)}));
    EXPECT_EQ(boards_[static_cast<size_t>(m)].received,
              (std::vector<std::string>{FileName(kHub, m, 1), FileName(kHub, m, 2),
                                        FileName(kHub, m, 3)}));
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ThreeBoards,
                         ::testing::Values(TransportKind::kFolders, TransportKind::kBinkd),
                         [](const auto& p) {
                           return p.param == TransportKind::kFolders ? "Folders" : "Binkd";
                         });

}  // namespace
