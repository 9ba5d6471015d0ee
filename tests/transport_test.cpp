// The mail transports over real folders: FTN addresses, the folder outbound, binkd's flow
// files and busy flags, and the inbound's handling of what arrives, hostile names included.
#include "national/transport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "platform/linux_basics.h"
#include "support/fake_mail.h"
#include "support/fakes.h"

namespace {

namespace fs = std::filesystem;
using fakes::StartsWith;
using national::FtnAddress;
using national::MakeTransport;
using national::TransportConfig;
using national::TransportKind;

// The entries come back sorted because directory_iterator gives them in no fixed order and the
// tests compare whole vectors. Hidden names such as ".talvo" are included, so a leftover in the
// folder shows up in the comparison. A folder that does not exist makes the iterator throw, which
// fails the test.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The packets staged in a board's hidden staging folder (its lock file aside).
std::vector<std::string> Staged(const std::string& outbound) {
  std::vector<std::string> names;
  // Listing throws when .talvo does not exist, so this may be called only once a Post has made the
  // staging folder.
  for (const std::string& n : Names(outbound + "/.talvo"))
    if (n[0] != '.') names.push_back(n);
  return names;
}

// Takes whatever name it is shown, so a test using it sees what the transport leaves out by itself
// rather than what the filter refused.
auto AcceptAll = [](std::string_view) { return true; };

// Every name from /, as the transports are handed the folders of NATIONAL.CFG.
platform::RealFiles gFiles;

TEST(FtnAddress, ParsesAndFormats) {
  struct Case {
    const char* text;
    std::optional<FtnAddress> address;
    const char* formatted;
  };
  // The rows pin down the range and the strictness: 32767 is taken in all four parts and 32768 is
  // refused, zone 0 is refused while node 0 is fine, and signs, blanks or a domain after the
  // address make it no address. A point of 0 is the same as no point, so "2:5020/0.0" is formatted
  // back as "2:5020/0".
  const Case kCases[] = {
      {"1:2/3", FtnAddress{1, 2, 3, 0}, "1:2/3"},
      {"21:4/158.7", FtnAddress{21, 4, 158, 7}, "21:4/158.7"},
      {"2:5020/0.0", FtnAddress{2, 5020, 0, 0}, "2:5020/0"},
      {"32767:32767/32767.32767", FtnAddress{32767, 32767, 32767, 32767},
       "32767:32767/32767.32767"},
      {"0:1/2", std::nullopt, nullptr},
      {"1:2/3.", std::nullopt, nullptr},
      {"1:2", std::nullopt, nullptr},
      {"1/2:3", std::nullopt, nullptr},
      {"1:2/3.4.5", std::nullopt, nullptr},
      {"1:2/-3", std::nullopt, nullptr},
      {"1:+2/3", std::nullopt, nullptr},
      {" 1:2/3", std::nullopt, nullptr},
      {"1:2/3 ", std::nullopt, nullptr},
      {"1:2/3@fidonet", std::nullopt, nullptr},
      {"1:32768/3", std::nullopt, nullptr},
      {"1:99999999999/3", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto a = national::ParseFtnAddress(c.text);
    EXPECT_EQ(a, c.address);
    // The refused rows carry a null formatted text. Without the second condition a parse that
    // wrongly succeeded would compare a string with a null pointer and crash, where the failed
    // expectation above already says what went wrong.
    if (a && c.formatted) {
      EXPECT_EQ(national::FormatFtnAddress(*a), c.formatted);
    }
  }
}

// ---- the folder outbound ----

struct FolderBoard {
  fakes::TempDir dir;
  // Both paths are built from dir, so dir has to stay declared above them: members are initialised
  // in the order of declaration.
  std::string out = dir.File("out"), in = dir.File("in");
  std::unique_ptr<national::Transport> t;
  FolderBoard() {
    fs::create_directories(out);
    fs::create_directories(in);
    t = MakeTransport(TransportConfig{TransportKind::kFolders, out, in}, gFiles);
  }
};

// The last argument of Post picks the earlier packets that the new one replaces. Posting
// L1S2D0.002 with the prefix "L1S2D0." therefore removes L1S2D0.001 and leaves L1S2D3.001 and
// NOTE.TXT alone, while nullptr picks nothing.
TEST(FolderTransport, PostsWholeFilesAndReplacesOnlyTheNamedPrefix) {
  FolderBoard b;
  const FtnAddress hub{1, 100, 1};
  ASSERT_EQ(b.t->Post(hub, "L1S2D0.001", "first", StartsWith("L1S2D0.")), "");
  ASSERT_EQ(b.t->Post(hub, "L1S2D3.001", "other board", StartsWith("L1S2D3.")), "");
  ASSERT_EQ(b.t->Post(hub, "NOTE.TXT", "kept", nullptr), "");
  // Only finished files in the outbound itself; the staging folder is hidden and empty.
  EXPECT_EQ(Names(b.out),
            (std::vector<std::string>{".talvo", "L1S2D0.001", "L1S2D3.001", "NOTE.TXT"}));
  EXPECT_EQ(Staged(b.out), std::vector<std::string>{});

  ASSERT_EQ(b.t->Post(hub, "L1S2D0.002", "second", StartsWith("L1S2D0.")), "");
  EXPECT_EQ(Names(b.out),
            (std::vector<std::string>{".talvo", "L1S2D0.002", "L1S2D3.001", "NOTE.TXT"}));
  fakes::TempDir& d = b.dir;
  EXPECT_EQ(d.Read("out/L1S2D0.002"), "second");
  EXPECT_EQ(d.Read("out/L1S2D3.001"), "other board");

  // The same name again replaces its bytes; an empty prefix withdraws nothing.
  ASSERT_EQ(b.t->Post(hub, "L1S2D0.002", "second again", nullptr), "");
  EXPECT_EQ(d.Read("out/L1S2D0.002"), "second again");
  EXPECT_EQ(Names(b.out).size(), 4u);
}

TEST(FolderTransport, RefusesNamesThatAreNoPlainFileName) {
  FolderBoard b;
  // The list mixes names that lead out of the folder, names that are hidden, and names with a line
  // end, blank, backslash, semicolon or letters beyond ASCII. Post answers each with a non-empty
  // reason, an empty answer being its sign of success.
  const char* kHostile[] = {"",        ".",    "..",  "../ESCAPE.PKT", "sub/X.PKT", "/tmp/X.PKT",
                            ".HIDDEN", "A\nB", "A B", "A\\B",          "X;rm",      "ÄÖ.PKT"};
  for (const char* name : kHostile) {
    SCOPED_TRACE(name);
    EXPECT_NE(b.t->Post(FtnAddress{1, 1, 1}, name, "x", nullptr), "");
  }
  // The scratch folder is the parent of the outbound, so this is where "../ESCAPE.PKT" would have
  // landed.
  EXPECT_EQ(Names(b.dir.path()), (std::vector<std::string>{"in", "out"}));
  // A refused post may or may not have made the staging folder by then; either is fine as long as
  // nothing else is there.
  EXPECT_TRUE(fs::is_empty(b.out) || Names(b.out) == std::vector<std::string>{".talvo"});
}

TEST(FolderTransport, SaysWhenTheOutboundIsMissing) {
  fakes::TempDir dir;
  auto t = MakeTransport(TransportConfig{TransportKind::kFolders, dir.File("nowhere"), dir.path()}, gFiles);
  // A missing outbound is reported, not created, so that a misspelt path in the configuration does
  // not quietly collect mail nobody fetches.
  EXPECT_NE(t->Post(FtnAddress{1, 1, 1}, "X.PKT", "x", StartsWith("X")), "");
  EXPECT_FALSE(fs::exists(dir.File("nowhere")));
}

// ---- the inbound, the same for both kinds ----

class Inbound : public ::testing::TestWithParam<TransportKind> {
 protected:
  fakes::TempDir dir;
  std::string in = dir.File("in");
  std::unique_ptr<national::Transport> t;
  // GetParam gives the transport kind, so each TEST_P body below runs once over a plain folder and
  // once over a binkd inbound and has to hold for both.
  void SetUp() override {
    fs::create_directories(in);
    fs::create_directories(dir.File("out"));
    t = MakeTransport(TransportConfig{GetParam(), dir.File("out"), in}, gFiles);
  }
  // Writes into the inbound directly and not through the transport, the way a mailer drops a file
  // there.
  void Put(const std::string& name, const std::string& bytes) { dir.Write("in/" + name, bytes); }
};

TEST_P(Inbound, ListsOnlyRegularFilesTheFilterTakes) {
  Put("B.PKT", "b");
  Put("A.PKT", "a");
  Put("C.TXT", "c");
  Put(".A.PKT.Xy12Zq", "half");  // rsync's temporary while it copies
  dir.Write("SECRET", "outside");
  // The link's target lies outside the inbound, so following it would hand out or move a file the
  // mail has no claim to.
  fs::create_symlink(dir.File("SECRET"), in + "/LINK.PKT");
  fs::create_directories(in + "/DIR.PKT");
  // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
  // here, so a Read that opened it the plain way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((in + "/FIFO.PKT").c_str(), 0600), 0);
  // Read refuses what Arrived leaves out, without waiting on the pipe.
  for (const char* n : {"LINK.PKT", "DIR.PKT", "FIFO.PKT", "MISSING.PKT"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(t->Read(n, 100), std::nullopt);
  }
  auto pkt = [](std::string_view n) { return n.ends_with(".PKT"); };
  // This has to come before the listing with pkt. A filter that takes nothing must leave the link,
  // the folder and the pipe where they are and produce no notes; the next call moves them away.
  EXPECT_EQ(t->Arrived([](std::string_view) { return false; }), std::vector<std::string>{});
  EXPECT_TRUE(t->TakeNotes().empty());
  EXPECT_EQ(t->Arrived(pkt), (std::vector<std::string>{"A.PKT", "B.PKT"}));
  // What is no file under a name the filter takes is said once: moved aside, itself (a link
  // is moved, never followed), with a note each.
  const std::vector<std::string> notes = t->TakeNotes();
  // One note each for DIR.PKT, FIFO.PKT and LINK.PKT, with DIR.PKT first. The temporary file and
  // C.TXT get none, as neither name ends in ".PKT". The assertion also guards the index on the
  // next line.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], "DIR.PKT in the inbound is no regular file (a link, a folder or a pipe): "
                      "moved to rejected/DIR.PKT");
  EXPECT_TRUE(fs::is_symlink(in + "/rejected/LINK.PKT"));
  EXPECT_TRUE(fs::is_directory(in + "/rejected/DIR.PKT"));
  EXPECT_EQ(dir.Read("SECRET"), "outside");
  EXPECT_EQ(t->Arrived(pkt), (std::vector<std::string>{"A.PKT", "B.PKT"}));
  // Two things hold here: TakeNotes hands each note out once, and the second listing found nothing
  // left to complain about.
  EXPECT_TRUE(t->TakeNotes().empty());
}

TEST_P(Inbound, ReadsAtMostOneByteMoreThanAsked) {
  Put("BIG.PKT", std::string(1000, 'x'));
  Put("EMPTY.PKT", "");
  // Read gives back up to one byte more than the limit, which lets a caller tell a file that is
  // too big from one that just fits. With a limit of 10 the 1000-byte file yields 11 bytes, with
  // 999 it yields all 1000, and with 5000 also 1000.
  EXPECT_EQ(t->Read("BIG.PKT", 10), std::string(11, 'x'));
  EXPECT_EQ(t->Read("BIG.PKT", 999), std::string(1000, 'x'));
  EXPECT_EQ(t->Read("BIG.PKT", 5000), std::string(1000, 'x'));
  // An empty file is an empty string, distinct from the nullopt that stands for a file that cannot
  // be read.
  EXPECT_EQ(t->Read("EMPTY.PKT", 10), std::string());
}

TEST_P(Inbound, NamesFromTheMailNeverLeaveTheInbound) {
  dir.Write("SECRET", "outside");
  fs::create_directories(in + "/sub");
  dir.Write("in/sub/X.PKT", "below");
  Put("X.PKT", "x");
  fs::create_symlink(dir.File("SECRET"), in + "/LINK.PKT");
  // Besides paths that lead up, down or to the root, the list holds entries that do exist in the
  // inbound but are no regular files: the folder "sub" and a link. "rejected" is the name of the
  // transport's own folder for refused files.
  const char* kHostile[] = {"../SECRET",   "..",       ".",        "",    "sub/X.PKT",
                            "/etc/passwd", "X.PKT/..", "rejected", "sub", "LINK.PKT"};
  for (const char* n : kHostile) {
    SCOPED_TRACE(n);
    EXPECT_EQ(t->Read(n, 100), std::nullopt);
    EXPECT_FALSE(t->Done(n));
    // MoveAside refuses the link when called by name, although Arrived moves such a link aside on
    // its own account. The checks after the loop make sure that no refused call touched a file.
    EXPECT_EQ(t->MoveAside(n), std::nullopt);
  }
  EXPECT_EQ(dir.Read("SECRET"), "outside");
  EXPECT_EQ(dir.Read("in/sub/X.PKT"), "below");
  EXPECT_EQ(dir.Read("in/X.PKT"), "x");
  EXPECT_TRUE(fs::is_symlink(in + "/LINK.PKT"));
}

// MoveAside returns the name the file got inside rejected. A name already taken there gets a
// number behind it: the three files called A.PKT end up as A.PKT, A.PKT.1 and A.PKT.2, each with
// its own bytes, so no refused packet is lost to a later one.
TEST_P(Inbound, DoneRemovesAndMoveAsideNeverOverwrites) {
  Put("A.PKT", "first");
  EXPECT_EQ(t->MoveAside("A.PKT"), "A.PKT");
  Put("A.PKT", "second");
  EXPECT_EQ(t->MoveAside("A.PKT"), "A.PKT.1");
  Put("A.PKT", "third");
  EXPECT_EQ(t->MoveAside("A.PKT"), "A.PKT.2");
  EXPECT_EQ(dir.Read("in/rejected/A.PKT"), "first");
  EXPECT_EQ(dir.Read("in/rejected/A.PKT.1"), "second");
  EXPECT_EQ(dir.Read("in/rejected/A.PKT.2"), "third");
  EXPECT_EQ(t->MoveAside("A.PKT"), std::nullopt);  // nothing there any more

  Put("B.PKT", "b");
  EXPECT_TRUE(t->Done("B.PKT"));
  EXPECT_FALSE(dir.Has("in/B.PKT"));
  // Done reports whether it removed a file, so asking a second time for the same name is false.
  EXPECT_FALSE(t->Done("B.PKT"));
  // The refused files are out of the listing.
  EXPECT_EQ(t->Arrived(AcceptAll), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Inbound,
                         ::testing::Values(TransportKind::kFolders, TransportKind::kBinkd),
                         [](const auto& p) {
                           // These become the suffix of the test names. GoogleTest wants them
                           // unique and made of letters, digits and underscores.
                           return p.param == TransportKind::kFolders ? "Folders" : "Binkd";
                         });

TEST(BinkdInbound, SkipsBinkdsPartialFiles) {
  fakes::TempDir dir;
  fs::create_directories(dir.File("in"));
  // The .dt and .hr files belong to a transfer that is still under way, and the extension counts
  // in capitals too. The filter takes all names, so it is the binkd transport itself that has to
  // skip them.
  for (const char* n : {"0a1b2c3d.dt", "0a1b2c3d.hr", "12345678.DT", "L1S2D0.001"})
    dir.Write(std::string("in/") + n, "x");
  auto t = MakeTransport(TransportConfig{TransportKind::kBinkd, dir.path(), dir.File("in")}, gFiles);
  EXPECT_EQ(t->Arrived(AcceptAll), std::vector<std::string>{"L1S2D0.001"});
}

// ---- binkd's outbound ----

struct BinkdBoard {
  fakes::TempDir dir;
  std::string out = dir.File("outbound");
  std::unique_ptr<national::Transport> t;
  // zone is the default zone: its mail lies in the outbound folder itself, while other zones get a
  // sibling folder with the zone as its extension.
  explicit BinkdBoard(int zone = 1) {
    fs::create_directories(out);
    fs::create_directories(dir.File("inbound"));
    t = MakeTransport(TransportConfig{TransportKind::kBinkd, out, dir.File("inbound"), zone}, gFiles);
  }
  // The full path of a staged packet, exactly as a flow file line has to carry it behind its mark.
  std::string Staged(std::string_view name) const { return out + "/.talvo/" + std::string(name); }
};

TEST(BinkdTransport, FlowFilesAreNamedAfterTheAddress) {
  struct Case {
    FtnAddress to;
    const char* flow;  // below the scratch folder
  };
  // Net and node make up the file name as four hex digits each: 100 is 0064 and 2 is 0002, hence
  // 00640002.flo; 5020 and 52 give 139c0034.flo. A zone other than the default becomes three hex
  // digits on the folder, 21 giving outbound.015. A point gets eight hex digits inside the node's
  // .pnt folder, 300 giving 0000012c.flo.
  const Case kCases[] = {
      {{1, 100, 2}, "outbound/00640002.flo"},
      {{1, 0x1234, 0xabc}, "outbound/12340abc.flo"},
      {{1, 100, 2, 5}, "outbound/00640002.pnt/00000005.flo"},
      {{2, 5020, 52}, "outbound.002/139c0034.flo"},
      {{4095, 1, 1}, "outbound.fff/00010001.flo"},
      {{21, 1, 100, 300}, "outbound.015/00010064.pnt/0000012c.flo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flow);
    BinkdBoard b;
    ASSERT_EQ(b.t->Post(c.to, "PKT.001", "bytes", StartsWith("PKT.")), "");
    // The '^' tells the mailer to delete the packet once it is sent, so a delivered packet does
    // not stay behind in the staging folder.
    EXPECT_EQ(b.dir.Read(c.flow), "^" + b.Staged("PKT.001") + "\n");
    EXPECT_EQ(b.dir.Read("outbound/.talvo/PKT.001"), "bytes");
    // Our busy flag is gone again.
    const std::string flow = c.flow;
    // Cutting the four characters of ".flo" leaves the stem, which the busy flag shares with the
    // flow file.
    EXPECT_FALSE(b.dir.Has(flow.substr(0, flow.size() - 4) + ".bsy"));
  }
}

TEST(BinkdTransport, RefusesWhatHasNoPlaceInTheOutbound) {
  BinkdBoard b;
  EXPECT_NE(b.t->Post(FtnAddress{4096, 1, 1}, "P.001", "x", StartsWith("P.")), "");  // zone beyond 3 digits
  EXPECT_NE(b.t->Post(FtnAddress{1, 1, 1}, "../P.001", "x", StartsWith("P.")), "");
  // A line end in the name would start a second line in the flow file, and the mailer would take
  // "^/etc/passwd" for another file to send and delete.
  EXPECT_NE(b.t->Post(FtnAddress{1, 1, 1}, "P\n^/etc/passwd", "x", StartsWith("P.")), "");
  // Not even .talvo is there, so the refusals come before anything is created.
  EXPECT_EQ(Names(b.out), std::vector<std::string>{});
  // binkd reads the flow file's paths from its own folder: a relative outbound is refused.
  auto rel = MakeTransport(TransportConfig{TransportKind::kBinkd, "outbound", "inbound", 1}, gFiles);
  EXPECT_NE(rel->Post(FtnAddress{1, 1, 1}, "P.001", "x", StartsWith("P.")), "");
  // The default zone's outbound lives on, even for a zone past three digits.
  BinkdBoard big(5000);
  // 5000 is 1388 in hex, one digit too many for a zone folder. As the default zone it needs no
  // extension, so the limit does not apply to it.
  EXPECT_EQ(big.t->Post(FtnAddress{5000, 1, 1}, "P.001", "x", StartsWith("P.")), "");
  EXPECT_TRUE(big.dir.Has("outbound/00010001.flo"));
}

TEST(BinkdTransport, ReplacingWithdrawsOnlyTheWaitingPacketOfThePrefix) {
  BinkdBoard b;
  const FtnAddress hub{1, 100, 1};
  // The sysop's own lines, one already sent ('~'), in DOS line ends: all kept byte for byte.
  const std::string sysop =
      "^/var/spool/ftn/out/0001.pkt\r\n#/files/nodelist.zip\r\n~" + b.Staged("L1S2D0.000") + "\r\n";
  b.dir.Write("outbound/00640001.flo", sysop);
  // The new lines take over the line end the file already uses, "\r\n" here. The sysop's '~' line
  // names a packet with the same prefix in our staging folder, yet it stays, as it is already
  // marked as sent.
  ASSERT_EQ(b.t->Post(hub, "L1S2D0.001", "one", StartsWith("L1S2D0.")), "");
  ASSERT_EQ(b.t->Post(hub, "L1S9D0.001", "another source", StartsWith("L1S9D0.")), "");
  EXPECT_EQ(b.dir.Read("outbound/00640001.flo"),
            sysop + "^" + b.Staged("L1S2D0.001") + "\r\n^" + b.Staged("L1S9D0.001") + "\r\n");

  // Replacing drops the old line and adds the new one at the end, so L1S9D0.001 moves up before
  // L1S2D0.002. The withdrawn packet's file has to leave the staging folder as well, which the
  // listing below checks.
  ASSERT_EQ(b.t->Post(hub, "L1S2D0.002", "two", StartsWith("L1S2D0.")), "");
  EXPECT_EQ(b.dir.Read("outbound/00640001.flo"),
            sysop + "^" + b.Staged("L1S9D0.001") + "\r\n^" + b.Staged("L1S2D0.002") + "\r\n");
  EXPECT_EQ(Staged(b.out), (std::vector<std::string>{"L1S2D0.002", "L1S9D0.001"}));

  // The same name again: one line, the new bytes.
  ASSERT_EQ(b.t->Post(hub, "L1S2D0.002", "two again", nullptr), "");
  EXPECT_EQ(b.dir.Read("outbound/00640001.flo"),
            sysop + "^" + b.Staged("L1S9D0.001") + "\r\n^" + b.Staged("L1S2D0.002") + "\r\n");
  EXPECT_EQ(b.dir.Read("outbound/.talvo/L1S2D0.002"), "two again");

  // Another node's flow file is its own.
  ASSERT_EQ(b.t->Post(FtnAddress{1, 100, 2}, "L1S2D0.003", "elsewhere", StartsWith("L1S2D0.")), "");
  // All nodes share one staging folder, so the prefix alone must not decide what is removed.
  // L1S2D0.002 matches it but waits in the hub's flow file and has to outlive a post to node 2.
  EXPECT_TRUE(b.dir.Has("outbound/.talvo/L1S2D0.002"));
  EXPECT_EQ(b.dir.Read("outbound/00640002.flo"), "^" + b.Staged("L1S2D0.003") + "\n");
}

TEST(BinkdTransport, FlowFileWithoutAFinalLineEndKeepsItsLastLine) {
  BinkdBoard b;
  // Appending straight to this text would glue two paths into one line and lose both files. A line
  // end is put in first, a plain "\n" as the file shows no other style.
  b.dir.Write("outbound/00640001.flo", "^/x/a.pkt");
  ASSERT_EQ(b.t->Post(FtnAddress{1, 100, 1}, "P.001", "x", StartsWith("P.")), "");
  EXPECT_EQ(b.dir.Read("outbound/00640001.flo"), "^/x/a.pkt\n^" + b.Staged("P.001") + "\n");
}

TEST(BinkdTransport, ChangesNothingWhileBinkdHoldsTheNode) {
  for (const char* flag : {"outbound/00640001.bsy", "outbound/00640001.csy"}) {
    SCOPED_TRACE(flag);
    BinkdBoard b;
    const FtnAddress hub{1, 100, 1};
    ASSERT_EQ(b.t->Post(hub, "L1S2D0.001", "one", StartsWith("L1S2D0.")), "");
    const std::string flow = b.dir.Read("outbound/00640001.flo");
    b.dir.Write(flag, "4242\n");
    // What counts is that the flag exists, not that it can be read. Run as root the mode has no
    // effect, and the content is then simply not this board's mark.
    chmod(b.dir.File(flag).c_str(), 0);  // made by binkd as another user: there, not readable
    EXPECT_EQ(b.t->Post(hub, "L1S2D0.002", "two", StartsWith("L1S2D0.")), "busy");
    EXPECT_EQ(b.dir.Read("outbound/00640001.flo"), flow);
    // A busy answer must leave no trace: the old packet is still staged and listed, and the new
    // one has not been left in the staging folder.
    EXPECT_EQ(Staged(b.out), std::vector<std::string>{"L1S2D0.001"});
    EXPECT_TRUE(b.dir.Has(flag)) << "binkd's flag is binkd's";
    // Other nodes are not held.
    EXPECT_EQ(b.t->Post(FtnAddress{1, 100, 2}, "L1S2D2.001", "x", StartsWith("L1S2D2.")), "");
    ASSERT_EQ(unlink(b.dir.File(flag).c_str()), 0);
    // With the flag gone the very same call succeeds and replaces the waiting packet, so a caller
    // can simply try again after "busy".
    EXPECT_EQ(b.t->Post(hub, "L1S2D0.002", "two", StartsWith("L1S2D0.")), "");
    EXPECT_EQ(b.dir.Read("outbound/00640001.flo"), "^" + b.Staged("L1S2D0.002") + "\n");
  }
}

TEST(BinkdTransport, ClearsTheBusyFlagAKilledRunOfItsOwnLeft) {
  BinkdBoard b;
  // The content is how the board knows its own flag: it has to be exactly "talvo\n".
  b.dir.Write("outbound/00640001.bsy", "talvo\n");
  EXPECT_EQ(b.t->Post(FtnAddress{1, 100, 1}, "P.001", "x", StartsWith("P.")), "");
  EXPECT_FALSE(b.dir.Has("outbound/00640001.bsy"));
  EXPECT_EQ(b.dir.Read("outbound/00640001.flo"), "^" + b.Staged("P.001") + "\n");
  EXPECT_EQ(b.t->TakeNotes(),
            std::vector<std::string>{"cleared " + b.out +
                                     "/00640001.bsy, a busy flag a run of this board left when "
                                     "it was killed"});
  EXPECT_FALSE(b.dir.Has("outbound/.talvo-flag"));
  // Anyone else's flag, binkd's among them, is left alone.
  for (const char* other : {"12345\n", "", "talvo\nmore"}) {
    b.dir.Write("outbound/00640001.bsy", other);
    EXPECT_EQ(b.t->Post(FtnAddress{1, 100, 1}, "P.002", "x", StartsWith("P.")), "busy");
    EXPECT_EQ(b.dir.Read("outbound/00640001.bsy"), other);
  }
}

// Real files with faults a test chooses, in every folder opened from them too: folders this user
// may not write in or list, files it may not read, no sharing with a folder's group, and a kill
// after so many changes (every change after it fails, as for a program that is gone).
struct Faults {
  // Paths are compared as text, so a test must insert them spelled the way FaultyFiles builds
  // them, without a trailing slash.
  std::set<std::string> unwritable, unlistable, unreadable;  // full paths
  bool unshareable = false;
  int changesLeft = -1;  // -1: never killed
};

class FaultyFiles : public platform::RealFiles {
 public:
  // The base class is initialised first and gets a copy of base, so moving from base afterwards
  // does it no harm.
  FaultyFiles(std::string base, std::shared_ptr<Faults> f)
      : RealFiles(base), base_(std::move(base)), f_(std::move(f)) {}
  // The fault is pretended rather than set with chmod, as root may write in a folder whatever its
  // mode says. The set is asked about this object's own folder, so it takes effect once the
  // transport opens that folder through Folder.
  bool FolderWritable() override {
    return !f_->unwritable.count(base_) && RealFiles::FolderWritable();
  }
  bool FolderReadable() override {
    return !f_->unlistable.count(base_) && RealFiles::FolderReadable();
  }
  std::optional<std::string> ReadRegular(std::string_view n, int64_t max) override {
    if (f_->unreadable.count(Full(n))) return std::nullopt;
    return RealFiles::ReadRegular(n, max);
  }
  std::unique_ptr<platform::Files> Folder(std::string_view n) override {
    if (!IsFolder(n)) return nullptr;
    // The new object shares the same Faults, so the count of changes runs on across all folders,
    // as one process would be killed.
    return std::make_unique<FaultyFiles>(Full(n), f_);
  }
  bool ShareWithFolderGroup(std::string_view n) override {
    // The order matters: a sharing that is refused by unshareable does not use up a change.
    return !f_->unshareable && Change() && RealFiles::ShareWithFolderGroup(n);
  }
  bool WriteAll(std::string_view n, std::string_view d) override {
    // The budget is asked first here and in the overrides below, so once it is spent the disk is
    // not touched any more. A kill thus falls between two operations, never in the middle of one.
    return Change() && RealFiles::WriteAll(n, d);
  }
  bool WriteAtomic(std::string_view n, std::string_view d) override {
    return Change() && RealFiles::WriteAtomic(n, d);
  }
  bool Append(std::string_view n, std::string_view d) override {
    return Change() && RealFiles::Append(n, d);
  }
  bool Remove(std::string_view n) override { return Change() && RealFiles::Remove(n); }
  bool Rename(std::string_view a, std::string_view b) override {
    return Change() && RealFiles::Rename(a, b);
  }
  bool RenameNoReplace(std::string_view a, std::string_view b) override {
    return Change() && RealFiles::RenameNoReplace(a, b);
  }
  bool MakeFolder(std::string_view n) override { return Change() && RealFiles::MakeFolder(n); }
  bool WriteSecret(std::string_view n, std::string_view d) override {
    return Change() && RealFiles::WriteSecret(n, d);
  }

 private:
  std::string Full(std::string_view n) const {
    // A name that starts with '/' is already full. With the empty base the tests use, a relative
    // "x" would become "/x".
    return !n.empty() && n[0] == '/' ? std::string(n) : base_ + "/" + std::string(n);
  }
  // With changesLeft at 2 the first two changes go through and the count drops to 0; the third and
  // all later ones fail, because 0 stays 0. A negative count is left alone and never runs out.
  bool Change() {
    if (f_->changesLeft < 0) return true;
    if (f_->changesLeft == 0) return false;
    --f_->changesLeft;
    return true;
  }
  std::string base_;
  std::shared_ptr<Faults> f_;
};

// Our lines in a flow file.
int OurLines(const std::string& flow, const std::string& staging) {
  int n = 0;
  // Going on one character behind each hit ends the search, and as a line holds the staging path
  // once, hits equal lines.
  for (std::size_t at = flow.find(staging); at != std::string::npos;
       at = flow.find(staging, at + 1))
    ++n;
  return n;
}

TEST(BinkdTransport, AKillAtAnyChangeOfAPostLeavesTheNextPostWhole) {
  // Each round starts a fresh board and lets the second post die one change later than the round
  // before, so every point between two changes gets its turn.
  for (int changes = 0;; ++changes) {
    SCOPED_TRACE(changes);
    BinkdBoard b;
    const FtnAddress hub{1, 100, 1};
    ASSERT_EQ(b.t->Post(hub, "P.001", "one", StartsWith("P.")), "");
    auto faults = std::make_shared<Faults>();
    faults->changesLeft = changes;
    FaultyFiles dying("", faults);
    const std::string why =
        MakeTransport(TransportConfig{TransportKind::kBinkd, b.out, b.dir.File("inbound"), 1}, dying)
            ->Post(hub, "P.002", "two", StartsWith("P."));
    // Whatever the kill left, the next run's post goes through and leaves one line, no flag.
    ASSERT_EQ(b.t->Post(hub, "P.003", "three", StartsWith("P.")), "");
    const std::string flow = b.dir.Read("outbound/00640001.flo");
    EXPECT_EQ(OurLines(flow, b.out + "/.talvo/"), 1) << flow;
    EXPECT_NE(flow.find(b.Staged("P.003")), std::string::npos) << flow;
    EXPECT_FALSE(b.dir.Has("outbound/00640001.bsy"));
    EXPECT_FALSE(b.dir.Has("outbound/.talvo-flag"));
    if (why.empty()) break;  // the post that was not killed
    // Ends the loop with a failure should the post never get through, however many changes it is
    // allowed.
    ASSERT_LT(changes, 50);
  }
}

TEST(BinkdTransport, HandsTheMailerWhatItsGroupMayReadAndWriteWhateverTheUmask) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the outbound another group";
  BinkdBoard b;
  // The outbound of the mailer's group (daemon's here), without the setgid bit the guide sets:
  // what a run makes is given the group all the same.
  ASSERT_EQ(chown(b.out.c_str(), 0, 1), 0);
  ASSERT_EQ(chmod(b.out.c_str(), 0775), 0);
  // A umask of 022 takes the group's write bit from newly created files, so the post has to set
  // the mode itself for the checks below to hold. The old mask is put back before the first
  // assertion, which would otherwise leave the test early with the mask still changed for those
  // after it.
  const mode_t before = umask(022);
  const std::string why = b.t->Post(FtnAddress{1, 100, 1}, "P.001", "x", StartsWith("P."));
  umask(before);
  ASSERT_EQ(why, "");
  for (const std::string& f :
       {b.out + "/00640001.flo", b.Staged("P.001"), b.out + "/.talvo", b.out + "/.talvo/.lock"}) {
    SCOPED_TRACE(f);
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 1u);
    // Octal 060 is read and write for the group. Folders also need 010, without which the group
    // could not reach the files inside.
    EXPECT_EQ(st.st_mode & 060, 060u);
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 010, 010u);
    }
  }
}

