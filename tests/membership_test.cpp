// A league that runs itself, over mail in memory: boards that join by a signed request and the
// coordinator's approval alone, requests from hostile or flooding senders, a member leaving,
// and the coordinator handing the league over to a member, forged hand-overs refused.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "league/web.h"
#include "national/bulletins.h"
#include "national/config.h"
#include "national/keys.h"
#include "national/membership.h"
#include "national/node.h"
#include "national/packet.h"
#include "national/roster.h"
#include "national/sections.h"
#include "platform/linux_basics.h"
#include "support/fake_mail.h"
#include "support/fakes.h"

namespace {

using national::Outcome;

constexpr int kLeague = 7;
// 12:00 UTC on 12-10-2026, in December, its grace days far off.
const int64_t kDecember10 =
    national::SeasonEnd(national::SeasonOf(2026, 11)) + 9 * 86400 + 12 * 3600;
const int kDecember = national::SeasonOf(2026, 12);

national::FtnAddress Address(int node) { return {1, 100, node, 0}; }

league::Standings Players(const std::string& who, int count, double base, int month = 12,
                          int year = 2026) {
  league::Standings s;
  s.board = who;
  s.month = month;
  s.year = year;
  for (int i = 0; i < count; ++i)
    s.players.push_back({who + " " + std::to_string(i), base - i * 100.0, 3, 1, 5, 2, "12-09-2026"});
  return s;
}

// A key pair of no board's data folder: what a stranger signs with.
struct Pair {
  national::PublicKey pub{};
  national::SecretKey secret;
  Pair() {
    EXPECT_TRUE(national::SodiumReady());
    crypto_sign_keypair(pub.data(), secret.bytes.data());
  }
};

// A board as NATIONAL.CFG would set it up, on its own data folder; node is its address's node.
struct Node {
  fakes::TempDir dir;
  platform::RealFiles files{dir.path()};
  national::Config config;
  national::PublicKey key{};
  std::unique_ptr<fakes::FakeTransport> transport;
  int node = 0;

  Node(fakes::FakeNet& net, int n) : node(n) {
    EXPECT_EQ(national::MakeKeyPair(files, &key), "");
    config.league = kLeague;
    config.transport.inbound = dir.File("in");
    config.transport.outbound = dir.File("out");
    config.graceDays = 3;
    transport = std::make_unique<fakes::FakeTransport>(net, Address(n));
  }
  national::Board Seat(int64_t now) { return {files, config, transport.get(), now}; }
  national::RunResult Run(int64_t now, std::optional<league::Standings> own = std::nullopt) {
    national::Board b = Seat(now);
    return national::Run(b, own);
  }
  Outcome Join(int64_t now, const std::string& name) {
    national::Board b = Seat(now);
    return national::SendJoin(b, {name, Address(node), "Town " + std::to_string(node)});
  }
  national::Seat Resolved(int64_t now) { return national::Resolve(files, config, now); }
  std::string Status(int64_t now) { return national::StatusText(files, config, now); }
  std::string Log() const { return dir.Has("NATIONAL.LOG") ? dir.Read("NATIONAL.LOG") : ""; }
  std::string Bulletin() const { return dir.Has("NATIONAL.TXT") ? dir.Read("NATIONAL.TXT") : ""; }
  national::SecretKey Secret() { return std::move(*national::LoadSecretKey(files).key); }
  national::Membership Membership() { return national::LoadMembership(files); }
  national::Roster Roster() { return *national::LoadRoster(files); }
};

// Board 1 founds league 7; boards 2 and 3, told its address and key fingerprint alone, join.
struct League {
  fakes::FakeNet net;
  std::vector<std::unique_ptr<Node>> nodes;
  int64_t now = kDecember10;

