// The binkd transport through real binkd on loopback: what is posted arrives in the other
// board's secure inbound and leaves nothing behind; a replaced packet never travels; a peer
// without the right session password lands nothing in the secure inbound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "national/transport.h"
#include "support/binkd_harness.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;
using binkd_harness::Inbox;
using binkd_harness::Network;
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
  auto member = national::MakeTransport(net.node(0).Transport());
  const std::string bytes = "a packet\r\n\x00\x1a\xff" + std::string(70000, 'p');
  ASSERT_EQ(member->Post(kHub, "L1S2D1.001", bytes, "L1S2D1."), "");

  ASSERT_TRUE(net.WaitForFile(1, "L1S2D1.001")) << net.Log(0) << net.Log(1);
  auto hub = national::MakeTransport(net.node(1).Transport());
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
  auto member = national::MakeTransport(net.node(0).Transport());
  ASSERT_EQ(member->Post(kHub, "L1S2D1.001", "old", "L1S2D1."), "");
  ASSERT_EQ(member->Post(kHub, "L1S2D1.002", "new", "L1S2D1."), "");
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
  auto hub = national::MakeTransport(net.node(1).Transport());
  ASSERT_EQ(hub->Post(kMember, "L1S1D2.001", "standings", "L1S1D2."), "");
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
  ASSERT_EQ(national::MakeTransport(net.node(0).Transport())
                ->Post(kHub, "L1S2D1.001", "forged", "L1S2D1."),
            "");
  ASSERT_EQ(national::MakeTransport(net.node(2).Transport())
                ->Post(kHub, "L1S3D1.001", "unknown", "L1S3D1."),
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

}  // namespace
