// One data folder, many Unix users: the guide's group set-up run as written with two nodes and
// the tool as three real users, links another member of the group planted in the data and web
// folders, TALVO.LCK removed while callers play, and reads on a folder the reader cannot write.
// Real users are made when the tests run as root, as CI runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "league/records.h"
#include "support/league_node.h"
#include "support/sysop_run.h"
#include "support/unix_users.h"

namespace {

namespace fs = std::filesystem;
using fakes::LeagueNode;
using fakes::TempDir;
using fakes::UnixUsers;

#define REQUIRE_USERS()                                                            \
  do {                                                                             \
    if (!UnixUsers::CanMake()) {                                                   \
      if (fakes::InCi()) FAIL() << "real users are needed: run the tests as root"; \
      GTEST_SKIP() << "real users can be made only as root";                       \
    }                                                                              \
  } while (0)

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// The guide's group set-up, the shell lines of the block after its marker, with the guide's
// names replaced by this run's.
std::string GuideGroupSetUp(const std::map<std::string, std::string>& names) {
  std::ifstream guide(std::string(TALVO_SOURCE_DIR) + "/docs/SYSOP.md");
  std::string script, line;
  bool marked = false, inBlock = false;
  while (std::getline(guide, line)) {
    if (!marked) {
      marked = line.find("The tests run the block below") != std::string::npos;
      continue;
    }
    if (line.rfind("    ", 0) == 0) {
      inBlock = true;
      script += line.substr(4) + "\n";
    } else if (inBlock || (!line.empty() && line.rfind("<!--", 0) != 0)) {
      break;
    }
  }
  // The folder first, then the names as whole words.
  const auto folder = names.find("/bbs/doors/talvo");
  if (folder != names.end())
    for (std::size_t at; (at = script.find(folder->first)) != std::string::npos;)
      script.replace(at, folder->first.size(), folder->second);
  std::string out;
  const std::regex word("\\b(bbs|node1|node2|sysop)\\b");
  std::sregex_iterator it(script.begin(), script.end(), word), end;
  std::size_t from = 0;
  for (; it != end; ++it) {
    out += script.substr(from, static_cast<std::size_t>(it->position()) - from);
    out += names.at(it->str());
    from = static_cast<std::size_t>(it->position() + it->length());
  }
  return out + script.substr(from);
}

fakes::Ran Shell(const std::string& script) {
  TempDir scratch;
  return fakes::RunProgram({"/bin/sh", "-e", "-c", script}, scratch.File("out"), 60000);
}

// A node run as role (or as root for "root") with its working folder his.
std::unique_ptr<LeagueNode> NodeAs(UnixUsers& users, const std::string& role,
                                   const std::string& data, const std::string& caller, int node,
                                   std::string_view umask = "002",
                                   const std::vector<std::string>& config = {}) {
  const std::string binary =
      role == "root" ? fakes::DefaultBinary() : users.RunAs(role, fakes::DefaultBinary(), umask);
  auto n = std::make_unique<LeagueNode>(data, caller, node, binary, config);
  if (role != "root") {
    fakes::GiveTo(users, role, n->run.dir().path());
    n->run.SetEnvironment(UnixUsers::ForRunAs(fakes::SpedUpClock(10)));
  }
  return n;
}

// talvo-sysop run as role in the data folder; its standard output.
fakes::Ran Tool(UnixUsers& users, const std::string& role, const std::string& data,
                std::vector<std::string> args, std::string_view umask = "002") {
  std::vector<std::string> argv{TALVO_SYSOP_BINARY, "--data", data};
  argv.insert(argv.end(), args.begin(), args.end());
  return users.Run(role, argv, umask);
}

// A session that makes a run and quits, on a node as role.
void PlayOneRun(UnixUsers& users, const std::string& role, const std::string& data,
                const std::string& caller, int node, std::string_view umask) {
  SCOPED_TRACE(caller + " on node " + std::to_string(node) + " as " + role);
  auto n = NodeAs(users, role, data, caller, node, umask);
  n->Start();
  ASSERT_TRUE(n->ToMenu());
  EXPECT_TRUE(n->Pull());
  EXPECT_EQ(n->Quit(), 0);
  EXPECT_EQ(n->run.errors().find("Could not write"), std::string::npos) << n->run.errors();
  EXPECT_EQ(n->run.errors().find("cannot"), std::string::npos) << n->run.errors();
}

int Runs(const std::string& players, const std::string& name) {
  for (std::size_t at = 0; at + league::kPlayerRecordSize <= players.size();
       at += league::kPlayerRecordSize) {
    const league::PlayerRecord p =
        league::DecodePlayer(std::string_view(players).substr(at, league::kPlayerRecordSize));
    if (league::Text(p.name).rfind(name, 0) == 0) return p.runs_today;
  }
  return -1;
}

// The guide's set-up, copied line by line: two nodes as two users (one started with the umask
// the guide asks for, one by a BBS that leaves 022) and the tool as the sysop's own user take
// turns on the league; every change lands, every file stays the group's to write, and check
// names a file the sysop then makes as root the way the issue saw it made.
TEST(SharedFolder, TheGuidesGroupSetUpAsWritten) {
  REQUIRE_USERS();
  UnixUsers users;
  for (const char* role : {"node1", "node2", "sysop"}) ASSERT_TRUE(users.AddUser(role)) << role;
  users.Removes("bbs");
  TempDir base;
  chmod(base.path().c_str(), 0755);
  const std::string data = base.path() + "/doors/talvo";
  fs::create_directory(base.path() + "/doors");
  const std::string script = GuideGroupSetUp({{"/bbs/doors/talvo", data},
                                              {"bbs", users.Name("bbs")},
                                              {"node1", users.Name("node1")},
                                              {"node2", users.Name("node2")},
                                              {"sysop", users.Name("sysop")}});
  ASSERT_NE(script.find("install -d"), std::string::npos) << "no set-up found in the guide";
  const fakes::Ran setUp = Shell(script);
  ASSERT_EQ(setUp.status, 0) << script;
  const gid_t group = users.Gid("bbs");
  ASSERT_EQ(Stat(data).st_gid, group);
  // The art, copied in as the guide says.
  for (const char* art : fakes::kShippedArt) {
    Write(data + "/" + art, fakes::ShippedArt(art));
    fakes::GiveTo(users, "sysop", data + "/" + art);
  }

  PlayOneRun(users, "node2", data, "ALICE", 2, "022");  // makes the league
  PlayOneRun(users, "node1", data, "BOB", 1, "002");
  ASSERT_EQ(Runs(Read(data + "/PLAYERS.DAT"), "BOB"), 1);
  // The tool replaces PLAYERS.DAT by a rename, as its own user.
  const fakes::Ran removed = Tool(users, "sysop", data, {"remove", "BOB"}, "022");
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(Stat(data + "/PLAYERS.DAT").st_uid, users.Uid("sysop"));
  PlayOneRun(users, "node2", data, "ALICE", 2, "022");
  PlayOneRun(users, "node1", data, "BOB", 1, "002");

  const std::string players = Read(data + "/PLAYERS.DAT");
  EXPECT_EQ(Runs(players, "ALICE"), 2);
  EXPECT_EQ(Runs(players, "BOB"), 1);
  const std::string log = Read(data + "/TALVO.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
  const std::string ledger = Read(data + "/TALVO.LDG");
  for (const char* node : {" node=1 ", " node=2 ", " node=0 "})
    EXPECT_NE(ledger.find(node), std::string::npos) << node << " in\n" << ledger;
  for (const auto& e : fs::directory_iterator(data)) {
    if (e.path().extension() == ".ANS") continue;  // the sysop's, for reading
    const struct stat st = Stat(e.path());
    EXPECT_EQ(st.st_gid, group) << e.path();
    EXPECT_EQ(st.st_mode & 0060, 0060u) << e.path();
  }
  const fakes::Ran sound = Tool(users, "sysop", data, {"check"});
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_NE(sound.out.find("TALVO.LCK: made "), std::string::npos) << sound.out;

  // An empty ledger made by root with the usual umask is one no node may write.
  ASSERT_EQ(chown((data + "/TALVO.LDG").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((data + "/TALVO.LDG").c_str(), 0644), 0);
  const fakes::Ran named = Tool(users, "sysop", data, {"check"});
  EXPECT_EQ(named.status, 4) << named.out;
  EXPECT_NE(named.out.find("TALVO.LDG: owner root, group root, mode 0644: a node of the group " +
                           users.Name("bbs") + " could not write it"),
            std::string::npos)
      << named.out;
}

// A member of the group plants links in the data folder and the web folder to another user's
// files: the node's own (a script of his, in his private folder) or, for a node run as root, a
// system file. None is written, each is named on the console and by check, and a caller's name
// meant for a shell never reaches one. A link the folder's owner made keeps working.
TEST(SharedFolder, LinksAnotherUserPlantedAreNotFollowed) {
  REQUIRE_USERS();
  for (const std::string runner : {"node1", "root"}) {
    SCOPED_TRACE("the node runs as " + runner);
    UnixUsers users;
    for (const char* role : {"node1", "mallory", "sysop"}) ASSERT_TRUE(users.AddUser(role));
    ASSERT_TRUE(users.AddGroup("bbs", {"node1", "mallory", "sysop"}));
    TempDir base;
    chmod(base.path().c_str(), 0755);
    const std::string data = base.path() + "/data", web = base.path() + "/web",
                      mine = base.path() + "/mine", bbs = base.path() + "/bbs";
    for (const std::string& shared : {data, web, bbs}) {
      fs::create_directory(shared);
      ASSERT_EQ(chown(shared.c_str(), users.Uid("sysop"), users.Gid("bbs")), 0);
      ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
    }
    fakes::MakeLeague(data, {"AL"});
    for (const auto& e : fs::directory_iterator(data)) {
      ASSERT_EQ(chown(e.path().c_str(), users.Uid("sysop"), users.Gid("bbs")), 0);
      chmod(e.path().c_str(), 0664);
    }
    // The victim's own files: the node user's private folder, or a system folder for root.
    fs::create_directory(mine);
    const std::string script = mine + "/backup.sh", page = mine + "/index.html",
                      scores = mine + "/scores.txt", marker = mine + "/ran";
    Write(script, "#!/bin/sh\necho backed up\n");
    Write(page, "<p>mine</p>\n");
    Write(scores, "mine\n");
    if (runner == "root") {
      chmod(mine.c_str(), 0755);
    } else {
      fakes::GiveTo(users, runner, mine);
      chmod(mine.c_str(), 0700);
    }
    // The sysop's own link, to a bulletin of his that the group may write.
    fs::remove(data + "/HIGHPLYR.TXT");
    Write(bbs + "/high.txt", "old\n");
    fakes::GiveTo(users, "sysop", bbs + "/high.txt");
    chmod((bbs + "/high.txt").c_str(), 0664);
    ASSERT_EQ(
        users.Run("sysop", {"/bin/ln", "-s", bbs + "/high.txt", data + "/HIGHPLYR.TXT"}).status, 0);
    const std::map<std::string, std::string> planted = {{data + "/TALVO.LOG", script},
                                                        {data + "/SCORES.TXT", scores},
                                                        {web + "/standings.html", page}};
    for (const auto& [link, target] : planted)
      ASSERT_EQ(users.Run("mallory", {"/bin/ln", "-sf", target, link}).status, 0) << link;

    // A caller named to run a command where his name lands in a script.
    const std::string caller = "X;id>" + marker + ";";
    auto node = NodeAs(users, runner, data, caller, 1, "002", {"WebFolder=" + web});
    node->Start();
    ASSERT_TRUE(node->ToMenu());
    EXPECT_TRUE(node->Pull());
    EXPECT_EQ(node->Quit(), 0);

    EXPECT_EQ(Read(script), "#!/bin/sh\necho backed up\n");
    EXPECT_EQ(Read(page), "<p>mine</p>\n");
    EXPECT_EQ(Read(scores), "mine\n");
    for (const auto& [link, target] : planted) {
      EXPECT_TRUE(S_ISLNK(Stat(link).st_mode)) << link;
      EXPECT_NE(node->run.errors().find(link + " is a link made by " + users.Name("mallory") +
                                        " in a folder other users may write: not followed"),
                std::string::npos)
          << node->run.errors();
    }
    // What the victim runs does what it did.
    if (runner == "root") {
      TempDir scratch;
      fakes::RunProgram({"/bin/sh", script}, scratch.File("out"), 20000);
    } else {
      users.Run(runner, {"/bin/sh", script});
    }
    EXPECT_FALSE(fs::exists(marker));
    // The sysop's link was followed: his bulletin is the league's now, the link stays.
    EXPECT_TRUE(S_ISLNK(Stat(data + "/HIGHPLYR.TXT").st_mode));
    EXPECT_NE(Read(bbs + "/high.txt").find("1.)"), std::string::npos) << Read(bbs + "/high.txt");
    EXPECT_TRUE(fs::exists(web + "/standings.json"));

    const fakes::Ran check = Tool(users, "sysop", data, {"check"});
    EXPECT_EQ(check.status, 4) << check.out;
    for (const char* file : {"/TALVO.LOG", "/SCORES.TXT"})
      EXPECT_NE(check.out.find(data + file + " is a link made by " + users.Name("mallory")),
                std::string::npos)
          << check.out;
  }
}

// A league file the node can read but not write (restored by root at 0644): at the start no
// session begins; made so in the middle of play, the next change ends the session at once. The
// caller is told in plain words, the console and TALVO.LOG name the file and the reason, and
// nothing lands in one file and not the other.
TEST(SharedFolder, AFileTheNodeCannotWriteEndsThePlay) {
  REQUIRE_USERS();
  UnixUsers users;
  ASSERT_TRUE(users.AddUser("node1"));
  struct Case {
    const char* file;
    bool midPlay;
  };
  for (const Case c : {Case{"PLAYERS.DAT", false}, Case{"PULLPOT.DAT", false},
                       Case{"PLAYERS.DAT", true}, Case{"PULLPOT.DAT", true}}) {
    SCOPED_TRACE(std::string(c.file) + (c.midPlay ? " in play" : " at the start"));
    TempDir base;
    chmod(base.path().c_str(), 0755);
    const std::string data = base.path() + "/talvo";
    fs::create_directory(data);
    fakes::MakeLeague(data, {"AL", "JOHN DOE"});
    league::PotRecord pot;
    league::SetText(pot.king_name, "AL");
    pot.purse = 1000000;
    pot.king_day = 1;
    pot.king_month = static_cast<int16_t>(fakes::Now().month);
    pot.king_full_pulls = 1;
    Write(data + "/PULLPOT.DAT", league::EncodePot(pot));
    Write(data + "/TALVO.LDG", "");
    fakes::GiveTo(users, "node1", data);
    const auto readOnly = [&] {
      const std::string path = data + "/" + c.file;
      ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
      ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    };
    const auto league = [&] {
      std::map<std::string, std::string> out;
      for (const char* name : {"PLAYERS.DAT", "PULLPOT.DAT", "NUMONTH.DAT", "TALVO.LDG"})
        out[name] = Read(data + "/" + name);
      return out;
    };
    if (!c.midPlay) readOnly();
    auto n = NodeAs(users, "node1", data, "JOHN DOE", 1);
    n->Start();
    std::map<std::string, std::string> before;
    if (c.midPlay) {
      ASSERT_TRUE(n->ToMenu());
      before = league();
      readOnly();
      n->run.Type("1");
      n->run.Pump(300);
      n->run.Type("Y");
    } else {
      before = league();
    }
    EXPECT_TRUE(n->run.WaitFor("Sorry, the game cannot save your tractor right now.",
                               fakes::kNodeWait))
        << n->run.screen().Dump();
    for (int i = 0; i < 20 && n->run.Running(); ++i) {
      n->run.Type("\r");
      n->run.Pump(100);
    }
    EXPECT_EQ(n->run.WaitExit(fakes::kNodeWait), 0) << n->run.errors();
    EXPECT_EQ(league(), before);
    const std::string named = std::string(c.file) + (c.midPlay ? " could not be written (" : " cannot be written by this node (");
    EXPECT_NE(n->run.errors().find(named), std::string::npos) << n->run.errors();
    const std::string log = Read(data + "/TALVO.LOG");
    EXPECT_NE(log.find(named), std::string::npos) << log;
    EXPECT_NE(log.find(c.midPlay ? " end=not-stored " : " end=data-files "), std::string::npos) << log;
    EXPECT_NE(log.find(" runs=0/0 "), std::string::npos) << log;
  }
}

// standings, pot, who and check read a data folder the reader may not write, with TALVO.LCK
// there (opened read-only) or not (no lock at all). A web folder that cannot be made, and a
// data folder out of the node's reach, are refused for what they are.
TEST(SharedFolder, ReadsNeedNoWriteAccessAndRefusalsSayWhy) {
  REQUIRE_USERS();
  UnixUsers users;
  ASSERT_TRUE(users.AddUser("reader"));
  for (const bool lockFile : {false, true}) {
    SCOPED_TRACE(lockFile ? "with TALVO.LCK" : "without TALVO.LCK");
    TempDir base;
    chmod(base.path().c_str(), 0755);
    const std::string data = base.path() + "/data";
    fs::create_directory(data);
    fakes::MakeLeague(data, {"AL", "JOHN DOE"});
    Write(data + "/PULLPOT.DAT", league::EncodePot(league::NewMonthPot(1, 1)));
    if (lockFile) Write(data + "/TALVO.LCK", "");
    for (const auto& e : fs::directory_iterator(data)) chmod(e.path().c_str(), 0644);
    chmod(data.c_str(), 0755);
    for (const char* command : {"standings", "pot", "who", "check"}) {
      const fakes::Ran r = Tool(users, "reader", data, {command});
      EXPECT_EQ(r.status, 0) << command << ": " << r.out;
    }
    EXPECT_EQ(fs::exists(data + "/TALVO.LCK"), lockFile);
    EXPECT_NE(Tool(users, "reader", data, {"standings"}).out.find("JOHN DOE"), std::string::npos);
  }
  TempDir base;
  chmod(base.path().c_str(), 0755);
  fakes::MakeLeague(base.path(), {"AL"});
  Write(base.File("TALVO.LCK"), "");
  for (const auto& e : fs::directory_iterator(base.path())) chmod(e.path().c_str(), 0666);
  fs::create_directory(base.path() + "/locked");
  const std::string web = base.path() + "/locked/web";
  // The tool's standard error, through a shell as the reader.
  const fakes::Ran r = users.Run("reader", {"/bin/sh", "-c",
                                            std::string(TALVO_SYSOP_BINARY) + " --data '" +
                                                base.path() + "' web --to '" + web + "' 2>&1"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("the web folder " + web +
                       " could not be made: no permission to make a "
                       "folder in " +
                       base.path() + "/locked"),
            std::string::npos)
      << r.out;

  chmod((base.path() + "/locked").c_str(), 0700);
  auto node = NodeAs(users, "reader", base.path() + "/locked/data", "AL", 1);
  node->Start();
  EXPECT_EQ(node->run.WaitExit(fakes::kNodeWait), 1);
  EXPECT_NE(node->run.errors().find("--data " + base.path() +
                                    "/locked/data cannot be used: no "
                                    "permission to reach " +
                                    base.path() + "/locked/data"),
            std::string::npos)
      << node->run.errors();
}

// TALVO.LCK removed while callers play, as a sysop cleaning up would: a node let in on the new
// file with the caller who plays on the old one is the only one `who` shows, and the old
// session ends at its next change; a caller on the old file moves to the new one at his next
// change, so a second node keeps him off again.
TEST(SharedFolder, TheLockFileRemovedWhileNodesPlay) {
  TempDir data;
  fakes::MakeLeague(data, {"AL", "JOHN DOE"});
  auto who = [&data] { return fakes::RunSysop(data.path(), {"who"}).out; };
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
      ++n;
    return n;
  };
  {
    SCOPED_TRACE("the same caller let in twice");
    LeagueNode old(data.path(), "JOHN DOE", 1), fresh(data.path(), "JOHN DOE", 2);
    old.Start();
    ASSERT_TRUE(old.ToMenu());
    ASSERT_TRUE(fs::remove(data.File("TALVO.LCK")));
    fresh.Start();
    ASSERT_TRUE(fresh.ToMenu());
    EXPECT_EQ(count(who(), "JOHN DOE"), 1u) << who();
    old.run.Type("1");
    EXPECT_TRUE(old.run.WaitFor("cannot be played right now", fakes::kNodeWait))
        << old.run.screen().Dump();
    EXPECT_EQ(old.run.WaitExit(fakes::kNodeWait), 0);
    EXPECT_TRUE(fresh.Pull());
    EXPECT_EQ(fresh.Quit(), 0);
    const std::string log = data.Read("TALVO.LOG");
    EXPECT_NE(log.find("node=1 end=refused"), std::string::npos) << log;
    EXPECT_NE(log.find("why=\"TALVO.LCK was removed while this caller played"), std::string::npos)
        << log;
    EXPECT_EQ(count(who(), "JOHN DOE"), 0u) << who();
  }
  {
    SCOPED_TRACE("two callers, and the first on a third node");
    LeagueNode al(data.path(), "AL", 1), john(data.path(), "JOHN DOE", 2),
        again(data.path(), "AL", 3);
    al.Start();
    ASSERT_TRUE(al.ToMenu());
    ASSERT_TRUE(fs::remove(data.File("TALVO.LCK")));
    john.Start();
    ASSERT_TRUE(john.ToMenu());
    EXPECT_TRUE(al.Pull());  // his claim moves to the new file
    EXPECT_EQ(count(who(), "AL"), 1u) << who();
    EXPECT_EQ(count(who(), "JOHN DOE"), 1u) << who();
    again.Start();
    EXPECT_TRUE(again.run.WaitFor("already on the track on another node", fakes::kNodeWait))
        << again.run.screen().Dump();
    EXPECT_EQ(again.run.WaitExit(fakes::kNodeWait), 0);
    EXPECT_EQ(al.Quit(), 0);
    EXPECT_EQ(john.Quit(), 0);
  }
}

}  // namespace