  explicit League(int members = 2, bool approve = true, int64_t start = kDecember10) : now(start) {
    nodes.push_back(std::make_unique<Node>(net, 1));
    Node& c = coord();
    c.config.board = c.config.coordinator = 1;
    EXPECT_EQ(national::Found(c.files, c.config, now, {1, "HEAD OFFICE", Address(1), "Ames", {}})
                  .status,
              Outcome::kDone);
    for (int i = 0; i < members; ++i) {
      nodes.push_back(std::make_unique<Node>(net, i + 2));
      Node& m = *nodes.back();
      m.config.coordinatorAddress = Address(1);
      m.config.coordinatorFingerprint = national::Fingerprint(c.key);
      const Outcome o = m.Join(now, "BOARD " + std::to_string(i + 2));
      EXPECT_EQ(o.status, Outcome::kDone) << o.text;
      net.Deliver(Address(i + 2));
    }
    if (!approve) return;
    EXPECT_EQ(c.Run(Tick()).requests, members);
    // In the nodes' order, so node N is board N.
    for (std::size_t i = 1; i < nodes.size(); ++i)
      EXPECT_EQ(national::Approve(c.files, c.config, Tick(), RequestOf(*nodes[i])).status,
                Outcome::kDone);
    Round();
  }
  Node& coord() { return *nodes[0]; }
  int RequestOf(Node& n) {
    for (const national::Request& r : coord().Membership().requests)
      if (r.key == n.key) return r.number;
    return 0;
  }
  Node& board(int index) { return *nodes[static_cast<std::size_t>(index - 1)]; }
  fakes::Mailbox& Inbox(int node) { return net.Of(Address(node)); }
  int64_t Tick(int64_t seconds = 60) { return now += seconds; }
  // The members' runs send, the coordinator merges and answers, the members take the answer.
  void Round(const std::vector<std::optional<league::Standings>>& own = {}) {
    auto of = [&](std::size_t i) { return i < own.size() ? own[i] : std::nullopt; };
    for (std::size_t i = 1; i < nodes.size(); ++i) nodes[i]->Run(Tick(), of(i));
    for (std::size_t i = 1; i < nodes.size(); ++i) net.Deliver(Address(nodes[i]->node));
    coord().Run(Tick(), of(0));
    net.Deliver(Address(coord().node));
    for (std::size_t i = 1; i < nodes.size(); ++i) nodes[i]->Run(Tick(), of(i));
  }
};

// A request to join as a sender with any key makes it, with whatever header the case wants.
std::string JoinPacket(const Pair& k, const national::JoinRequest& q, uint64_t sequence,
                       int64_t made, const std::function<void(national::Header&)>& edit = {}) {
  national::Header h;
  h.kind = national::Kind::kJoin;
  h.league = kLeague;
  h.year = 2026;
  h.month = 12;
  h.sequence = sequence;
  h.made = made;
  if (edit) edit(h);
  national::Extras extras;
  extras.signer = k.pub;
  return national::SealPacket(
      h, national::WrapBody(national::Kind::kJoin, 2, national::EncodeJoin(q), extras), k.secret);
}

// A bulletin's month under way, and the last settled month's final standings below it.
std::string UnderWay(const std::string& bulletin) {
  return bulletin.substr(0, bulletin.find("FINAL STANDINGS"));
}
std::string Settled(const std::string& bulletin) {
  const std::size_t at = bulletin.find("FINAL STANDINGS");
  return at == std::string::npos ? std::string() : bulletin.substr(at);
}

TEST(Fingerprint, ReadAloudAndTypedBackInAnyForm) {
  const national::PublicKey k{1, 2, 3};
  const std::string f = national::Fingerprint(k);
  ASSERT_EQ(f.size(), 29u);
  for (std::size_t i = 5; i < f.size(); i += 6) EXPECT_EQ(f[i], '-') << f;
  EXPECT_EQ(f.find_first_of("ILOU"), std::string::npos) << f;
  EXPECT_NE(national::Fingerprint(national::PublicKey{1, 2, 4}), f);
  std::string typed;
  for (char c : f)
    typed += c == '-' ? ' ' : static_cast<char>(c == '1' ? 'l' : c == '0' ? 'o' : std::tolower(c));
  EXPECT_EQ(national::ParseFingerprint(typed), f) << typed;
  for (const std::string& bad : {f.substr(0, 28), f + "0", f.substr(0, 28) + "U", std::string()})
    EXPECT_FALSE(national::ParseFingerprint(bad)) << bad;
}

TEST(Membership, TheFileReadsBackAndAHalfLineIsRefused) {
  national::Membership m;
  m.nextRequest = 4;
  m.requests.push_back({3, 100, 77, Address(9), national::PublicKey{9}, "NAME", "A TOWN"});
  m.asked.push_back({Address(9), 2, 50});
  m.spent.push_back({national::PublicKey{8}, 12, 60});
  m.farewells.push_back({5, Address(5)});
  m.joined = 1, m.left = 2, m.handedMade = 3, m.handedAt = 4, m.tookMade = 5, m.parts = 2;
  m.tookParts = {2};
  m.handedNames = {"0102ABCD.TVP"};
  m.coordinator = 2;
  EXPECT_EQ(national::ParseMembership(national::FormatMembership(m)), m);
  for (const char* bad : {"next\t0\n", "request\t1\t2\n", "took\t1\t2\tx\n", "who\t1\n"})
    EXPECT_FALSE(national::ParseMembership(bad)) << bad;
}

// The whole league from nothing: one founding board, two that knew its address and key
// fingerprint alone; no request changed the roster until the sysop approved it.
TEST(Membership, ALeagueFormsFromAFingerprintAndApprovalsAlone) {
  League l(2, /*approve=*/false);
  Node& c = l.coord();
  const national::RunResult r = c.Run(l.Tick());
  EXPECT_EQ(r.requests, 2);
  EXPECT_EQ(r.taken, 0);
  EXPECT_EQ(c.Roster().boards.size(), 1u);
  // Kept out of the standings: nothing of the requests in the merge.
  EXPECT_EQ(national::HeldNational(c.files)->standings.boards.size(), 1u);
  const std::string status = c.Status(l.now);
  for (int b : {2, 3})
    EXPECT_NE(status.find("BOARD " + std::to_string(b) + ", Town " + std::to_string(b) + ", 1:100/" +
                          std::to_string(b) + ", came 12-10-2026 12:0"),
              std::string::npos)
        << status;
  EXPECT_NE(status.find("key fingerprint " + national::Fingerprint(l.board(3).key)),
            std::string::npos)
      << status;
  EXPECT_NE(l.board(2).Status(l.now).find("not in the roster yet: the request to join went"),
            std::string::npos);

  // Board 3 approved first gets index 2: the lowest free one.
  ASSERT_EQ(c.Membership().requests.size(), 2u);
  const int two = l.RequestOf(l.board(2)), three = l.RequestOf(l.board(3));
  EXPECT_EQ(national::Approve(c.files, c.config, l.Tick(), three).status, Outcome::kDone);
  EXPECT_EQ(national::Approve(c.files, c.config, l.Tick(), two).status, Outcome::kDone);
  EXPECT_EQ(national::Approve(c.files, c.config, l.Tick(), two).status, Outcome::kRefused);
  EXPECT_EQ(c.Roster().Find(2)->key, l.board(3).key);
  EXPECT_EQ(c.Roster().Find(3)->key, l.board(2).key);
  l.Round();
  // Each learned its index, and the coordinator's, from the first signed answer.
  EXPECT_EQ(l.board(2).Resolved(l.now).config.board, 3);
  EXPECT_EQ(l.board(3).Resolved(l.now).config.board, 2);
  EXPECT_EQ(l.board(2).Resolved(l.now).config.coordinator, 1);
  EXPECT_EQ(l.board(2).Resolved(l.now).config.coordinatorKey, c.key);
  l.Round({Players("HUB", 1, 500), Players("TWO", 2, 900), Players("THREE", 1, 700)});
  const std::string national = c.Bulletin();
  EXPECT_NE(national.find("4 players on 3 boards"), std::string::npos) << national;
  for (int b : {2, 3}) {
    EXPECT_EQ(l.board(b).Bulletin(), national) << b;
    const std::string s = l.board(b).Status(l.now);
    EXPECT_NE(s.find("the roster: 3 boards, as the coordinator signed it"), std::string::npos) << s;
    EXPECT_NE(s.find("  board 1 HEAD OFFICE, Ames, 1:100/1: the coordinator, last heard "),
              std::string::npos)
        << s;
  }
  // national.html's member list: where each board is reached.
  const auto held = national::HeldNational(l.board(2).files);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->standings.boards.size(), 3u);
  EXPECT_EQ(held->standings.boards[1].address, "1:100/3");
  EXPECT_NE(league::NationalHtml(held->standings, l.now).find("1:100/3"), std::string::npos);
}

