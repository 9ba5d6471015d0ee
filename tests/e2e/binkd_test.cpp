// The binkd transport through real binkd on loopback: what is posted arrives in the other
// board's secure inbound and leaves nothing behind; a replaced packet never travels; a peer
// without the right session password lands nothing in the secure inbound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "national/config.h"
#include "national/keys.h"
#include "national/transport.h"
#include "platform/linux_basics.h"
#include "support/binkd_harness.h"
#include "support/fake_mail.h"
#include "support/programs.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;
using binkd_harness::Inbox;
using binkd_harness::Network;
using fakes::StartsWith;
using national::FtnAddress;

const FtnAddress kHub{1, 100, 1};
const FtnAddress kMember{1, 100, 2};
const FtnAddress kStranger{1, 100, 3};

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Binkd : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TOOL(fakes::Found({binkd_harness::kBinkd}), "binkd"); }
  // Mail's folders by their full paths.
  platform::RealFiles files;
  std::unique_ptr<national::Transport> Mail(const binkd_harness::Node& n) {
    return national::MakeTransport(n.Transport(), files);
  }
  static std::string Staged(const binkd_harness::Node& n, std::string_view name) {
    return n.outbound + "/.talvo/" + std::string(name);
  }
  static std::string Flow(const binkd_harness::Node& n, const FtnAddress& to) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x%04x.flo", to.net, to.node);
    return n.outbound + "/" + buf;
  }
};

TEST_F(Binkd, PostedFileArrivesInTheSecureInboundAndLeavesNothingBehind) {
  Network net({kMember, kHub});
  net.Link(0, 1, "s3cret");
  ASSERT_TRUE(net.StartAll());
  auto member = Mail(net.node(0));
  const std::string bytes = "a packet\r\n\x00\x1a\xff" + std::string(70000, 'p');
  ASSERT_EQ(member->Post(kHub, "L1S2D1.001", bytes, StartsWith("L1S2D1.")), "");

  ASSERT_TRUE(net.WaitForFile(1, "L1S2D1.001")) << net.Log(0) << net.Log(1);
  auto hub = Mail(net.node(1));
  // binkd renames a file into the inbound only once it is whole.
  EXPECT_EQ(hub->Arrived([](std::string_view n) { return n.starts_with("L1"); }),
            std::vector<std::string>{"L1S2D1.001"});
  EXPECT_EQ(hub->Read("L1S2D1.001", 1 << 20), bytes);
  EXPECT_TRUE(net.Files(1, Inbox::kNonsecure).empty());
  // The sender deletes the packet once the other side confirmed it, and the flow file with it.
  EXPECT_TRUE(Network::WaitUntil(
      [&] {
        return !fs::exists(Staged(net.node(0), "L1S2D1.001")) &&
               !fs::exists(Flow(net.node(0), kHub));
      },
      10000))
      << net.Log(0);
  EXPECT_TRUE(hub->Done("L1S2D1.001"));
}

TEST_F(Binkd, ReplacedWaitingPacketNeverArrives) {
  Network net({kMember, kHub});
  net.Link(0, 1, "s3cret");
  ASSERT_TRUE(net.Start(1));
  // The member's mailer is not running yet: both packets wait, the second replacing the first.
  auto member = Mail(net.node(0));
  ASSERT_EQ(member->Post(kHub, "L1S2D1.001", "old", StartsWith("L1S2D1.")), "");
  ASSERT_EQ(member->Post(kHub, "L1S2D1.002", "new", StartsWith("L1S2D1.")), "");
  ASSERT_TRUE(net.Poll(0, 1)) << net.Log(0);

  EXPECT_EQ(net.Files(1), std::vector<std::string>{"L1S2D1.002"});
  EXPECT_TRUE(net.Files(1, Inbox::kNonsecure).empty());
  EXPECT_EQ(ReadFile(net.node(1).inbound + "/L1S2D1.002"), "new");
  EXPECT_FALSE(fs::exists(Flow(net.node(0), kHub)));
  for (const auto& e : fs::directory_iterator(net.node(0).outbound + "/.talvo"))
    EXPECT_EQ(e.path().filename().string()[0], '.') << "left staged: " << e.path();
}

TEST_F(Binkd, HubHoldsMailUntilTheMemberPolls) {
  Network net({kMember, kHub});
  net.Star(1, {0}, /*hubCalls=*/false);
  ASSERT_TRUE(net.StartAll(Network::Mode::kServerOnly));
  auto hub = Mail(net.node(1));
  ASSERT_EQ(hub->Post(kMember, "L1S1D2.001", "standings", StartsWith("L1S1D2.")), "");
  ASSERT_TRUE(net.Poll(0, 1)) << net.Log(0) << net.Log(1);
  EXPECT_EQ(net.Files(0), std::vector<std::string>{"L1S1D2.001"});
  EXPECT_FALSE(fs::exists(Flow(net.node(1), kMember)));
}

