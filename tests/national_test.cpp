// The league across boards: keys, set-up, packets and their checks, the coordinator's merge
// and settlement, over mail in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "national/bulletins.h"
#include "national/config.h"
#include "national/keys.h"
#include "national/node.h"
#include "national/packet.h"
#include "national/roster.h"
#include "national/sections.h"
#include "national/standings.h"
#include "platform/linux_basics.h"
#include "support/fake_mail.h"
#include "support/fakes.h"

namespace {

constexpr int kLeague = 7;
constexpr int kCoordinator = 1;
// 12:00 UTC on 12-10-2026: in the December season, its grace days far off.
const int64_t kDecember10 =
    national::SeasonEnd(national::SeasonOf(2026, 11)) + 9 * 86400 + 12 * 3600;
// Seasons are plain integers from SeasonOf(year, month), so tests pass them to SeasonEnd,
// SettlesAt and HeaderOf. This one is the season that kDecember10 falls in, and HeaderOf uses it
// when a test names no other.
const int kDecember = national::SeasonOf(2026, 12);

// Gives a board a mail address that follows from its number: zone 1, net 100, node equal to the
// board, point 0. Board 2 is therefore 1:100/2, the form the status texts and the roster tests
// look for.
national::FtnAddress Address(int board) { return {1, 100, board, 0}; }

// Builds standings already in order, richest first, each player 100 poorer than the one before.
// Players(2, 10, 50000) runs from PULLER 2-0 with 50000 to PULLER 2-9 with 49100. The board number
// in the names lets a test tell whose player it finds in a merged bulletin. The month is part of
// the standings, so a test for another season has to pass it here as well as to the header.
league::Standings Players(int board, int count, double base, int month = 12, int year = 2026) {
  league::Standings s;
  s.board = "BOARD " + std::to_string(board);
  s.month = month;
  s.year = year;
  s.purse = 10000;
  for (int i = 0; i < count; ++i)
    s.players.push_back({"PULLER " + std::to_string(board) + "-" + std::to_string(i),
                         base - i * 100.0, 3, 1, 5, 2, "12-09-2026"});
  return s;
}

// One board as a test sees it: a temporary folder, the files in it, its set-up, its keys and its
// end of the mail. Member order matters, because files is initialised from dir.path() and so dir
// must be declared first.
struct Board {
  fakes::TempDir dir;
  platform::RealFiles files{dir.path()};
  national::Config config;
  national::PublicKey key{};
  std::unique_ptr<fakes::FakeTransport> transport;

  // Makes a real key pair in the board's own folder, so packets are signed and checked as in real
  // use. The coordinator's key is not filled in here; League does that once its boards exist.
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow.
  Board(fakes::FakeNet& net, int index) {
    EXPECT_EQ(national::MakeKeyPair(files, &key), "");
    config.league = kLeague;
    config.board = index;
    config.coordinator = kCoordinator;
    config.coordinatorAddress = Address(kCoordinator);
    config.transport.inbound = dir.File("in");
    config.transport.outbound = dir.File("out");
    config.graceDays = 3;
    transport = std::make_unique<fakes::FakeTransport>(net, Address(index));
  }
  // Builds a new national::Board for the call, with the time passed in. What one run leaves for
  // the next is therefore in the folder or in the mail, and a test moves the clock simply by
  // passing another now. Without own, the run has no standings of this board to add.
  national::RunResult Run(int64_t now, std::optional<league::Standings> own = std::nullopt) {
    national::Board b{files, config, transport.get(), now};
    return national::Run(b, own);
  }
  // What a node does as a caller leaves. The answer is an empty string when there is nothing to
  // report, otherwise the reason in words, which is why tests compare it with "".
  std::string SessionEnd(int64_t now, const league::Standings& own) {
    national::Board b{files, config, transport.get(), now};
    return national::SessionEnd(b, own);
  }
  // An absent log reads as empty text, so a test may take the log's length before the first line
  // is written and later look just at what was added.
  std::string Log() const { return dir.Has("NATIONAL.LOG") ? dir.Read("NATIONAL.LOG") : ""; }
  // Reads the secret key from the folder at each call and moves it out of the temporary result.
  // The result is dereferenced unchecked, so NATIONAL.KEY must be there and readable by its owner
  // alone when a test builds packets by hand.
  national::SecretKey Secret() { return std::move(*national::LoadSecretKey(files).key); }
};

// A coordinator and members 2.., each on its own data folder, on one net.
struct League {
  // Declared before boards because members are destroyed in reverse order: the boards and their
  // transports, which were built on this net, are gone before it is.
  fakes::FakeNet net;
  std::vector<std::unique_ptr<Board>> boards;  // [0] is the coordinator