// What a stranger may send: each refused whole, none in the requests or the roster.
TEST(Membership, HostileRequestsAreRefusedAndNeverReachTheRoster) {
  struct Case {
    const char* name;
    std::function<std::string(League&, const Pair&)> make;  // the packet's bytes
    const char* check;  // the check that refuses it
    const char* says;
  };
  const national::JoinRequest fine{"NEW BBS", Address(9), "Nowhere"};
  auto with = [&](std::function<void(national::JoinRequest&)> edit) {
    national::JoinRequest q = fine;
    edit(q);
    return q;
  };
  const Case kCases[] = {
      {"control bytes in the name",
       [&](League& l, const Pair& k) {
         return JoinPacket(k, with([](auto& q) { q.name = "EVIL\x1b[2J"; }), 5, l.now);
       },
       "join", "the name holds control characters"},
      {"a town too long",
       [&](League& l, const Pair& k) {
         return JoinPacket(k, with([](auto& q) { q.town = std::string(200, 'T'); }), 5, l.now);
       },
       "join", "the town is longer than 40"},
      {"no name", [&](League& l, const Pair& k) {
         return JoinPacket(k, with([](auto& q) { q.name.clear(); }), 5, l.now);
       },
       "join", "the name is empty"},
      {"an address of no node",
       [&](League& l, const Pair& k) {
         return JoinPacket(k, with([](auto& q) { q.address = {0, 1, 2, 0}; }), 5, l.now);
       },
       "join", "is no mail address"},
      {"the address of a member",
       [&](League& l, const Pair& k) {
         return JoinPacket(k, with([](auto& q) { q.address = Address(2); }), 5, l.now);
       },
       "join", "1:100/2 is the address of board 2 already"},
      {"a member's key under a new address",
       [&](League& l, const Pair&) {
         Pair member;
         member.pub = l.board(2).key;
         member.secret = l.board(2).Secret();
         return JoinPacket(member, fine, 1ull << 50, l.now);
       },
       "join", "its key is board 2's already"},
      {"a byte changed on the way",
       [&](League& l, const Pair& k) {
         std::string p = JoinPacket(k, fine, 5, l.now);
         p[national::kHeaderBytes + 8] ^= 1;
         return p;
       },
       "signature", "not signed by the key it asks to join with"},
      {"signed by another key than it carries",
       [&](League& l, const Pair& k) {
         Pair other;
         std::string p = JoinPacket(k, fine, 5, l.now);
         std::string q = JoinPacket(other, fine, 5, l.now);
         return p.substr(0, p.size() - 64) + q.substr(q.size() - 64);
       },
       "signature", "not signed by the key it asks to join with"},
      {"from a board of the roster's index",
       [&](League& l, const Pair& k) {
         return JoinPacket(k, fine, 5, l.now, [](national::Header& h) { h.source = 2; });
       },
       "signature", "board 2 has no key"},
      {"for a board, not the coordinator",
       [&](League& l, const Pair& k) {
         return JoinPacket(k, fine, 5, l.now, [](national::Header& h) { h.destination = 1; });
       },
       "destination", "requests are for board 0"},
      {"another league",
       [&](League& l, const Pair& k) {
         return JoinPacket(k, fine, 5, l.now, [](national::Header& h) { h.league = 8; });
       },
       "league", "for league 8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    League l(1);
    const std::string roster = l.coord().dir.Read("NATROST.TXT");
    const Pair k;
    const std::string bytes = c.make(l, k);
    const auto h = national::ReadHeader(bytes);
    ASSERT_TRUE(h);
    l.Inbox(1).inbound[national::PacketName(h->source, h->destination, 4242)] = bytes;
    const std::string before = l.coord().Log();
    const national::RunResult r = l.coord().Run(l.Tick());
    EXPECT_EQ(r.rejected, 1);
    EXPECT_EQ(r.requests, 0);
    const std::string logged = l.coord().Log().substr(before.size());
    EXPECT_NE(logged.find(std::string(": ") + c.check + ": "), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.says), std::string::npos) << logged;
    EXPECT_EQ(logged.find('\x1b'), std::string::npos);
    EXPECT_TRUE(l.coord().Membership().requests.empty());
    EXPECT_EQ(l.coord().dir.Read("NATROST.TXT"), roster);
    EXPECT_EQ(l.Inbox(1).rejected.size(), 1u);
  }
}