TEST_F(Binkd, PeerWithoutTheRightPasswordLandsNothingInTheSecureInbound) {
  // node 0 gives the wrong password; node 2 is not in the hub's list and gives none.
  Network net({kMember, kHub, kStranger});
  net.Knows(1, 0, "right");
  net.Knows(0, 1, "wrong");
  net.Knows(2, 1, "-");
  ASSERT_TRUE(net.Start(1));
  ASSERT_TRUE(net.Start(0));
  ASSERT_TRUE(net.Start(2));
  ASSERT_EQ(Mail(net.node(0))
                ->Post(kHub, "L1S2D1.001", "forged", StartsWith("L1S2D1.")),
            "");
  ASSERT_EQ(Mail(net.node(2))
                ->Post(kHub, "L1S3D1.001", "unknown", StartsWith("L1S3D1.")),
            "");

  // The unlisted node's session is a non-secure one: its file lands apart, in the non-secure
  // inbound.
  ASSERT_TRUE(net.WaitForFile(1, "L1S3D1.001", 20000, Inbox::kNonsecure)) << net.Log(1);
  ASSERT_TRUE(net.WaitForLog(1, "ncorrect password")) << net.Log(1);
  EXPECT_TRUE(net.Files(1).empty());
  EXPECT_EQ(net.Files(1, Inbox::kNonsecure), std::vector<std::string>{"L1S3D1.001"});
  // The refused packet still waits at its sender.
  EXPECT_TRUE(fs::exists(Staged(net.node(0), "L1S2D1.001")));
}

// The indented blocks of a Markdown text, each without its indent.
std::vector<std::string> CodeBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::string block;
  std::istringstream in(markdown);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("    ")) {
      block += line.substr(4) + "\n";
    } else if (!block.empty()) {
      blocks.push_back(std::move(block));
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The guide's binkd.conf files as a sysop copies them (with this scratch folder for Debian's
// /var/spool/ftn, /var/log/binkd and /etc/binkd): binkd reads each, and the board its
// NATIONAL.CFG.
TEST_F(Binkd, TheGuidesSamplesReadAsTheyStand) {
  const std::vector<std::string> blocks =
      CodeBlocks(ReadFile(std::string(TALVO_SOURCE_DIR) + "/docs/SYSOP.md"));
  int configs = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i].starts_with("# /etc/binkd/binkd.cfg on the ")) continue;
    SCOPED_TRACE(blocks[i].substr(0, blocks[i].find('\n')));
    ++configs;
    fakes::TempDir t;
    for (const char* d : {"spool/outb", "spool/inb", "spool/inb-unsecure", "log"})
      fs::create_directories(t.File(d));
    // The node lines of binkd.inc follow the file they are included from.
    ASSERT_LT(i + 1, blocks.size());
    ASSERT_TRUE(blocks[i + 1].starts_with("node ")) << blocks[i + 1];
    std::ofstream(t.File("binkd.inc")) << blocks[i + 1];
    std::string conf = Replaced(blocks[i], "/var/spool/ftn", t.File("spool"));
    conf = Replaced(conf, "/var/log/binkd", t.File("log"));
    conf = Replaced(conf, "/etc/binkd/binkd.inc", t.File("binkd.inc"));
    std::ofstream(t.File("binkd.cfg")) << conf;
    const fakes::Ran ran =
        fakes::RunProgram({binkd_harness::kBinkd, "-d", t.File("binkd.cfg")}, t.File("out"), 20000);
    EXPECT_EQ(ran.status, 0) << ran.out << conf;
    EXPECT_NE(ran.out.find("1:100/1@fidonet"), std::string::npos) << ran.out;
  }
  EXPECT_EQ(configs, 2);

  int cfgs = 0;
  for (const std::string& b : blocks) {
    if (!b.starts_with("; DIRT ROAD BBS in league 7")) continue;
    ++cfgs;
    const national::ParsedConfig parsed = national::ParseConfig(Replaced(
        b, "RWT3Kx...the coordinator's key line...", national::PublicKeyText({1, 2, 3})));
    ASSERT_TRUE(parsed.config) << (parsed.problems.empty() ? b : parsed.problems[0]);
    EXPECT_EQ(parsed.config->coordinatorAddress, (FtnAddress{1, 100, 1}));
    EXPECT_TRUE(parsed.config->coordinatorFingerprint);
    EXPECT_EQ(parsed.config->transport.defaultZone, 1);
  }
  EXPECT_EQ(cfgs, 1);
}

}  // namespace