  // Gives the members the numbers from 2 up, so League(5) holds boards 1 to 6. The roster is
  // written to the coordinator's folder alone; members receive it with the coordinator's packets,
  // which the tests on the roster rely on. League(0) leaves a roster with just the coordinator.
  explicit League(int members = 2) {
    boards.push_back(std::make_unique<Board>(net, kCoordinator));
    national::Roster roster;
    roster.boards.push_back(
        {kCoordinator, "HEAD OFFICE", Address(kCoordinator), "Ames", coord().key});
    for (int i = 0; i < members; ++i) {
      boards.push_back(std::make_unique<Board>(net, i + 2));
      roster.boards.push_back({i + 2, "BOARD " + std::to_string(i + 2), Address(i + 2),
                               "Town " + std::to_string(i + 2), boards.back()->key});
    }
    // Members check the coordinator's packets by this key. It is copied into every board's set-up,
    // the coordinator's own included, and must be in place before the first run.
    for (auto& b : boards) b->config.coordinatorKey = coord().key;
    EXPECT_TRUE(coord().files.WriteAtomic(national::kRosterFile, national::FormatRoster(roster)));
  }
  Board& coord() { return *boards[0]; }
  // Board numbers start at 1 and the vector at 0, so board 2 is boards[1]. member(1) is the
  // coordinator, which the table of runs that cannot begin makes use of. The index is not checked.
  Board& member(int index) { return *boards[static_cast<std::size_t>(index - 1)]; }
  fakes::Mailbox& Inbound(int index) { return net.Of(Address(index)); }
  // What the coordinator holds for a season, merged.
  league::NationalStandings Merged() { return national::HeldNational(coord().files)->standings; }
};

// A member's packet, as it would make it, with whatever header the case wants.
std::string Packet(Board& from, national::Header h, const league::Standings& s,
                   const national::Extras& extras = {}) {
  // The header and the signing board are separate arguments, so a case can claim one board in the
  // header and sign with another's key. The body is wrapped for h.version, which keeps its layout
  // in step with the header even when a test asks for the first version.
  return national::SealPacket(
      h,
      national::WrapBody(national::Kind::kBoard, h.version, national::EncodeBoardStandings(s),
                         extras),
      from.Secret());
}

// A header that the coordinator would accept from a rostered board, as a base from which cases
// change one field. The version stays at its default, the second. The time made is noon on
// December 10 whatever the season, so tests that run at another time set it themselves.
national::Header HeaderOf(int source, uint64_t sequence, int season = kDecember) {
  national::Header h;
  h.kind = national::Kind::kBoard;
  h.league = kLeague;
  h.year = national::SeasonYear(season);
  h.month = national::SeasonMonth(season);
  h.source = source;
  h.destination = kCoordinator;
  h.sequence = sequence;
  h.made = kDecember10;
  return h;
}

// The name the header's version gives it (any count will do for the second layout).
std::string NameOf(const national::Header& h) {
  // Just version 1 has the first layout's name; a header marked version 3 gets the second layout
  // too, so that it reaches the version check inside the packet. The cast keeps the low 32 bits of
  // the sequence for use as the name's count.
  if (h.version == 1) return national::PacketNameV1(h.league, h.source, h.destination, h.sequence);
  return national::PacketName(h.source, h.destination, static_cast<uint32_t>(h.sequence));
}

TEST(PacketName, BothLayoutsAndBinkdsNamesForASecondFileOfOneName) {
  EXPECT_EQ(national::PacketName(2, 1, 1300), "02010104.TVP");  // 1300 = 1 * 36^2 + 4
  // The count in a name goes round: kNameCounts + 5 comes out as 0005. A name can therefore come
  // back after enough packets, and its order says nothing sure about which packet is newer.
  EXPECT_EQ(national::PacketName(2, 1, national::kNameCounts + 5), "02010005.TVP");
  EXPECT_EQ(national::PacketNameV1(7, 2, 1, 1300), "07020104.TVN");  // 1300 - 1296
  struct Case {
    const char* name;
    std::optional<national::NameParts> parts;
  };
  // Numbers in a name are in base 36, so "0z" is 35 and "ab" is 10 * 36 + 11 = 371. The second
  // layout carries no league, hence the 0 in its parts. A mailer's suffix is accepted as one to
  // five digits without a leading zero: ".1" and ".12345" pass, while ".0", ".01" and ".123456" do
  // not.
  const Case kCases[] = {
      {"02010104.TVP", national::NameParts{2, 0, 2, 1, 1300}},
      {"02010104.tvp", national::NameParts{2, 0, 2, 1, 1300}},  // a mailer that lower-cases
      {"02010104.TVP.1", national::NameParts{2, 0, 2, 1, 1300}},
      {"02010104.TVP.12345", national::NameParts{2, 0, 2, 1, 1300}},
      {"07020104.TVN", national::NameParts{1, 7, 2, 1, 4}},
      {"0z0201ab.tvn.2", national::NameParts{1, 35, 2, 1, 10 * 36 + 11}},
      {"", std::nullopt},
      {"07020110.TVN/", std::nullopt},
      {"../07020110.TVN", std::nullopt},
      {"0702011.TVN", std::nullopt},
      {"07020110.PKT", std::nullopt},
      {"070201-0.TVN", std::nullopt},
      {"07020110TVN.", std::nullopt},
      {"0702 110.TVN", std::nullopt},
      {"07020110.TVNX", std::nullopt},
      {"07020110.TVN.0", std::nullopt},
      {"07020110.TVN.01", std::nullopt},
      {"07020110.TVN.", std::nullopt},
      {"07020110.TVN.1x", std::nullopt},
      {"07020110.TVN.123456", std::nullopt},
      {"07020110.TVN..1", std::nullopt},
      {".TVN", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto p = national::ParsePacketName(c.name);
    // Must be fatal: past this line both sides have parts or neither has, and the lines below read
    // through both.
    ASSERT_EQ(p.has_value(), c.parts.has_value());
    if (!p) continue;
    EXPECT_EQ(p->version, c.parts->version);
    EXPECT_EQ(p->league, c.parts->league);
    EXPECT_EQ(p->source, c.parts->source);
    EXPECT_EQ(p->destination, c.parts->destination);
    EXPECT_EQ(p->count, c.parts->count);
  }
}

TEST(Keys, SecretOwnerOnlyNeverReplacedAndRefusedWhenLoose) {
  fakes::TempDir dir;
  platform::RealFiles files(dir.path());
  national::PublicKey pk;
  ASSERT_EQ(national::MakeKeyPair(files, &pk), "");
  struct stat st {};
  ASSERT_EQ(stat(dir.File("NATIONAL.KEY").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries. 0600
  // means the owner may read and write and nobody else may do anything.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(national::LoadPublicKey(files), pk);
  national::LoadedSecret s = national::LoadSecretKey(files);
  ASSERT_TRUE(s.key);
  EXPECT_EQ(national::PublicOf(*s.key), pk);
  // The secret's text never shows in the public file.
  const std::string secretLine =
      dir.Read("NATIONAL.KEY").substr(dir.Read("NATIONAL.KEY").find('\n') + 1);
  EXPECT_EQ(dir.Read("NATIONAL.PUB").find(secretLine.substr(0, 20)), std::string::npos);

  const std::string before = dir.Read("NATIONAL.KEY");
  // A second call has to refuse and leave the file as it was. The roster knows a board by its
  // public key, so a fresh pair written over the old one would make its packets fail the signature
  // check until the roster was changed.
  EXPECT_NE(national::MakeKeyPair(files), "");
  EXPECT_EQ(dir.Read("NATIONAL.KEY"), before);

  // The three modes open the file to the group, to others, and to both. Owner rights are the same
  // throughout, so the refusal comes from the loose bits and not from a read that failed.
  for (mode_t loose : {0640, 0604, 0644}) {
    SCOPED_TRACE(loose);
    ASSERT_EQ(chmod(dir.File("NATIONAL.KEY").c_str(), loose), 0);
    national::LoadedSecret l = national::LoadSecretKey(files);
    EXPECT_FALSE(l.key);
    EXPECT_NE(l.why.find("may be read by others"), std::string::npos) << l.why;
    // The refusal ends up in logs and on screens, so it must not quote the key it refuses. The
    // first 20 characters of the secret line serve as the sign to look for.
    EXPECT_EQ(l.why.find(secretLine.substr(0, 20)), std::string::npos);
  }
}

TEST(Config, RefusalsInPlainWords) {
  // The smallest useful member set-up, with a comment line on top to show that such lines are
  // skipped. Zone is a setting of the transport and comes back as its defaultZone.
  const std::string good =
      "; a member\nLeague=7\nBoard=2\nCoordinator=1\nCoordinatorKey=" +
      national::PublicKeyText(national::PublicKey{}) +
      "\nCoordinatorAddress=1:100/1\nTransport=binkd\nInbound=/in\nOutbound=/out\nZone=2\n";
  national::ParsedConfig p = national::ParseConfig(good);
  ASSERT_TRUE(p.config) << (p.problems.empty() ? "" : p.problems[0]);
  EXPECT_EQ(p.config->transport.kind, national::TransportKind::kBinkd);
  EXPECT_EQ(p.config->transport.defaultZone, 2);
  EXPECT_FALSE(p.config->IsCoordinator());

  struct Case {
    const char* name;
    std::string text, says;
  };
  // Each text is wrong in the one way its name says, but several are a single line and so lack the
  // required settings too. The top league number, 1295, is 36 * 36 - 1, the largest that two
  // base-36 digits of a first-version packet name can hold.
  const Case kCases[] = {
      {"no league", "Board=1\nCoordinator=1\nInbound=/i\nOutbound=/o\n", "no League="},
      {"league out of range", "League=99999\nBoard=1\nCoordinator=1\nInbound=/i\nOutbound=/o\n",
       "League needs a whole number from 1 to 1295"},
      {"member without the key",
       "League=1\nBoard=2\nCoordinator=1\nCoordinatorAddress=1:1/1\nInbound=/i\nOutbound=/o\n",
       "no CoordinatorFingerprint="},
      {"bad key", "CoordinatorKey=hello\n", "CoordinatorKey is not a public key"},
      {"bad address", "CoordinatorAddress=fido\n", "CoordinatorAddress needs a mail address"},
      {"relative folder", "Inbound=../in\n", "Inbound needs a full path"},
      {"same folder twice", "League=1\nBoard=1\nCoordinator=1\nInbound=/x\nOutbound=/x\n",
       "one folder as Inbound and"},
      {"unknown setting", "Colour=red\n", "unknown setting \"Colour\""},
      {"transport", "Transport=uucp\n", "Transport is folders or binkd"},
      {"control bytes", "Inbound=/in\x1b[2J\n", "control characters"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    national::ParsedConfig r = national::ParseConfig(c.text);
    EXPECT_FALSE(r.config);
    // The problems are joined before the search, since a text may give several and their order
    // does not matter here. What counts is that the expected words are among them and that no
    // config came back.
    std::string all;
    for (const auto& s : r.problems) all += s + "\n";
    EXPECT_NE(all.find(c.says), std::string::npos) << all;
  }
}

TEST(National, BadPacketsAreRefusedWithTheirReasonAndNothingAppliedTwice) {
  struct Case {
    const char* name;
    // Puts the bad packet into the coordinator's inbound; the league already holds board 2's
    // sequence 5 (10 players) for December.
    std::function<void(League&, fakes::Mailbox&)> put;
    // logged; empty: harmless and never opened; "already taken": the very packet held,
    // removed with a line, no refusal
    const char* check;
  };
  const league::Standings two = Players(2, 10, 50000);
  // Three players with nine billion would go straight to the top if a refused packet were merged.
  // The checks after the run therefore look for ten players and 50000 at the top, which are board
  // 2's genuine figures.
  const league::Standings forged = Players(2, 3, 9e9);
  const Case kCases[] = {
      {"the held packet again, byte for byte (the mail brought it twice)",
       [&](League& l, fakes::Mailbox& in) {
         // Rebuilding the packet has to give the very bytes already taken, which works because the
         // same header, standings and key seal to the same packet. A mailer that delivers twice is
         // no offence, so this counts as neither taken nor rejected.
         in.inbound[NameOf(HeaderOf(2, 5))] = Packet(l.member(2), HeaderOf(2, 5), two);
       },
       "already taken"},
      {"replayed: the held sequence with other standings",
       [&](League& l, fakes::Mailbox& in) {
         in.inbound[NameOf(HeaderOf(2, 5))] = Packet(l.member(2), HeaderOf(2, 5), forged);
       },
       "sequence"},
      {"late: an older sequence",
       [&](League& l, fakes::Mailbox& in) {
         in.inbound[NameOf(HeaderOf(2, 4))] = Packet(l.member(2), HeaderOf(2, 4), forged);
       },
       "sequence"},
      {"tampered body",
       [&](League& l, fakes::Mailbox& in) {
         std::string p = Packet(l.member(2), HeaderOf(2, 6), two);
         // One bit changes inside the body and the length stays the same, so the size check has
         // nothing to object to and the signature has to catch it.
         p[national::kHeaderBytes + 20] ^= 1;
         in.inbound[NameOf(HeaderOf(2, 6))] = p;
       },
       "signature"},
      {"tampered header",
       [&](League& l, fakes::Mailbox& in) {
         std::string p = Packet(l.member(2), HeaderOf(2, 6), two);
         p[24] ^= 1;  // the time made
         in.inbound[NameOf(HeaderOf(2, 6))] = p;
       },
       "signature"},
      {"signed by another key",
       [&](League& l, fakes::Mailbox& in) {
         // The header claims board 2 but board 3 signed it. The check uses the key the roster
         // holds for the claimed board, so being a member of the league is not enough to speak for
         // another one.
         in.inbound[NameOf(HeaderOf(2, 6))] = Packet(l.member(3), HeaderOf(2, 6), forged);
       },
       "signature"},
      {"another board's name in the file name",
       [&](League& l, fakes::Mailbox& in) {
         // Header and key both belong to board 3 and agree with each other; just the file name
         // says board 2. The mismatch alone is enough for a refusal, and it is reported under the
         // signature check.
         in.inbound[NameOf(HeaderOf(2, 6))] = Packet(l.member(3), HeaderOf(3, 6), forged);
       },
       "signature"},
      {"a board not in the roster",
       [&](League& l, fakes::Mailbox& in) {
         in.inbound[NameOf(HeaderOf(9, 6))] = Packet(l.member(3), HeaderOf(9, 6), forged);
       },
       "signature"},
      {"another league",
       [&](League& l, fakes::Mailbox& in) {
         auto h = HeaderOf(2, 6);
         // The second layout's file name has no league in it, so the 8 shows up in the header
         // alone. Board 2 signs the packet properly, which leaves the league as the one thing
         // wrong.
         h.league = 8;
         in.inbound[NameOf(h)] = Packet(l.member(2), h, forged);
       },
       "league"},
      {"a newer format version",
       [&](League& l, fakes::Mailbox& in) {
         auto h = HeaderOf(2, 6);
         h.version = 3;
         in.inbound[NameOf(h)] = Packet(l.member(2), h, forged);
       },
       "version"},
      {"for another board",
       [&](League& l, fakes::Mailbox& in) {
         auto h = HeaderOf(2, 6);
         h.destination = 3;
         // The name still says it is for board 1 while the signed header says board 3, so the
         // packet is picked up and then refused by its header.
         std::string name = NameOf(HeaderOf(2, 6));
         in.inbound[name] = Packet(l.member(2), h, forged);
       },
       "destination"},
      {"an old season",
       [&](League& l, fakes::Mailbox& in) {
         auto h = HeaderOf(2, 6, national::SeasonOf(2026, 10));
         in.inbound[NameOf(h)] = Packet(l.member(2), h, forged);
       },
       "season"},
      {"a season ahead of the calendar",
       [&](League& l, fakes::Mailbox& in) {
         // March is three months past the coordinator's December and is refused outright.
         // Standings for the very next month are treated otherwise: they are taken and held until
         // that month begins.
         auto h = HeaderOf(2, 6, national::SeasonOf(2027, 3));
         in.inbound[NameOf(h)] = Packet(l.member(2), h, forged);
       },
       "season"},
      {"oversized",
       [&](League& l, fakes::Mailbox& in) {
         league::Standings big = Players(2, 19000, 1e6);
         // Names of 60 characters for 19000 players come to 1,140,000 characters before a single
         // amount is counted, which is past what a packet may hold.
         for (auto& p : big.players) p.name = std::string(60, 'X');
         in.inbound[NameOf(HeaderOf(2, 6))] = Packet(l.member(2), HeaderOf(2, 6), big);
       },
       "size"},
      {"truncated",
       [&](League& l, fakes::Mailbox& in) {
         std::string p = Packet(l.member(2), HeaderOf(2, 6), forged);
         // The header still gives the full body length, so a packet ten bytes short is caught by
         // its size, before the signature comes into it.
         in.inbound[NameOf(HeaderOf(2, 6))] = p.substr(0, p.size() - 10);
       },
       "size"},
      {"no header at all",
       [&](League&, fakes::Mailbox& in) { in.inbound[NameOf(HeaderOf(2, 6))] = "TVNP"; }, "league"},
      {"a first-version name whose sequence is not the header's",
       [&](League& l, fakes::Mailbox& in) {
         // A first-version name holds the sequence itself, modulo 1296, so 07 in the name against
         // 6 in the header is a contradiction. The second layout has a free-running count there
         // and gives nothing to compare.
         auto h = HeaderOf(2, 6), named = HeaderOf(2, 7);
         h.version = named.version = 1;
         in.inbound[NameOf(named)] = Packet(l.member(2), h, forged);
       },
       "sequence"},
      {"a second-version packet under a first-version name",
       [&](League& l, fakes::Mailbox& in) {
         auto named = HeaderOf(2, 6);
         named.version = 1;
         in.inbound[NameOf(named)] = Packet(l.member(2), HeaderOf(2, 6), forged);
       },
       "version"},
      {"path-laden name",
       [&](League& l, fakes::Mailbox& in) {
         // Neither name parses as a packet name, so the files must not even be opened. They stay
         // where they are, since an inbound folder may also hold mail for other programs.
         in.inbound["../../NATHELD/20261202.HLD"] = Packet(l.member(2), HeaderOf(2, 6), forged);
         in.inbound
             ["0702010"
              "6.TVN/../x"] = Packet(l.member(2), HeaderOf(2, 6), forged);
       },
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    League l;
    ASSERT_EQ(l.member(2).SessionEnd(kDecember10, two), "");
    // Board 2's next sequence is its 2nd; bring it to 5 for the cases' numbers.
    auto& waiting = l.net.Of(Address(2)).waiting;
    // The letter from SessionEnd is thrown away undelivered. The hand-made sequence 5 is then the
    // first packet the coordinator sees from board 2, and the numbers 4, 5 and 6 in the cases mean
    // older, held and newer.
    ASSERT_EQ(waiting.size(), 1u);
    l.Inbound(kCoordinator).inbound[NameOf(HeaderOf(2, 5))] =
        Packet(l.member(2), HeaderOf(2, 5), two);
    waiting.clear();
    ASSERT_EQ(l.coord().Run(kDecember10).taken, 1);
    // The set-up run writes to the same log, so its length is kept and just the lines of the
    // second run are searched.
    const std::string logBefore = l.coord().Log();

    c.put(l, l.Inbound(kCoordinator));
    national::RunResult r = l.coord().Run(kDecember10 + 60);
    EXPECT_EQ(r.taken, 0);
    const auto merged = l.Merged();
    EXPECT_EQ(merged.total_players, 10);  // board 2's 10, never the forged 3
    ASSERT_FALSE(merged.players.empty());
    EXPECT_EQ(merged.players[0].cash, 50000);
    const std::string logged = l.coord().Log().substr(logBefore.size());
    if (std::string_view(c.check) == "already taken") {
      EXPECT_EQ(r.rejected, 0);
      EXPECT_NE(logged.find("already taken: "), std::string::npos) << logged;
      EXPECT_TRUE(l.Inbound(kCoordinator).inbound.empty());
      EXPECT_TRUE(l.Inbound(kCoordinator).rejected.empty());
    } else if (*c.check) {
      EXPECT_EQ(r.rejected, 1);
      // The reason is looked for between colons, as in ": season: ", so that the same word
      // elsewhere in a line does not pass for it.
      EXPECT_NE(logged.find(std::string(": ") + c.check + ": "), std::string::npos) << logged;
      EXPECT_EQ(l.Inbound(kCoordinator).rejected.size(), 1u);  // moved aside whole
      EXPECT_TRUE(l.Inbound(kCoordinator).inbound.empty());
    } else {
      EXPECT_EQ(r.rejected, 0);
      EXPECT_EQ(logged.find("rejected"), std::string::npos) << logged;
      for (const auto& [name, n] : l.Inbound(kCoordinator).reads)
        if (!national::ParsePacketName(name)) ADD_FAILURE() << "opened " << name;
      EXPECT_EQ(l.Inbound(kCoordinator).inbound.size(), 2u);  // left for whoever they are for
      EXPECT_FALSE(l.coord().dir.Has("x"));
    }
  }
}

TEST(National, ControlBytesFromOtherBoardsShowAsQuestionMarks) {
  League l;
  league::Standings s = Players(2, 1, 70000);
  // Two control bytes become question marks while the printable "[2J" between them stays, giving
  // "EVIL?[2J?". Shown raw, the sequence would clear the reader's screen, and any board could do
  // that to all the others through a player's name.
  s.players[0].name = "EVIL\x1b[2J\x07";
  ASSERT_EQ(l.member(2).SessionEnd(kDecember10, s), "");
  l.net.Deliver(Address(2));
  l.coord().Run(kDecember10);
  const std::string bulletin = l.coord().dir.Read("NATIONAL.TXT");
  EXPECT_NE(bulletin.find("EVIL?[2J?"), std::string::npos) << bulletin;
  EXPECT_EQ(bulletin.find('\x1b'), std::string::npos);
}

TEST(National, LostPacketMendedByTheNextAndSilentWeekCaughtUpInOne) {
  League l;
  // Monday's packet is lost in transit.
  ASSERT_EQ(l.member(2).SessionEnd(kDecember10, Players(2, 3, 20000)), "");
  l.net.Of(Address(2)).waiting.clear();
  // A week of sessions with the mail down: each replaces the one waiting.
  for (int day = 1; day <= 7; ++day)
    ASSERT_EQ(l.member(2).SessionEnd(kDecember10 + day * 86400, Players(2, 3 + day, 20000 + day)),
              "");
  // Each packet carries the whole standings and not the changes since the last, so a newer one can
  // replace the one still waiting. The seventh day's, with 3 + 7 = 10 players and 20007 at the
  // top, is all the coordinator needs.
  EXPECT_EQ(l.net.Of(Address(2)).waiting.size(), 1u);
  l.net.Deliver(Address(2));
  national::RunResult r = l.coord().Run(kDecember10 + 7 * 86400 + 60);
  EXPECT_EQ(r.taken, 1);
  EXPECT_EQ(r.rejected, 0);
  const auto merged = l.Merged();
  EXPECT_EQ(merged.total_players, 10);
  EXPECT_EQ(merged.players[0].cash, 20007);
  // The coordinator's answer reaches the member, and its screen's standings with it.
  EXPECT_EQ(r.sent, 2);
  l.net.Deliver(Address(kCoordinator));
  national::RunResult m = l.member(2).Run(kDecember10 + 7 * 86400 + 120);
  EXPECT_EQ(m.taken, 1);
  auto held = national::HeldNational(l.member(2).files);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->standings.total_players, 10);
  ASSERT_EQ(held->standings.places.size(), 10u);
  EXPECT_EQ(held->standings.places[0].place, 1);
  // The member ran a minute after the coordinator, yet the texts match byte for byte, so the "as
  // of" time must come from the coordinator's packet and not from the member's clock.
  EXPECT_EQ(l.member(2).dir.Read("NATIONAL.TXT"), l.coord().dir.Read("NATIONAL.TXT"));
  // A roster taken only under the coordinator's key: the same bytes from another key are not.
  EXPECT_EQ(held->roster.boards.size(), 3u);
}

// A bulletin without the moment it was made.
std::string Unstamped(std::string bulletin) {
  // Cuts from ", as of " up to the carriage return that ends the line, and leaves the line end in
  // place. A text without the stamp comes back unchanged. Two bulletins made at different times
  // can then be compared for their standings.
  const std::size_t at = bulletin.find(", as of ");
  if (at != std::string::npos) bulletin.erase(at, bulletin.find('\r', at) - at);
  return bulletin;
}

TEST(National, SettledResultIsTheSameForEveryOrderOfArrival) {
  // Five members, each with several sessions' packets for November, and one duplicate; the
  // coordinator takes them in a different order each time, then settles after the grace days.
  const int november = national::SeasonOf(2026, 11);
  // Seasons end at midnight UTC, so this is November 21 at 00:00, and afterGrace is December 4 at
  // 01:00, one hour past the three grace days.
  const int64_t inNovember = national::SeasonEnd(november) - 10 * 86400;
  const int64_t afterGrace = national::SettlesAt(november, 3) + 3600;
  std::vector<std::string> bulletins, champions;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    League l(5);
    std::vector<std::pair<std::string, std::string>> letters;
    for (int b = 2; b <= 6; ++b) {
      for (int session = 1; session <= 3; ++session) {
        // The sequence grows with the session: board 4 sends 14, 24 and 34. Whatever order they
        // arrive in, the packet of session 3 has to win, and it brings 4 + 3 = 7 players, which
        // makes the 35 expected in the settled month.
        auto h = HeaderOf(b, static_cast<uint64_t>(session * 10 + b), november);
        h.made = inNovember + session * 3600;
        letters.emplace_back(
            NameOf(h),
            Packet(l.member(b), h, Players(b, 4 + session, 1000.0 * b + session * 7, 11)));
      }
    }
    // Board 3's first packet a second time. It goes in before the shuffle, so the copies may meet
    // in one batch, where they share a file name, or arrive in different runs.
    letters.push_back(letters[3]);  // a duplicate
    std::mt19937 rng(seed);
    std::shuffle(letters.begin(), letters.end(), rng);
    // Arriving a few at a time, a run after each batch.
    for (std::size_t i = 0; i < letters.size(); i += 4) {
      for (std::size_t k = i; k < std::min(letters.size(), i + 4); ++k)
        l.Inbound(kCoordinator).inbound[letters[k].first] = letters[k].second;
      l.coord().Run(inNovember + 5 * 86400 + static_cast<int64_t>(i));
    }
    l.coord().Run(afterGrace);
    // Settled: December shown, by the coordinator's clock, and November's final top below.
    const auto held = national::HeldNational(l.coord().files);
    ASSERT_TRUE(held && held->settled);
    EXPECT_EQ(held->standings.month, 12);
    EXPECT_TRUE(held->settled->settled);
    EXPECT_EQ(held->settled->month, 11);
    EXPECT_EQ(held->settled->total_players, 5 * 7);
    bulletins.push_back(Unstamped(l.coord().dir.Read("NATIONAL.TXT")));
    champions.push_back(l.coord().dir.Read("NATHIGH.TXT"));
    // After the grace days a late packet for the month is refused, never applied.
    auto late = HeaderOf(2, 99, november);
    l.Inbound(kCoordinator).inbound[NameOf(late)] =
        Packet(l.member(2), late, Players(2, 1, 9e9, 11));
    EXPECT_EQ(l.coord().Run(afterGrace + 60).rejected, 1);
    EXPECT_NE(l.coord().Log().find(": season: November 2026 is settled"), std::string::npos);
    // Nor does the coordinator's own board, where November has not ended yet, change it.
    l.coord().Run(afterGrace + 90, Players(1, 1, 9e9, 11));
    EXPECT_EQ(Unstamped(l.coord().dir.Read("NATIONAL.TXT")), bulletins.back());
    // December under way: its standings on top, November's final ones below, on every board.
    auto december = HeaderOf(3, 500);
    // HeaderOf stamps December 10, which would lie six days ahead of this run on December 4, so
    // the time is set to match.
    december.made = afterGrace;
    l.Inbound(kCoordinator).inbound[NameOf(december)] =
        Packet(l.member(3), december, Players(3, 2, 777));
    EXPECT_EQ(l.coord().Run(afterGrace + 120).taken, 1);
    l.net.Deliver(Address(kCoordinator));
    EXPECT_EQ(l.member(4).Run(afterGrace + 180).taken, 1);
    const std::string both = l.member(4).dir.Read("NATIONAL.TXT");
    EXPECT_EQ(both, l.coord().dir.Read("NATIONAL.TXT"));
    EXPECT_NE(both.find("League 7, December 2026, as of"), std::string::npos) << both;
    EXPECT_NE(both.find("FINAL STANDINGS, November 2026"), std::string::npos) << both;
    // Finding a name's first occurrence before or after the heading shows which part it stands in.
    // Board 3 has played in December and leads the top part; board 6 has not, and appears first
    // under November's final standings.
    EXPECT_LT(both.find("PULLER 3-0"), both.find("FINAL STANDINGS"));
    EXPECT_GT(both.find("PULLER 6-0"), both.find("FINAL STANDINGS"));
    EXPECT_EQ(l.member(4).dir.Read("NATHIGH.TXT"), champions.back());
    // A board where nobody has played since November sends no more November standings: it
    // says it has nobody yet in December, until a caller comes.
    auto waiting = [&](int players) {
      const auto& w = l.net.Of(Address(4)).waiting;
      ASSERT_EQ(w.size(), 1u);
      const auto h = national::ReadHeader(w[0].bytes);
      ASSERT_TRUE(h);
      EXPECT_EQ(h->month, 12);
      const auto body = national::OpenBody(national::Kind::kBoard, h->version,
                                           std::string_view(w[0].bytes).substr(
                                               national::kHeaderBytes, h->bodyBytes));
      ASSERT_TRUE(body);
      EXPECT_EQ(national::DecodeBoardStandings(body->standings)->players.size(),
                static_cast<std::size_t>(players));
    };
    // The standings passed in are still November's, which is settled. The packet that goes out is
    // for December with no players; once the board's own standings are December's, the caller in
    // them is sent.
    ASSERT_EQ(l.member(4).SessionEnd(afterGrace + 240, Players(4, 1, 5, 11)), "");
    waiting(0);
    ASSERT_EQ(l.member(4).SessionEnd(afterGrace + 240, Players(4, 1, 5, 12)), "");
    waiting(1);
  }
  for (std::size_t i = 1; i < bulletins.size(); ++i) {
    EXPECT_EQ(bulletins[i], bulletins[0]);
    EXPECT_EQ(champions[i], champions[0]);
  }
  // The champion is board 6's newest standings' richest: 6000 + 3 * 7.
  EXPECT_NE(champions[0].find("PULLER 6-0"), std::string::npos) << champions[0];
  EXPECT_NE(champions[0].find("$6,021"), std::string::npos) << champions[0];
}

TEST(National, SequencesNeverReusedAcrossRunsOrDamagedState) {
  League l;
  ASSERT_EQ(l.member(2).SessionEnd(kDecember10, Players(2, 1, 100)), "");
  ASSERT_EQ(l.member(2).SessionEnd(kDecember10, Players(2, 1, 200)), "");
  auto state = national::ParseState(l.member(2).dir.Read("NATSTATE.TXT"));
  ASSERT_TRUE(state);
  const uint64_t second = state->peers[kCoordinator].sentSequence;
  // The state holds the next number to hand out, so it has to be stored one past the last one
  // used. A number used twice would be refused by the coordinator as a sequence it already has.
  EXPECT_EQ(state->next, second + 1);
  // A state file lost, or put back from an old backup, still hands out only newer numbers.
  const std::string kept = l.member(2).dir.Read("NATSTATE.TXT");
  ASSERT_TRUE(l.member(2).files.Remove("NATSTATE.TXT"));
  ASSERT_EQ(l.member(2).SessionEnd(kDecember10 + 1, Players(2, 1, 250)), "");
  auto fresh = national::ParseState(l.member(2).dir.Read("NATSTATE.TXT"));
  ASSERT_TRUE(fresh);
  // Growth is what is promised here, not a step of one: with the state file gone, the board cannot
  // know its last number but must still land above it.
  EXPECT_GT(fresh->peers[kCoordinator].sentSequence, second);
  l.member(2).dir.Write("NATSTATE.TXT", kept);
  // A damaged one is started afresh, above every number handed out.
  l.member(2).dir.Write("NATSTATE.TXT", "next banana\n");
  ASSERT_EQ(l.member(2).SessionEnd(kDecember10 + 2, Players(2, 1, 300)), "");
  auto mended = national::ParseState(l.member(2).dir.Read("NATSTATE.TXT"));
  ASSERT_TRUE(mended);
  EXPECT_GT(mended->peers[kCoordinator].sentSequence, fresh->peers[kCoordinator].sentSequence);
  EXPECT_NE(l.member(2).Log().find("NATSTATE.TXT did not read; started afresh"), std::string::npos);
  EXPECT_EQ(l.net.Of(Address(2)).waiting.size(), 1u);
  EXPECT_EQ(national::ParseState(national::FormatState(*state)), state);
}

TEST(National, ANodeThatMayNotReadTheKeyLeavesTheSendingToTheTimedEvent) {
  League l;
  Board& m = l.member(2);
  fakes::FailingFiles other(m.dir.path());  // a node run as another user than the key's owner
  // The same folder seen through files that cannot read the key. SessionEnd treats this as an
  // ordinary arrangement: no error, no letter and no log line. The later Run with the board's own
  // files then sends the standings.
  other.failReads = {"NATIONAL.KEY"};
  national::Board node{other, m.config, m.transport.get(), kDecember10};
  EXPECT_EQ(national::SessionEnd(node, Players(2, 1, 100)), "");
  EXPECT_TRUE(l.net.Of(Address(2)).waiting.empty());
  EXPECT_EQ(m.Log(), "");
  EXPECT_EQ(m.Run(kDecember10 + 60, Players(2, 1, 100)).sent, 1);
}

TEST(National, SessionEndNeverWaitsForARunUnderWay) {
  League l;
  // Takes the lock that a run would hold. SessionEnd must come back at once with "busy" rather
  // than keep a caller waiting, and must leave no letter behind; after the reset the same call
  // goes through.
  platform::LockResult run = l.member(2).files.LockRange(national::kLockFile, 0, 1, false);
  ASSERT_TRUE(run.lock);
  EXPECT_NE(l.member(2).SessionEnd(kDecember10, Players(2, 1, 100)).find("busy"),
            std::string::npos);
  EXPECT_TRUE(l.net.Of(Address(2)).waiting.empty());
  run.lock.reset();
  EXPECT_EQ(l.member(2).SessionEnd(kDecember10, Players(2, 1, 100)), "");
  EXPECT_EQ(l.net.Of(Address(2)).waiting.size(), 1u);
}

TEST(National, StatusNamesSilentBoardsAndRefusals) {
  League l;
  ASSERT_EQ(l.member(2).SessionEnd(kDecember10, Players(2, 2, 100)), "");
  l.net.Deliver(Address(2));
  // The junk is charged to the board in the file name. Board 3 is in the roster and gets the count
  // in its own entry, while board 9 is not and goes into the line for strangers.
  l.Inbound(kCoordinator).inbound[NameOf(HeaderOf(3, 1))] = "TVNP junk";
  l.Inbound(kCoordinator).inbound[NameOf(HeaderOf(9, 1))] = "TVNP junk";
  l.coord().Run(kDecember10);
  const std::string s = national::StatusText(l.coord().files, l.coord().config, kDecember10 + 3600);
  EXPECT_NE(s.find("board 2 BOARD 2 (1:100/2, Town 2)\n  from: sequence 1"), std::string::npos)
      << s;
  EXPECT_NE(s.find("board 3 BOARD 3"), std::string::npos) << s;
  EXPECT_NE(s.find("  rejected: 1"), std::string::npos) << s;
  // A rejected packet does not count as hearing from a board, so board 3 is listed after one hour.
  // Board 2 was heard an hour ago and joins the list in the later status, two days on.
  EXPECT_NE(s.find("not heard from for more than a day: 3\n"), std::string::npos) << s;
  EXPECT_NE(s.find("from no board of the roster: 1 rejected"), std::string::npos) << s;
  const std::string later =
      national::StatusText(l.coord().files, l.coord().config, kDecember10 + 2 * 86400);
  EXPECT_NE(later.find("not heard from for more than a day: 2 3\n"), std::string::npos) << later;
}

TEST(National, CheckSaysWhatIsWrong) {
  League l;
  // League sets up its boards in memory and writes no NATIONAL.CFG, while CheckSetUp reads the
  // folder. That makes the absent file the first problem named.
  EXPECT_NE(national::CheckSetUp(l.coord().files)[0].find("no NATIONAL.CFG"), std::string::npos);
  l.coord().dir.Write("NATIONAL.CFG",
                      "League=7\nBoard=1\nCoordinator=1\nInbound=/nonexistent/in\n"
                      "Outbound=/nonexistent/out\n");
  ASSERT_EQ(chmod(l.coord().dir.File("NATIONAL.KEY").c_str(), 0644), 0);
  std::string all;
  // The loose key and the absent folder must both be named in one go: the check carries on past
  // the first problem, so a sysop can mend everything at once.
  for (const auto& p : national::CheckSetUp(l.coord().files)) all += p + "\n";
  EXPECT_NE(all.find("may be read by others"), std::string::npos) << all;
  EXPECT_NE(all.find("the inbound (Inbound=) /nonexistent/in is not there"), std::string::npos) << all;
}

TEST(National, CheckOnAMemberNamesAWrongKeyInTheRoster) {
  League l;
  national::Roster roster = *national::LoadRoster(l.coord().files);
  // The packet that brings this roster is signed by the coordinator, so board 3 takes it although
  // the entry about itself is wrong. The check then compares that entry with the board's own key.
  roster.boards[2].key = l.member(2).key;  // board 3 under board 2's key
  ASSERT_TRUE(l.coord().files.WriteAtomic(national::kRosterFile, national::FormatRoster(roster)));
  l.coord().Run(kDecember10);
  l.net.Deliver(Address(kCoordinator));
  ASSERT_EQ(l.member(3).Run(kDecember10).taken, 1);
  Board& m = l.member(3);
  m.dir.Write("NATIONAL.CFG", "League=7\nBoard=3\nCoordinator=1\nCoordinatorKey=" +
                                  national::PublicKeyText(l.coord().key) +
                                  "\nCoordinatorAddress=1:100/1\nInbound=" + m.dir.path() +
                                  "\nOutbound=" + m.dir.path() + "/NATHELD\n");
  std::string all;
  for (const auto& p : national::CheckSetUp(m.files)) all += p + "\n";
  EXPECT_NE(all.find("roster holds another key for this board"), std::string::npos) << all;
}

std::string StatusOf(Board& b, int64_t now) {
  return national::StatusText(b.files, b.config, now);
}

TEST(National, OneBoardsPacketsOfOneRunAreTakenByTheirSequenceTheOlderSuperseded) {
  League l;
  auto& in = l.Inbound(kCoordinator).inbound;
  // The newer under the name that sorts first (the name's count turned over meanwhile).
  auto older = HeaderOf(2, 100), newer = HeaderOf(2, 200), other = HeaderOf(3, 150);
  // With the count at its last value the older packet's name sorts last, and the newer one with
  // count 0 sorts first. Taken in name order, sequence 200 would go in first and 100 would then be
  // rejected as old. Taken by sequence, 200 wins and 100 is logged as superseded.
  in[national::PacketName(2, 1, national::kNameCounts - 1)] =
      Packet(l.member(2), older, Players(2, 5, 1000));
  in[national::PacketName(2, 1, 0)] = Packet(l.member(2), newer, Players(2, 2, 2000));
  in[NameOf(other)] = Packet(l.member(3), other, Players(3, 1, 3000));
  // A packet the inbound holds but cannot be read: left, and said.
  in[national::PacketName(3, 1, 7)] = "unread";
  l.Inbound(kCoordinator).unreadable.insert(national::PacketName(3, 1, 7));
  national::RunResult r = l.coord().Run(kDecember10);
  EXPECT_EQ(r.taken, 2);
  EXPECT_EQ(r.rejected, 0);
  EXPECT_EQ(r.superseded, 1);
  const auto merged = l.Merged();
  EXPECT_EQ(merged.total_players, 3);
  EXPECT_EQ(merged.players[0].cash, 3000);
  EXPECT_EQ(merged.players[1].cash, 2000);
  const std::string log = l.coord().Log();
  EXPECT_NE(log.find("superseded " + national::PacketName(2, 1, national::kNameCounts - 1) +
                     " (board 2, sequence 100) by " + national::PacketName(2, 1, 0)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cannot read " + national::PacketName(3, 1, 7) + " in the inbound"),
            std::string::npos)
      << log;
  // The unreadable packet is the one left, since a later run may be able to read it. Neither it
  // nor the superseded one counts as rejected, as the status below shows.
  EXPECT_EQ(in.size(), 1u);
  EXPECT_EQ(StatusOf(l.coord(), kDecember10).find("rejected"), std::string::npos);
}

TEST(National, AMonthAheadOfTheCoordinatorsClockIsHeldNotShown) {
  const int january = national::SeasonOf(2027, 1);
  const int64_t newYearsEve = national::SeasonEnd(kDecember) - 2 * 3600;  // 22:00 UTC
  League l;
  auto ahead = HeaderOf(2, 500, january);
  // The packet is stamped January 1, 08:00, and taken on December 31 at 22:01. That is 9 hours 59
  // minutes ahead, which the log gives in whole hours as "at least 9".
  ahead.made = newYearsEve + 10 * 3600;  // its clock (or its time zone) ten hours on
  l.Inbound(kCoordinator).inbound[NameOf(ahead)] =
      Packet(l.member(2), ahead, Players(2, 1, 99999, 1, 2027));
  auto december = HeaderOf(3, 400);
  december.made = newYearsEve;
  l.Inbound(kCoordinator).inbound[NameOf(december)] =
      Packet(l.member(3), december, Players(3, 2, 500));
  national::RunResult r = l.coord().Run(newYearsEve + 60);
  // Held standings count as taken too, so taken is 2 and held is 1. The merge shows December with
  // just the two players of board 3.
  EXPECT_EQ(r.taken, 2);
  EXPECT_EQ(r.held, 1);
  EXPECT_EQ(l.Merged().month, 12);
  EXPECT_EQ(l.Merged().total_players, 2);
  EXPECT_NE(l.coord().Log().find("January 2027; held until January 2027 begins here (board 2's "
                                 "clock runs at least 9 hours ahead of this board's)"),
            std::string::npos)
      << l.coord().Log();
  const std::string status = StatusOf(l.coord(), newYearsEve + 120);
  EXPECT_NE(status.find("  held: its standings for January 2027, shown once that month begins "
                        "here (board 2's clock runs at least 9 hours ahead of this board's)\n"),
            std::string::npos)
      << status;
  EXPECT_NE(status.find("  clock: board 2's runs at least 9 hours ahead of this board's\n"),
            std::string::npos)
      << status;
  // January by the coordinator's clock: December is shown through its grace days, then settled,
  // and January comes up with the standings held.
  l.coord().Run(newYearsEve + 4 * 3600);
  // It is now January 1, 02:00, but December stays on show until it settles on January 4.
  // January's standings are no longer reported as held, though they come up on the bulletin only
  // after that.
  EXPECT_EQ(l.Merged().month, 12);
  EXPECT_EQ(StatusOf(l.coord(), newYearsEve + 4 * 3600).find("held:"), std::string::npos);
  l.coord().Run(national::SettlesAt(kDecember, 3) + 60);
  const auto held = national::HeldNational(l.coord().files);
  ASSERT_TRUE(held && held->settled);
  EXPECT_EQ(held->standings.month, 1);
  EXPECT_EQ(held->standings.players.at(0).cash, 99999);
  EXPECT_EQ(held->settled->month, 12);
  EXPECT_NE(l.coord().dir.Read("NATHIGH.TXT").find(" 12-2026.) PULLER 3-0"), std::string::npos);
}

TEST(National, AcknowledgedResentWhenNotTakenAndSentDailyWithoutCallers) {
  League l;
  Board& m = l.member(2);
  const int64_t t0 = kDecember10;
  ASSERT_EQ(m.SessionEnd(t0, Players(2, 2, 700)), "");
  l.net.Of(Address(2)).waiting.clear();  // lost on the way
  l.coord().Run(t0 + 60);
  l.net.Deliver(Address(kCoordinator));
  national::RunResult r = m.Run(t0 + 120, Players(2, 2, 700));
  EXPECT_EQ(r.taken, 1);
  // The coordinator's answer was made without board 2's lost packet, so the member learns that its
  // standings are not yet taken. It does not resend at once, as the packet may still be on its
  // way; six hours from the 12:00 sending makes it 18:00.
  EXPECT_EQ(r.sent, 0);  // nothing changed, nothing due
  std::string status = StatusOf(m, t0 + 180);
  EXPECT_NE(status.find("        sent, not yet taken; sent again from 12-10-2026 18:00 UTC\n"),
            std::string::npos)
      << status;
  // The same standings are passed in at each run, so a change is never the reason to send. At
  // 17:00 nothing is due; an hour later the wait is over and the packet goes out again.
  EXPECT_EQ(m.Run(t0 + 5 * 3600, Players(2, 2, 700)).sent, 0);
  r = m.Run(t0 + 6 * 3600, Players(2, 2, 700));
  EXPECT_EQ(r.sent, 1);
  EXPECT_NE(m.Log().find("sent again: sequence "), std::string::npos) << m.Log();
  l.net.Deliver(Address(2));
  EXPECT_EQ(l.coord().Run(t0 + 6 * 3600 + 60).taken, 1);
  l.net.Deliver(Address(kCoordinator));
  EXPECT_EQ(m.Run(t0 + 6 * 3600 + 120, Players(2, 2, 700)).sent, 0);
  status = StatusOf(m, t0 + 6 * 3600 + 180);
  EXPECT_NE(status.find("        taken by the coordinator 12-10-2026 18:01 UTC (its clock), "
                        "acknowledged 12-10-2026 18:02 UTC\n"),
            std::string::npos)
      << status;
  // The coordinator's answers are what the member's packets acknowledge: its status shows the
  // member took them once the member's next packet comes, a day later at the latest.
  EXPECT_NE(StatusOf(l.coord(), t0 + 6 * 3600 + 180).find("        not yet taken there\n"),
            std::string::npos);
  // Nothing has changed and nothing is unacknowledged, but 24 hours have passed since the 18:00
  // sending. The daily packet shows the board is alive and carries its acknowledgement of the
  // coordinator's answer.
  EXPECT_EQ(m.Run(t0 + 6 * 3600 + 86400, Players(2, 2, 700)).sent, 1);
  l.net.Deliver(Address(2));
  l.coord().Run(t0 + 6 * 3600 + 86400 + 60);
  status = StatusOf(l.coord(), t0 + 6 * 3600 + 86400 + 120);
  // Its newest answer went out with this run; the one before was taken.
  EXPECT_NE(status.find("        the newest taken there: sequence "), std::string::npos) << status;
  EXPECT_NE(status.find(", 12-10-2026 18:02 UTC (its clock), acknowledged 12-11-2026 18:01 UTC\n"),
            std::string::npos)
      << status;
  EXPECT_EQ(l.coord().Log().find("rejected"), std::string::npos);
}

TEST(National, ClocksMoreThanAnHourOffAreNamedOnBothBoards) {
  League l;
  Board& slow = l.member(2);  // four hours behind the coordinator
  const int64_t t = kDecember10, behind = 4 * 3600;
  ASSERT_EQ(slow.SessionEnd(t - behind, Players(2, 1, 100)), "");
  ASSERT_EQ(l.member(3).SessionEnd(t, Players(3, 1, 100)), "");
  l.net.Deliver(Address(2));
  l.net.Deliver(Address(3));
  l.coord().Run(t + 10);
  l.net.Deliver(Address(kCoordinator));
  // The answer was made at 12:00:10 and is taken at 08:00:20 by this clock, 3 hours 59 minutes 50
  // seconds before it was made. Slow mail cannot explain that, so the clocks must differ, by "at
  // least 3 hours". The changed cash makes the board send at once, which lets the coordinator draw
  // the same conclusion.
  slow.Run(t - behind + 20, Players(2, 1, 150));  // takes the answer, sends fresh standings
  l.member(3).Run(t + 20, Players(3, 1, 150));
  l.net.Deliver(Address(2));
  l.net.Deliver(Address(3));
  l.coord().Run(t + 30);
  EXPECT_NE(StatusOf(slow, t - behind + 40)
                .find("  clock: this board's runs at least 3 hours behind the coordinator's\n"),
            std::string::npos)
      << StatusOf(slow, t - behind + 40);
  const std::string hub = StatusOf(l.coord(), t + 40);
  EXPECT_NE(hub.find("  clock: board 2's runs at least 3 hours behind this board's\n"),
            std::string::npos)
      << hub;
  EXPECT_EQ(hub.find("clock: board 3"), std::string::npos) << hub;
  EXPECT_EQ(StatusOf(l.member(3), t + 40).find("clock:"), std::string::npos);
  // A member also reads what the coordinator last said of every board.
  EXPECT_NE(StatusOf(l.member(3), t + 40).find("the coordinator's word on every board, as of "),
            std::string::npos);
}

TEST(National, AMemberOfTheFirstVersionIsAnsweredInIt) {
  League l;
  auto old = HeaderOf(2, 300);
  // Board 2 is known to the coordinator by this one packet, and the answer to it must be in the
  // layout it can read. Board 3 has sent nothing yet and gets the second version.
  old.version = 1;
  l.Inbound(kCoordinator).inbound[NameOf(old)] = Packet(l.member(2), old, Players(2, 1, 4000));
  EXPECT_EQ(l.coord().Run(kDecember10).taken, 1);
  std::map<std::string, std::string> sent;
  for (const fakes::Letter& letter : l.net.Of(Address(kCoordinator)).waiting)
    sent[national::FormatFtnAddress(letter.to)] = letter.name;
  const auto v1 = national::ParsePacketName(sent["1:100/2"]);
  const auto v2 = national::ParsePacketName(sent["1:100/3"]);
  ASSERT_TRUE(v1 && v2);
  EXPECT_EQ(v1->version, 1);
  EXPECT_EQ(v2->version, 2);
  // What an older board reads: the whole body, the national standings alone.
  for (const fakes::Letter& letter : l.net.Of(Address(kCoordinator)).waiting) {
    if (letter.name != sent["1:100/2"]) continue;
    const auto h = national::ReadHeader(letter.bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->version, 1);
    EXPECT_TRUE(national::DecodeNationalBody(
        std::string_view(letter.bytes).substr(national::kHeaderBytes, h->bodyBytes)));
  }
  l.net.Deliver(Address(kCoordinator));
  EXPECT_EQ(l.member(2).Run(kDecember10 + 60).taken, 1);
  EXPECT_EQ(l.member(3).Run(kDecember10 + 60).taken, 1);
  // Member 2 took a first-version packet and member 3 a second-version one, and both bulletins
  // must still be the same: the version changes the wrapping, not the standings.
  EXPECT_EQ(l.member(2).dir.Read("NATIONAL.TXT"), l.member(3).dir.Read("NATIONAL.TXT"));
}

TEST(National, ARunThatCannotBeginSaysWhyWithAStatusOfItsOwnAndALogLine) {
  struct Case {
    const char* name;
    std::function<void(League&)> fault;
    int board;
    const char* says;
  };
  const Case kCases[] = {
      {"no inbound", [](League& l) { l.member(2).transport->ready = "the inbound is not there"; },
       2, "the inbound is not there"},
      {"no key", [](League& l) { ASSERT_TRUE(l.member(2).files.Remove("NATIONAL.KEY")); }, 2,
       "NATIONAL.KEY"},
      {"no roster", [](League& l) { ASSERT_TRUE(l.coord().files.Remove("NATROST.TXT")); },
       kCoordinator, "no roster (NATROST.TXT): put the boards in it"},
      {"a roster without this board",
       [](League& l) {
         national::Roster r = *national::LoadRoster(l.coord().files);
         // The coordinator was put into the roster first, so erasing the first entry removes the
         // very board that is about to run.
         r.boards.erase(r.boards.begin());
         ASSERT_TRUE(l.coord().files.WriteAtomic("NATROST.TXT", national::FormatRoster(r)));
       },
       kCoordinator, "the roster lacks this board (1)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    League l;
    c.fault(l);
    Board& b = l.member(c.board);
    const national::RunResult r = b.Run(kDecember10, Players(c.board, 1, 100));
    // setUp marks a run that stopped because of how the board is set up. It comes with exactly one
    // problem, the same words in the log for those who look there, and no letter sent.
    EXPECT_TRUE(r.setUp);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find(c.says), std::string::npos) << r.problems[0];
    EXPECT_NE(b.Log().find("run: " + r.problems[0]), std::string::npos) << b.Log();
    EXPECT_TRUE(l.net.Of(Address(c.board)).waiting.empty());
  }
  // A roster of the coordinator alone is no fault, but it is said.
  League alone(0);
  const national::RunResult r = alone.coord().Run(kDecember10);
  EXPECT_FALSE(r.setUp);
  EXPECT_TRUE(r.problems.empty());
  // Having no members yet is a normal stage in founding a league, so it is told as a note, and
  // both setUp and problems stay clear.
  EXPECT_EQ(r.notes, std::vector<std::string>{"the roster has no member board yet: nothing to send"});
}

TEST(State, ReadsWhatAnOlderProgramWroteAndRefusesHalfLines) {
  // The older line ends after seven numbers behind the board's index. It is read as a whole, and
  // the fields that were added since keep their defaults, such as an empty digest.
  const auto old = national::ParseState("next 5\nboard 2 10 20 30 40 50 1 60\n");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->peers.at(2).heardSequence, 10u);
  EXPECT_EQ(old->peers.at(2).sentDigest, "");
  national::State s = *old;
  s.peers[2].ackSequence = 40;
  s.peers[2].nameCount = 29000000;
  s.peers[2].sentDigest = "0123456789abcdef";
  EXPECT_EQ(national::ParseState(national::FormatState(s)), s);
  // A line that stops part way through the newer fields, one that runs on too long and one with a
  // word for a number each spoil the whole state. Numbers guessed from half a line could lead to a
  // sequence being used again.
  for (const char* bad : {"next 5\nboard 2 10 20 30 40 50 1 60 7\n",
                          "next 5\nboard 2 10 20 30 40 50 1 60 1 2 3 4 5 6 7 8 - 9\n",
                          "next 5\nboard 2 10 20 30 40 50 1 x\n"})
    EXPECT_FALSE(national::ParseState(bad)) << bad;
}

TEST(Season, EndsAndSettlesOnUtcDays) {
  // January 1970 starts at zero, so its end is simply 31 days in seconds, 2678400. That pins down
  // that a season ends at the first moment of the next month.
  EXPECT_EQ(national::SeasonEnd(national::SeasonOf(1970, 1)), 31 * 86400);
  EXPECT_EQ(national::SeasonEnd(national::SeasonOf(2026, 12)), 1798761600);  // 2027-01-01
  // February 2024 has 29 days, so it ends on March 1 and settles on March 4 at 00:00 UTC.
  EXPECT_EQ(national::SettlesAt(national::SeasonOf(2024, 2), 3),
            national::SeasonEnd(national::SeasonOf(2024, 2)) + 3 * 86400);
  EXPECT_EQ(national::UtcText(1798761600 - 60), "12-31-2026 23:59 UTC");
  fakes::FakeClock clock;  // 12-22-2026 at noon, read as UTC
  EXPECT_EQ(national::UtcText(clock.UtcSeconds()), "12-22-2026 12:00 UTC");
}

}  // namespace