// A request refused, replayed, then asked anew; the same board asking twice keeps one number;
// another key at an address with a request pending is refused, so it cannot push the first out.
TEST(Membership, ARequestIsOneNumberTillDealtWithAndAReplayChangesNothing) {
  League l(0);
  Node& c = l.coord();
  const Pair k, impostor;
  const national::JoinRequest q{"NEW BBS", Address(9), "Nowhere"};
  auto send = [&](const std::string& bytes, uint32_t count) {
    l.Inbox(1).inbound[national::PacketName(0, 0, count)] = bytes;
    return c.Run(l.Tick());
  };
  EXPECT_EQ(send(JoinPacket(k, q, 10, l.now), 1).requests, 1);
  const int number = c.Membership().requests.at(0).number;
  // The mail's duplicate, and the same board with a new name: still one request.
  EXPECT_EQ(send(JoinPacket(k, q, 10, l.now), 2).rejected, 0);
  national::JoinRequest renamed = q;
  renamed.name = "NEWER BBS";
  EXPECT_EQ(send(JoinPacket(k, renamed, 11, l.now), 3).requests, 0);
  ASSERT_EQ(c.Membership().requests.size(), 1u);
  EXPECT_EQ(c.Membership().requests[0].number, number);
  EXPECT_EQ(c.Membership().requests[0].name, "NEWER BBS");
  EXPECT_EQ(send(JoinPacket(impostor, q, 12, l.Tick(86400)), 4).rejected, 1);
  EXPECT_NE(c.Log().find("is pending already, with another key"), std::string::npos);
  EXPECT_EQ(c.Membership().requests[0].key, k.pub);

  EXPECT_EQ(national::Refuse(c.files, c.config, l.Tick(), number).status, Outcome::kDone);
  EXPECT_TRUE(c.Membership().requests.empty());
  EXPECT_EQ(send(JoinPacket(k, renamed, 11, l.now), 5).rejected, 1);  // the replay
  EXPECT_NE(c.Log().find("already approved or refused"), std::string::npos);
  // Its sysop asks again: a new sequence, a new number.
  EXPECT_EQ(send(JoinPacket(k, q, 13, l.Tick(86400)), 6).requests, 1);
  EXPECT_GT(c.Membership().requests.at(0).number, number);
  EXPECT_EQ(c.Roster().boards.size(), 1u);
}

