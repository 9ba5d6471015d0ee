// talvo-sysop national: keys, the roster, the set-up check and the status, as a sysop types
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "game/game.h"
#include "national/keys.h"
#include "national/roster.h"
#include "platform/linux_basics.h"
#include "support/fakes.h"
#include "sysop/national.h"

namespace {

// Runs the national command inside the test process. The folder and the clock outlive each call,
// so a later command finds the keys, roster and settings an earlier one left. dir must stay
// declared before files, which is built from its path.
struct Tool {
  fakes::TempDir dir;
  platform::RealFiles files{dir.path()};
  fakes::FakeClock clock;
  int Run(std::vector<std::string> words, sysop::Output& o) {
    return sysop::RunNational(words, files, clock, 1000, o);
  }
};

// Runs the built program through a shell rather than calling RunNational, so the exit status, both
// output streams and the mode of the key file are those a sysop would get.
TEST(SysopNational, KeygenByTheProgramShowsThePublicKeyOnly) {
  fakes::TempDir dir;
  const std::string command =
      std::string(TALVO_SYSOP_BINARY) + " --data '" + dir.path() + "' national keygen 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << out;
  const std::string secret = dir.Read("NATIONAL.KEY");
  // A piece of the key file's second line, at most 40 characters. An empty file would give an
  // empty piece, which is found in any text, so the check below would then fail rather than pass
  // unnoticed.
  const std::string secretLine = secret.substr(secret.find('\n') + 1, 40);
  EXPECT_EQ(out.find(secretLine), std::string::npos);
  const std::string pub = dir.Read("NATIONAL.PUB");
  // What follows the first line of NATIONAL.PUB must be shown unchanged, line end included.
  EXPECT_NE(out.find(pub.substr(pub.find('\n') + 1)), std::string::npos) << out;
  struct stat st {};
  ASSERT_EQ(stat(dir.File("NATIONAL.KEY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second keygen keeps the pair the league knows.
  p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // Read to the end before pclose: closing the pipe early could kill the program as it writes, and
  // the non-zero status expected below would then prove nothing.
  while (std::fgets(buf, sizeof buf, p)) {
  }
  EXPECT_NE(pclose(p), 0);
  EXPECT_EQ(dir.Read("NATIONAL.KEY"), secret);
}

// keygen's refusals say in which folder and why: run as a user who may not write in the data
// folder (the BBS's, not the sysop's), and where a key is there already.
TEST(SysopNational, KeygenRefusalsNameTheFolderAndTheReason) {
  fakes::TempDir dir;
  const std::string board = dir.File("board");
  ASSERT_EQ(mkdir(board.c_str(), 0755), 0);
  // Another user has to pass through this outer folder to reach board. Otherwise the refusal would
  // be about reaching the folder and not about writing in it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // as is put straight before the program's path, so it must end in a space; empty means the user
  // running the tests. The status is -1 when the shell could not be started or was ended by a
  // signal.
  auto keygen = [&](const std::string& as) {
    const std::string command = as + std::string(TALVO_SYSOP_BINARY) + " --data '" + board +
                                "' national keygen 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = p != nullptr ? pclose(p) : -1;
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  };
  // Only root can become another user. Elsewhere this half is passed over and the rest of the test
  // still runs.
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    const auto [status, out] =
        keygen("/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups ");
    EXPECT_EQ(status, 4) << out;
    EXPECT_NE(out.find("cannot make NATIONAL.KEY in " + board + ": this user may not write"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(board + "/NATIONAL.KEY"));
  }
  // Works as the folder's owner, so the refused try left nothing in the way; the same command
  // again then meets the key just made.
  ASSERT_EQ(keygen("").first, 0);
  const auto [status, out] = keygen("");
  EXPECT_EQ(status, 4);
  EXPECT_NE(out.find("NATIONAL.KEY is there already in " + board), std::string::npos) << out;
}

// One folder goes through the whole test: the steps leave boards 1 and 2 in the roster, and the
// status, the set-up check and the member's refusal that follow all start from there.
TEST(SysopNational, RosterAddRemoveOnTheCoordinatorOnly) {
  Tool t;
  sysop::Output o;
  ASSERT_EQ(t.Run({"keygen"}, o), sysop::kOk);
  const std::string ownKey = national::PublicKeyText(*national::LoadPublicKey(t.files));
  // Board and Coordinator are the same number, which makes this board the coordinator. The in and
  // out folders are not made, and the set-up check further down counts on that.
  t.dir.Write("NATIONAL.CFG", "League=3\nBoard=1\nCoordinator=1\nInbound=" + t.dir.File("in") +
                                  "\nOutbound=" + t.dir.File("out") + "\n");
  const std::string memberKey = national::PublicKeyText(national::PublicKey{1, 2, 3});
  struct Step {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  // The order matters: the second add of board 2 and the copied key are refused because of the row
  // that added MUD FLATS. The bad name and the bad address come with board 1's key, yet the
  // refusal must still name the control characters or the address. Number 3 stays free after its
  // refusal, so it can be added and removed at the end.
  const Step kSteps[] = {
      {{"add", "1", "DIRT ROAD BBS", "1:2/3", "Ames, Iowa", ownKey}, sysop::kOk, "in the roster"},
      {{"add", "2", "MUD FLATS", "1:2/4", "Boone", memberKey}, sysop::kOk, "in the roster"},
      {{"add", "2", "AGAIN", "1:2/4", "Boone", memberKey}, sysop::kRefused, "remove it first"},
      {{"add", "3", "COPY", "1:2/5", "Boone", memberKey}, sysop::kRefused, "has that key already"},
      {{"add", "4", "BAD\x1b[2J", "1:2/5", "x", ownKey}, sysop::kRefused, "control characters"},
      {{"add", "4", "NO ADDRESS", "fido", "x", ownKey}, sysop::kRefused, "mail address"},
      {{"add", "4", "NO KEY", "1:2/6", "x", "secret"}, sysop::kRefused, "not a public key"},
      {{"remove", "9"}, sysop::kRefused, "no board 9"},
      {{"add", "3", "GONE SOON", "1:2/7", "Nevada", national::PublicKeyText({9})}, sysop::kOk, ""},
      {{"remove", "3"}, sysop::kOk, "left the roster"},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.words[0] + " " + s.words[1]);
    sysop::Output r;
    EXPECT_EQ(t.Run(s.words, r), s.status) << r.err;
    // Both streams are searched together, so a row need not say which one carries its words.
    EXPECT_NE((r.out + r.err).find(s.says), std::string::npos) << r.out << r.err;
  }
  auto roster = national::ParseRoster(t.dir.Read("NATROST.TXT"));
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->boards.size(), 2u);
  // Still the first name given: the refused add called AGAIN changed nothing.
  EXPECT_EQ(roster->boards[1].name, "MUD FLATS");
  EXPECT_EQ(roster->boards[1].location, "Boone");

  sysop::Output status;
  EXPECT_EQ(t.Run({"status"}, status), sysop::kOk);
  EXPECT_NE(status.out.find("board 2 MUD FLATS (1:2/4, Boone)\n  from: nothing yet\n"),
            std::string::npos)
      << status.out;
  // A board never heard from counts as silent for more than a day.
  EXPECT_NE(status.out.find("not heard from for more than a day: 2"), std::string::npos);

  sysop::Output check;
  EXPECT_EQ(t.Run({"check"}, check), sysop::kDamageLeft);
  EXPECT_NE(check.out.find("the inbound (Inbound=) " + t.dir.File("in") + " is not there"), std::string::npos) << check.out;

  // A member keeps no roster.
  t.dir.Write("NATIONAL.CFG", "League=3\nBoard=2\nCoordinator=1\nCoordinatorKey=" + ownKey +
                                  "\nCoordinatorAddress=1:2/3\nInbound=/i\nOutbound=/o\n");
  sysop::Output member;
  // Board 2 is still in NATROST.TXT, so the refusal comes from the new settings and not from a
  // missing board.
  EXPECT_EQ(t.Run({"remove", "2"}, member), sysop::kRefused);
  EXPECT_NE(member.err.find("only the coordinator"), std::string::npos);
  // The settings name ownKey as the coordinator's, the very key keygen made in this folder, so a
  // member would be taking itself for the coordinator.
  sysop::Output own;
  t.Run({"check"}, own);
  EXPECT_NE(own.out.find("CoordinatorKey is this board's own key"), std::string::npos) << own.out;
}

// Three runs over one folder, where only the cause changes between them: an inbound that is not
// there, a busy mailer, then nothing in the way.
TEST(SysopNational, ARunSaysWhatHappenedWithAStatusForEachCause) {
  Tool t;
  sysop::Output o;
  ASSERT_EQ(t.Run({"keygen"}, o), sysop::kOk);
  const std::string key = national::PublicKeyText(national::PublicKey{4, 5, 6});
  mkdir(t.dir.File("out").c_str(), 0755);
  mkdir(t.dir.File("in").c_str(), 0755);
  // Writes the whole settings file anew, with only the inbound differing. Board 2 under
  // coordinator 1 makes this a member, whose results go to 1:2/3.
  auto configure = [&](const std::string& inbound) {
    t.dir.Write("NATIONAL.CFG", "League=3\nBoard=2\nCoordinator=1\nCoordinatorKey=" + key +
                                    "\nCoordinatorAddress=1:2/3\nTransport=binkd\nInbound=" +
                                    inbound + "\nOutbound=" + t.dir.File("out") + "\n");
  };
  league::PlayerRecord player;
  league::SetText(player.name, "JOHN DOE");
  player.cash = 500;
  league::SetText(player.last_played, "12-01-2026");
  t.dir.Write("PLAYERS.DAT", league::EncodePlayer(player));
  t.dir.Write("NUMONTH.DAT", "12-01-2026\r\n");

  // A misspelt Inbound=: nothing can move, said at once, in the log as well.
  configure(t.dir.File("inbound"));
  sysop::Output misspelt;
  EXPECT_EQ(t.Run({"run"}, misspelt), sysop::kSetUp);
  // The counts are printed even when the set-up stops the run; the reason goes to the error
  // stream.
  EXPECT_EQ(misspelt.out, "took 0, rejected 0, sent 0\n");
  EXPECT_NE(misspelt.err.find("the inbound (Inbound=) " + t.dir.File("inbound") + " is not there"),
            std::string::npos)
      << misspelt.err;
  EXPECT_NE(t.dir.Read("NATIONAL.LOG").find("run: the inbound (Inbound=) "), std::string::npos);
  sysop::Output check;
  EXPECT_EQ(t.Run({"check"}, check), sysop::kDamageLeft);
  EXPECT_NE(check.out.find("the inbound (Inbound=) "), std::string::npos) << check.out;

  // binkd holding the coordinator's node: busy, tried again at the next run.
  configure(t.dir.File("in"));
  // The name is the coordinator's net and node as four hex digits each: 1:2/3 gives 0002 and 0003.
  // While the file is there, the node counts as in use.
  t.dir.Write("out/00020003.bsy", "4242\n");
  sysop::Output busy;
  EXPECT_EQ(t.Run({"run"}, busy), sysop::kBusy);
  EXPECT_NE(busy.err.find("not handed to the mail: busy"), std::string::npos) << busy.err;
  // Must succeed, or the last run would be busy as well.
  ASSERT_EQ(unlink(t.dir.File("out/00020003.bsy").c_str()), 0);
  sysop::Output sent;
  EXPECT_EQ(t.Run({"run"}, sent), sysop::kOk) << sent.err;
  EXPECT_EQ(sent.out, "took 0, rejected 0, sent 1\n");
}

// A name typed on the sysop's UTF-8 terminal is kept in the CP437 every board shows, and told
// back as typed; a stored control byte is told as '?'.
TEST(SysopNational, RosterNamesAreKeptInTheGamesCodePage) {
  Tool t;
  // No keygen here: adding a board to the roster needs neither a key pair nor mail folders that
  // exist.
  t.dir.Write("NATIONAL.CFG", "League=3\nBoard=1\nCoordinator=1\nInbound=/i\nOutbound=/o\n");
  sysop::Output o;
  ASSERT_EQ(t.Run({"add", "2", "CAFÉ ░ BBS", "1:2/4", "Zürich", national::PublicKeyText({7})}, o),
            sysop::kOk)
      << o.err;
  EXPECT_EQ(o.out, "board 2 CAFÉ ░ BBS (1:2/4) is in the roster; the next run sends it out\n");
  const auto roster = national::ParseRoster(t.dir.Read("NATROST.TXT"));
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->boards.size(), 1u);
  // One byte for each character: É, two bytes in UTF-8, is kept as 90 hex, and ░, three bytes, as
  // B0 hex.
  EXPECT_EQ(roster->boards[0].name, "CAF\x90 \xB0 BBS");
  EXPECT_EQ(roster->boards[0].location, "Z\x81rich");

  // add refuses control characters, so the bad name is written into the roster file directly, as
  // an edit by hand could do.
  national::Roster edited = *roster;
  edited.boards[0].name = "BAD\x1b[2J";
  t.dir.Write("NATROST.TXT", national::FormatRoster(edited));
  sysop::Output removed;
  ASSERT_EQ(t.Run({"remove", "2"}, removed), sysop::kOk) << removed.err;
  // Only the escape byte turns into '?'. The "[2J" after it stays as plain text and can no longer
  // clear the sysop's screen.
  EXPECT_EQ(removed.out, "board 2 BAD?[2J left the roster\n");
}

}  // namespace