TEST(BinkdTransport, SaysWhenBinkdMayNotUseWhatWasHandedOver) {
  BinkdBoard b;
  auto faults = std::make_shared<Faults>();
  faults->unshareable = true;
  FaultyFiles files("", faults);
  const std::string why =
      MakeTransport(TransportConfig{TransportKind::kBinkd, b.out, b.dir.File("inbound"), 1}, files)
          ->Post(FtnAddress{1, 100, 1}, "P.001", "x", StartsWith("P."));
  // The answer is not empty although the packet was handed over: this is a warning about the
  // rights, unlike "busy", where nothing was changed.
  EXPECT_TRUE(why.starts_with("handed over, but neither the outbound's owner nor its group may "
                              "read and write "))
      << why;
  // A plain folder's reader may have the bits of others: the group's are not insisted on.
  EXPECT_EQ(MakeTransport(TransportConfig{TransportKind::kFolders, b.out, b.dir.File("inbound")},
                          files)
                ->Post(FtnAddress{1, 100, 1}, "P.001", "x", StartsWith("P.")),
            "");
}

TEST(Transports, CheckTriesWhatARunWillDo) {
  struct Case {
    const char* name;
    TransportKind kind;
    // Makes the case's fault in the scratch folder s, with the outbound and inbound given.
    std::function<void(fakes::TempDir& s, std::string& out, std::string& in, Faults& f)> fault;
    // The addresses whose mail Check looks into, beyond the inbound and outbound it is given.
    std::vector<FtnAddress> to;
    const char* says;  // nullptr: sound
  };
  const Case kCases[] = {
      {"sound", TransportKind::kBinkd, [](auto&, auto&, auto&, auto&) {}, {{2, 1, 1}}, nullptr},
      {"sound folders", TransportKind::kFolders, [](auto&, auto&, auto&, auto&) {}, {}, nullptr},
      {"no inbound", TransportKind::kBinkd,
       [](auto& s, auto&, auto& in, auto&) { in = s.File("inb-misspelt"); }, {},
       "the inbound (Inbound=) "},
      {"an inbound this user may not list", TransportKind::kFolders,
       [](auto&, auto&, auto& in, auto& f) { f.unlistable.insert(in); }, {},
       "this user may not read the inbound (Inbound=) "},
      {"a packet in the inbound this user may not read", TransportKind::kBinkd,
       [](auto& s, auto&, auto& in, auto& f) {
         // The name ends in .TVP so that the filter handed to Check takes it; the file is really
         // there, and just the reading of it is made to fail.
         s.Write("inbound/02010001.TVP", "x");
         f.unreadable.insert(in + "/02010001.TVP");
       },
       {}, "this user may not read "},
      {"an outbound this user may not write in", TransportKind::kBinkd,
       [](auto&, auto& out, auto&, auto& f) { f.unwritable.insert(out); }, {},
       "this user may not write in the outbound (Outbound=) "},
      {"nothing shared with the mailer's group", TransportKind::kBinkd,
       [](auto&, auto&, auto&, auto& f) { f.unshareable = true; }, {}, "handed over, but"},
      {"the outbound named as a zone's folder", TransportKind::kBinkd,
       [](auto& s, auto& out, auto&, auto&) {
         // Zone folders carry the zone in hex, so ".002" makes this path look like zone 2's folder
         // instead of the one they are derived from.
         out = s.File("outb.002");
         fs::create_directories(out);
       },
       {}, "is the folder of zone 2: name the folder of binkd.conf's domain line"},
      {"a folder for the zone Zone= names", TransportKind::kBinkd,
       [](auto&, auto& out, auto&, auto&) { fs::create_directories(out + ".001"); }, {},
       "for zone 1, where binkd puts a zone's mail only when it is not its default zone"},
      {"another zone's folder that cannot be made", TransportKind::kBinkd,
       [](auto& s, auto&, auto&, auto& f) { f.unwritable.insert(s.path()); }, {{2, 1, 1}},
       "mail for 2:1/1: cannot make the folder "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir s;
    std::string out = s.File("outbound"), in = s.File("inbound");
    fs::create_directories(out);
    fs::create_directories(in);
    auto faults = std::make_shared<Faults>();
    // The fault comes before the transport is made, as it may point out and in at other paths.
    c.fault(s, out, in, *faults);
    FaultyFiles files("", faults);
    const std::vector<std::string> problems =
        MakeTransport(TransportConfig{c.kind, out, in, 1}, files)
            ->Check(c.to, [](std::string_view n) { return n.ends_with(".TVP"); });
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    // A faulty case has to name its problem and may report others too; a sound one must report
    // nothing at all.
    if (c.says)
      EXPECT_NE(all.find(c.says), std::string::npos) << all;
    else
      EXPECT_EQ(all, "");
    // The check's own probes are gone again.
    EXPECT_FALSE(fs::exists(out + "/.talvo-check"));
    // The staging folder is looked at as well as the outbound, as a probe left in either would lie
    // among the mail.
    EXPECT_FALSE(fs::exists(out + "/.talvo/.talvo-check"));
  }
}

TEST(Transports, ReadySaysWhatStopsAllMail) {
  fakes::TempDir s;
  fs::create_directories(s.File("out"));
  fs::create_directories(s.File("in"));
  // Both kinds give the same answers: empty when the two folders are there, otherwise a text
  // naming the missing path. For the inbound the whole sentence is compared, for the outbound just
  // its end.
  for (TransportKind kind : {TransportKind::kFolders, TransportKind::kBinkd}) {
    EXPECT_EQ(MakeTransport(TransportConfig{kind, s.File("out"), s.File("in"), 1}, gFiles)->Ready(),
              "");
    EXPECT_EQ(MakeTransport(TransportConfig{kind, s.File("out"), s.File("inx"), 1}, gFiles)->Ready(),
              "the inbound (Inbound=) " + s.File("inx") + " is not there");
    EXPECT_NE(MakeTransport(TransportConfig{kind, s.File("outx"), s.File("in"), 1}, gFiles)
                  ->Ready()
                  .find(s.File("outx") + " is not there"),
              std::string::npos);
  }
}

}  // namespace