// A flood from one address: at most three a day are looked at, the rest removed with one line;
// a board at another address still gets its request in; the list never grows past its bound.
TEST(Membership, AFloodFromOneAddressIsCountedNotListed) {
  League l(0);
  Node& c = l.coord();
  for (int i = 0; i < 30; ++i) {
    const Pair k;
    l.Inbox(1).inbound[national::PacketName(0, 0, static_cast<uint32_t>(i))] =
        JoinPacket(k, {"FLOOD " + std::to_string(i), Address(66), "X"}, 100 + i, l.now);
  }
  const Pair honest;
  l.Inbox(1).inbound[national::PacketName(0, 0, 999)] =
      JoinPacket(honest, {"HONEST BBS", Address(5), "Ames"}, 50, l.now);
  const national::RunResult r = c.Run(l.Tick());
  EXPECT_EQ(r.requests, 2);  // the first of the flood, and the honest one
  EXPECT_EQ(r.rejected, 2);  // two more looked at: another key at an address with one pending
  EXPECT_TRUE(l.Inbox(1).inbound.empty());
  const std::string log = c.Log();
  EXPECT_NE(log.find("27 more requests to join from 1:100/66 removed unlooked-at: at most 3 a day"),
            std::string::npos)
      << log;
  ASSERT_EQ(c.Membership().requests.size(), 2u);
  EXPECT_EQ(c.Roster().boards.size(), 1u);
  // Many addresses: the list stops at its bound.
  for (int i = 0; i < 40; ++i) {
    const Pair k;
    l.Inbox(1).inbound[national::PacketName(0, 0, static_cast<uint32_t>(2000 + i))] =
        JoinPacket(k, {"MANY", Address(100 + i), "X"}, 500, l.now);
  }
  c.Run(l.Tick());
  EXPECT_EQ(c.Membership().requests.size(), static_cast<std::size_t>(national::kMostPending));
  EXPECT_NE(c.Log().find("20 requests are pending already"), std::string::npos);
}

// A member leaves by its notice: off the roster at the next run, its players out of the month
// under way on every board, the settled month keeping them; it gets one last answer, sends
// nothing more, and an old copy of its notice does nothing.
TEST(Membership, ALeaverIsOffTheRosterItsPlayersOutAndSettledMonthsKeepThem) {
  const int november = national::SeasonOf(2026, 11);
  League l(2, true, national::SeasonEnd(november) - 5 * 86400);
  Node& c = l.coord();
  // November, settled: board 3's player is the champion.
  l.Round({std::nullopt, Players("TWO", 1, 100, 11), Players("THREE", 1, 9000, 11)});
  l.now = national::SettlesAt(november, 3) + 3600;
  l.Round({std::nullopt, Players("TWO", 2, 200), Players("THREE", 2, 300)});
  l.Round({std::nullopt, Players("TWO", 2, 200), Players("THREE", 2, 300)});
  ASSERT_NE(c.Bulletin().find("4 players on 3 boards"), std::string::npos) << c.Bulletin();
  ASSERT_NE(c.dir.Read("NATHIGH.TXT").find("THREE 0"), std::string::npos);

  national::Board b3 = l.board(3).Seat(l.Tick());
  const Outcome left = national::SendLeave(b3);
  ASSERT_EQ(left.status, Outcome::kDone) << left.text;
  const fakes::Letter notice = l.net.Of(Address(3)).waiting.back();
  l.Round({std::nullopt, Players("TWO", 2, 200), Players("THREE", 3, 300)});
  EXPECT_EQ(c.Roster().boards.size(), 2u);
  EXPECT_FALSE(c.Roster().Find(3));
  EXPECT_NE(c.Log().find("board 3 BOARD 3 (1:100/3) left the league by its notice of"),
            std::string::npos)
      << c.Log();
  const std::string national = c.Bulletin();
  EXPECT_EQ(UnderWay(national).find("THREE"), std::string::npos) << national;
  EXPECT_NE(national.find("2 players on 2 boards"), std::string::npos) << national;
  EXPECT_NE(Settled(national).find("THREE 0"), std::string::npos) << national;
  EXPECT_NE(c.dir.Read("NATHIGH.TXT").find("THREE 0"), std::string::npos);
  // Every board shows it alike, the one that left too, from its last answer.
  EXPECT_EQ(l.board(2).Bulletin(), national);
  EXPECT_EQ(l.board(3).Bulletin(), national);
  EXPECT_NE(l.board(3).Status(l.now).find("the coordinator took it off the roster"),
            std::string::npos);
  EXPECT_TRUE(l.net.Of(Address(3)).waiting.empty());  // nothing more from it
  // The notice again (a replay): refused, and nothing changes.
  l.Inbox(1).inbound[notice.name] = notice.bytes;
  EXPECT_EQ(c.Run(l.Tick()).rejected, 1);
  EXPECT_EQ(c.Roster().boards.size(), 2u);
  // remove: the same without a notice.
  const Outcome removed = national::RemoveMember(c.files, c.config, l.Tick(), 2);
  EXPECT_EQ(removed.status, Outcome::kDone) << removed.text;
  EXPECT_EQ(national::RemoveMember(c.files, c.config, l.Tick(), 1).status, Outcome::kRefused);
  l.Round({std::nullopt, Players("TWO", 2, 200)});
  EXPECT_EQ(UnderWay(c.Bulletin()).find("TWO 0"), std::string::npos) << c.Bulletin();
  EXPECT_NE(Settled(c.Bulletin()).find("TWO 0"), std::string::npos) << c.Bulletin();
  EXPECT_EQ(l.board(2).Bulletin(), c.Bulletin());
}

// The coordinator hands over to board 2 in the grace days of December: board 3's standings go
// to board 2 from then, and December settles there exactly as it would have on board 1.
TEST(Membership, AHandOverMovesTheLeagueAndTheOpenMonthSettlesAlike) {
  const int64_t graceDay = national::SeasonEnd(kDecember) + 86400 + 3600;  // January 2nd
  const int64_t settled = national::SettlesAt(kDecember, 3) + 3600;
  const std::vector<std::optional<league::Standings>> december = {
      Players("HUB", 2, 800), Players("TWO", 2, 900), Players("THREE", 3, 400)};
  std::vector<std::string> bulletins, champions;
  for (bool handOver : {false, true}) {
    SCOPED_TRACE(handOver ? "handed over" : "kept");
    League l;
    Node& one = l.coord();
    Node& two = l.board(2);
    Node& three = l.board(3);
    l.Round(december);
    l.now = graceDay;
    l.Round(december);
    if (handOver) {
      const Outcome o = national::HandOver(one.files, one.config, l.Tick(), Address(2),
                                           national::Fingerprint(two.key), l.now);
      ASSERT_EQ(o.status, Outcome::kDone) << o.text;
      // A second one is refused: a hand-over is not taken back.
      EXPECT_EQ(national::HandOver(one.files, one.config, l.Tick(), Address(3),
                                   national::Fingerprint(three.key), l.now)
                    .status,
                Outcome::kRefused);
      l.Round(december);
      EXPECT_TRUE(two.Resolved(l.now).config.IsCoordinator());
      // What board 1 held came with the hand-over: every board's December, before any member
      // sent board 2 a thing.
      const std::vector<std::pair<int, int>> held = national::HeldRegisters(two.files);
      for (int b : {1, 3})
        EXPECT_NE(std::find(held.begin(), held.end(), std::pair{kDecember, b}), held.end()) << b;
      EXPECT_EQ(three.Resolved(l.now).config.coordinator, 2);
      EXPECT_EQ(one.Resolved(l.now).config.coordinator, 2);
      EXPECT_NE(three.Log().find("the coordinator of league 7 is board 2 (1:100/2, key "
                                 "fingerprint " + national::Fingerprint(two.key) + ") from now on"),
                std::string::npos)
          << three.Log();
      EXPECT_NE(two.Log().find("this board coordinates league 7 from now on"), std::string::npos)
          << two.Log();
      EXPECT_NE(three.Status(l.now).find("hand-over: board 2 BOARD 2 (1:100/2) coordinates since"),
                std::string::npos)
          << three.Status(l.now);
      EXPECT_EQ(national::Approve(one.files, one.config, l.now, 1).status, Outcome::kRefused);
      // The members' mail goes to board 2 now: board 1 gets none of it.
      three.Run(l.Tick(), Players("THREE", 3, 450));
      for (const fakes::Letter& letter : l.net.Of(Address(3)).waiting)
        EXPECT_EQ(letter.to, Address(2));
      // Board 2 is the hub now.
      l.nodes[0].swap(l.nodes[1]);
    }
    // Each node's own standings, in the order the league's nodes are (the hub first).
    const auto own = [&](double cash) {
      std::vector<std::optional<league::Standings>> o = december;
      o[2] = Players("THREE", 3, cash);
      if (handOver) std::swap(o[0], o[1]);
      return o;
    };
    l.Round(own(450));
    l.now = settled;
    l.Round(own(450));
    l.Round(own(450));
    Node& hub = handOver ? two : one;
    EXPECT_NE(hub.Bulletin().find("FINAL STANDINGS, December 2026"), std::string::npos)
        << hub.Bulletin();
    for (Node* n : {&one, &two, &three}) {
      EXPECT_EQ(n->Bulletin(), hub.Bulletin());
      EXPECT_EQ(n->dir.Read("NATHIGH.TXT"), hub.dir.Read("NATHIGH.TXT"));
    }
    bulletins.push_back(Settled(hub.Bulletin()));
    champions.push_back(hub.dir.Read("NATHIGH.TXT"));
    EXPECT_EQ(hub.Log().find("rejected"), std::string::npos) << hub.Log();
  }
  EXPECT_EQ(bulletins[0], bulletins[1]);
  EXPECT_EQ(champions[0], champions[1]);
}

// A hand-over not signed by the key a member trusts is refused like any bad packet, and the
// member goes on following its coordinator.
TEST(Membership, AForgedHandOverIsRefused) {
  struct Case {
    const char* name;
    int source;        // whose packet it says it is
    bool signedByMe;   // the packet signed by the forger's key (else the coordinator's)
    bool statementByMe;
  };
  const Case kCases[] = {
      {"in the coordinator's name, all of it the forger's", 1, true, true},
      {"from the forger's own board, naming it the successor", 3, true, true},
      {"the forger's packet around a statement it signed in the coordinator's name", 3, true, false},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    League l;
    Node& two = l.board(2);
    Node& forger = l.board(3);
    national::Handover ho;
    ho.league = kLeague;
    ho.from = 1;
    ho.to = 3;
    ho.toKey = forger.key;
    ho.toAddress = Address(3);
    ho.effective = l.now;
    ho.made = l.now;
    ho = national::SignHandover(ho, forger.Secret());
    if (!k.statementByMe) ho.fromKey = l.coord().key;  // claimed, but not its signature
    national::Header h;
    h.kind = national::Kind::kNational;
    h.league = kLeague;
    h.year = 2026;
    h.month = 12;
    h.source = k.source;
    h.destination = 2;
    h.sequence = 1ull << 60;
    h.made = l.now;
    national::NationalBody body = *national::HeldNational(two.files);
    body.standings.players.clear();
    body.extras.signer = forger.key;
    body.extras.handovers = {ho};
    const std::string packet = national::SealPacket(
        h, national::WrapBody(national::Kind::kNational, 2, national::EncodeNationalBody(body),
                              body.extras),
        forger.Secret());
    const std::string bulletin = two.Bulletin();
    l.Inbox(2).inbound[national::PacketName(k.source, 2, 7)] = packet;
    const national::RunResult r = two.Run(l.Tick());
    EXPECT_EQ(r.rejected, 1);
    EXPECT_NE(two.Log().find(": signature: "), std::string::npos) << two.Log();
    EXPECT_TRUE(national::LoadHandovers(two.files).empty());
    EXPECT_EQ(two.Resolved(l.now).config.coordinator, 1);
    EXPECT_EQ(two.Bulletin(), bulletin);
    // And the tool refuses a hand-over on a board that does not coordinate.
    EXPECT_EQ(national::HandOver(forger.files, forger.config, l.now, Address(3),
                                 national::Fingerprint(forger.key), l.now)
                  .status,
              Outcome::kRefused);
  }
}

// A kill between two writes of one change: the next command or run finds a whole league.
TEST(Membership, AChangeCutBetweenItsWritesIsFinishedByTheNext) {
  // approve: the roster written, the request not yet dropped.
  {
    League l(1, /*approve=*/false);
    fakes::FailingFiles failing(l.coord().dir.path());
    failing.failWrites.insert("NATMEMB.TXT");
    ASSERT_EQ(l.coord().Run(l.Tick()).requests, 1);
    EXPECT_EQ(national::Approve(failing, l.coord().config, l.Tick(), 1).status,
              Outcome::kFileError);
    EXPECT_TRUE(l.coord().Roster().Find(2));
    EXPECT_EQ(l.coord().Membership().requests.size(), 1u);
    l.Round();
    EXPECT_TRUE(l.coord().Membership().requests.empty());
    EXPECT_EQ(l.board(2).Resolved(l.now).config.board, 2);
  }
  // a hand-over: the held standings handed to the mail, the mark that they went not written;
  // and the successor's mark that it took them not written either.
  {
    League l;
    l.Round({Players("HUB", 1, 100), Players("TWO", 1, 200), Players("THREE", 1, 300)});
    Node& one = l.coord();
    Node& two = l.board(2);
    ASSERT_EQ(national::HandOver(one.files, one.config, l.Tick(), Address(2),
                                 national::Fingerprint(two.key), l.now)
                  .status,
              Outcome::kDone);
    fakes::FailingFiles failing(one.dir.path());
    failing.failWrites.insert("NATMEMB.TXT");
    national::Board cut{failing, one.config, one.transport.get(), l.Tick()};
    national::Run(cut, std::nullopt);
    EXPECT_FALSE(one.Resolved(l.now).handedOver);
    one.Run(l.Tick());  // sends it all again, and this time says so
    EXPECT_TRUE(one.Resolved(l.now).handedOver);
    l.net.Deliver(Address(1));
    fakes::FailingFiles twoCut(two.dir.path());
    twoCut.failWrites.insert("NATMEMB.TXT");
    national::Board cut2{twoCut, two.config, two.transport.get(), l.Tick()};
    national::Run(cut2, std::nullopt);
    EXPECT_TRUE(two.Resolved(l.now).awaitingTransfer);
    const national::RunResult r = two.Run(l.Tick());
    EXPECT_TRUE(two.Resolved(l.now).config.IsCoordinator());
    EXPECT_EQ(r.rejected, 0);
    EXPECT_NE(two.Bulletin().find("3 players on 3 boards"), std::string::npos) << two.Bulletin();
  }
}

}  // namespace
