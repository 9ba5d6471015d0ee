// Files on disk: whole-file replacement through the sysop's links, temporaries nobody can plant
// or predict, the leftovers of killed runs, and telling a missing file from one in the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux_basics.h"
#include "support/fakes.h"

namespace {

namespace fs = std::filesystem;
using platform::Presence;
using platform::RealFiles;

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void Age(const std::string& path, int seconds) {
  timespec t[2];
  clock_gettime(CLOCK_REALTIME, &t[0]);
  t[0].tv_sec -= seconds;
  t[1] = t[0];
  utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// The sysop shares a bulletin with the BBS through a link: a replace writes where the link
// points and leaves the link, in whatever form it was made.
TEST(RealFiles, ReplaceThroughALinkWritesItsTargetAndKeepsTheLink) {
  struct Case {
    const char* name;
    std::function<void(fakes::TempDir& data, fakes::TempDir& bbs)> make;
    std::string target;  // where the new bytes must land, in the BBS folder ("" = SCORES.TXT)
  };
  const Case kCases[] = {
      {"a plain file", [](auto& d, auto&) { d.Write("SCORES.TXT", "old"); }, ""},
      {"an absolute link to another folder",
       [](auto& d, auto& b) {
         b.Write("BULL1.TXT", "old");
         fs::create_symlink(b.File("BULL1.TXT"), d.File("SCORES.TXT"));
       },
       "BULL1.TXT"},
      {"a relative link",
       [](auto& d, auto& b) {
         b.Write("BULL1.TXT", "old");
         fs::create_symlink(fs::relative(b.File("BULL1.TXT"), d.path()), d.File("SCORES.TXT"));
       },
       "BULL1.TXT"},
      {"a link to a link",
       [](auto& d, auto& b) {
         b.Write("BULL1.TXT", "old");
         fs::create_symlink(b.File("BULL1.TXT"), b.File("CURRENT"));
         fs::create_symlink(b.File("CURRENT"), d.File("SCORES.TXT"));
       },
       "BULL1.TXT"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir data, bbs;
    c.make(data, bbs);
    const std::string target = c.target.empty() ? data.File("SCORES.TXT") : bbs.File(c.target);
    chmod(target.c_str(), 0640);
    const auto dataBefore = Names(data.path()), bbsBefore = Names(bbs.path());

    RealFiles files(data.path());
    ASSERT_TRUE(files.WriteAtomic("SCORES.TXT", "new bulletin"));
    EXPECT_EQ(data.Read("SCORES.TXT"), "new bulletin");
    EXPECT_EQ(IsLink(data.File("SCORES.TXT")), !c.target.empty());
    EXPECT_EQ(Mode(target), 0640u);
    // Every link stays a link; no temporary is left beside either end.
    EXPECT_EQ(Names(data.path()), dataBefore);
    EXPECT_EQ(Names(bbs.path()), bbsBefore);
    if (!c.target.empty()) {
      EXPECT_EQ(bbs.Read(c.target), "new bulletin");
    }
  }
}

// Where there is no file to replace but something else stands under the name, nothing is
// written anywhere: a dangling link must not create its target.
TEST(RealFiles, ReplaceRefusesWhatIsNoFile) {
  struct Case {
    const char* name;
    std::function<void(fakes::TempDir& d)> make;
  };
  const Case kCases[] = {
      {"a dangling link",
       [](auto& d) { fs::create_symlink(d.File("GONE/HIGH.TXT"), d.File("HIGHPLYR.TXT")); }},
      {"a dangling link in this folder",
       [](auto& d) { fs::create_symlink("ELSEWHERE.TXT", d.File("HIGHPLYR.TXT")); }},
      {"a link loop", [](auto& d) { fs::create_symlink("HIGHPLYR.TXT", d.File("HIGHPLYR.TXT")); }},
      {"a folder", [](auto& d) { fs::create_directory(d.File("HIGHPLYR.TXT")); }},
      {"a link to a folder",
       [](auto& d) {
         fs::create_directory(d.File("SUB"));
         fs::create_symlink(d.File("SUB"), d.File("HIGHPLYR.TXT"));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir d;
    c.make(d);
    const auto before = Names(d.path());
    RealFiles files(d.path());
    EXPECT_FALSE(files.WriteAtomic("HIGHPLYR.TXT", "x"));
    EXPECT_EQ(Names(d.path()), before);
    if (fs::is_directory(d.File("SUB"))) {
      EXPECT_TRUE(fs::is_empty(d.File("SUB")));
    }
    EXPECT_EQ(files.Probe("HIGHPLYR.TXT"), Presence::kUnreadable);
  }
}

// A link planted where the temporary used to be named (the file's name and the pid) is never
// written through; the temporary is made afresh and exclusively under a name nobody knows.
TEST(RealFiles, PlantedTemporariesAreNeverWrittenThrough) {
  fakes::TempDir d, victim;
  victim.Write("passwd", "precious");
  d.Write("SCORES.TXT", "old");
  for (const std::string& name :
       {"SCORES.TXT.tmp" + std::to_string(getpid()), std::string("SCORES.TXT.tmp"),
        std::string("SCORES.TXT.talvotmp.")}) {
    fs::create_symlink(victim.File("passwd"), d.File(name));
  }
  RealFiles files(d.path());
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(files.WriteAtomic("SCORES.TXT", "bulletin " + std::to_string(i)));
  EXPECT_EQ(victim.Read("passwd"), "precious");
  EXPECT_EQ(d.Read("SCORES.TXT"), "bulletin 19");
  EXPECT_EQ(Names(d.path()).size(), 4u);  // the file and the three planted links
}

// At start the door sweeps what killed runs left: temporaries of its own pattern, old enough and
// held by nobody, in its folder and beside the targets of the links there. Nothing else goes.
TEST(RealFiles, LeftoversOfKilledRunsAreSweptAtStart) {
  fakes::TempDir d, bbs;
  bbs.Write("BULL1.TXT", "bulletin");
  fs::create_symlink(bbs.File("BULL1.TXT"), d.File("SCORES.TXT"));
  d.Write("PLAYERS.DAT", "records");
  struct Leftover {
    fakes::TempDir* dir;
    const char* name;
    int age;
    bool swept;
  };
  const Leftover kLeftovers[] = {
      {&d, "PLAYERS.DAT.talvotmp.a1b2c3d4e5f6", 3600, true},
      {&d, "HIGHPLYR.TXT.talvotmp.zzzzzzzzzzzz", 700, true},
      {&bbs, "BULL1.TXT.talvotmp.0123456789ab", 3600, true},   // beside a link's target
      {&bbs, "OTHER.TXT.talvotmp.0123456789ab", 3600, false},  // not a target of ours
      {&d, "PLAYERS.DAT.talvotmp.freshfreshfr", 5, false},     // maybe a live writer's
      {&d, "PLAYERS.DAT.talvotmp.short", 3600, false},         // not the pattern
      {&d, "PLAYERS.DAT.talvotmp.UPPERCASE123", 3600, false},  // not the pattern
      {&d, "PLAYERS.DAT.tmp1234", 3600, false},                // nobody's we know
  };
  for (const auto& l : kLeftovers) {
    l.dir->Write(l.name, "cut short");
    Age(l.dir->File(l.name), l.age);
  }
  // A writer on another node still holds its temporary.
  d.Write("PULLPOT.DAT.talvotmp.heldheldheld", "writing");
  Age(d.File("PULLPOT.DAT.talvotmp.heldheldheld"), 3600);
  int held = open(d.File("PULLPOT.DAT.talvotmp.heldheldheld").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // A link of the pattern is not ours to follow or remove.
  fs::create_symlink(bbs.File("BULL1.TXT"), d.File("MONTHIGH.TXT.talvotmp.linklinklink"));
  Age(d.File("MONTHIGH.TXT.talvotmp.linklinklink"), 3600);

  RealFiles(d.path()).RemoveStaleTemporaries();
  for (const auto& l : kLeftovers) EXPECT_EQ(l.dir->Has(l.name), !l.swept) << l.name;
  EXPECT_TRUE(d.Has("PULLPOT.DAT.talvotmp.heldheldheld"));
  EXPECT_TRUE(IsLink(d.File("MONTHIGH.TXT.talvotmp.linklinklink")));
  EXPECT_EQ(bbs.Read("BULL1.TXT"), "bulletin");
  EXPECT_EQ(d.Read("PLAYERS.DAT"), "records");
  close(held);
}

// Only a name with nothing at all under it is missing; whatever stands in the way of reading
// is told apart, so no caller of Probe takes it for a file to make afresh.
TEST(RealFiles, ProbeTellsMissingFromInTheWay) {
  fakes::TempDir d;
  d.Write("FILE", "x");
  d.Write("EMPTY", "");
  fs::create_symlink(d.File("FILE"), d.File("LINK"));
  fs::create_symlink(d.File("NONE"), d.File("DANGLING"));
  fs::create_symlink("LOOP", d.File("LOOP"));
  fs::create_directory(d.File("DIR"));
  d.Write("DIR/INNER", "x");
  mkfifo(d.File("FIFO").c_str(), 0600);
  const std::pair<const char*, Presence> kCases[] = {
      {"FILE", Presence::kReadable},         {"EMPTY", Presence::kReadable},
      {"LINK", Presence::kReadable},         {"NONE", Presence::kMissing},
      {"DANGLING", Presence::kUnreadable},   {"LOOP", Presence::kUnreadable},
      {"DIR", Presence::kUnreadable},        {"FIFO", Presence::kUnreadable},
      {"FILE/INNER", Presence::kUnreadable},  // a file where a folder should be
      {"DIR/INNER", Presence::kReadable},
  };
  RealFiles files(d.path());
  for (const auto& [name, want] : kCases) EXPECT_EQ(files.Probe(name), want) << name;
  EXPECT_TRUE(files.FolderWritable());
  EXPECT_FALSE(RealFiles(d.File("NONE")).FolderWritable());
}

// Mail folders and keys: only regular files are listed, a secret is born owner-only and never
// overwrites or writes through what stands under its name.
TEST(RealFiles, FoldersOfMailAndSecrets) {
  fakes::TempDir d;
  d.Write("B.PKT", "b");
  d.Write("A.PKT", "a");
  fs::create_directory(d.File("SUB"));
  fs::create_symlink(d.File("A.PKT"), d.File("LINK.PKT"));
  mkfifo(d.File("FIFO.PKT").c_str(), 0600);
  RealFiles files(d.path());
  EXPECT_EQ(files.List(), (std::vector<std::string>{"A.PKT", "B.PKT"}));

  EXPECT_TRUE(files.Rename("B.PKT", "SUB/B.PKT"));
  EXPECT_FALSE(files.Rename("GONE.PKT", "X.PKT"));
  EXPECT_EQ(files.List(), (std::vector<std::string>{"A.PKT"}));
  EXPECT_TRUE(files.MakeFolder("SUB"));  // already there
  EXPECT_TRUE(files.MakeFolder("NEW"));
  EXPECT_FALSE(files.MakeFolder("A.PKT"));

  umask(0);  // a loose umask must not loosen a secret
  EXPECT_TRUE(files.WriteSecret("KEY", "secret"));
  umask(022);
  EXPECT_EQ(Mode(d.File("KEY")), 0600u);
  EXPECT_EQ(files.OwnerOnly("KEY"), true);
  EXPECT_FALSE(files.WriteSecret("KEY", "other"));
  EXPECT_EQ(*files.ReadAll("KEY"), "secret");
  fs::create_symlink(d.File("ELSEWHERE"), d.File("PLANTED"));
  EXPECT_FALSE(files.WriteSecret("PLANTED", "secret"));
  EXPECT_FALSE(fs::exists(d.File("ELSEWHERE")));

  chmod(d.File("A.PKT").c_str(), 0640);
  EXPECT_EQ(files.OwnerOnly("A.PKT"), false);
  EXPECT_EQ(files.OwnerOnly("SUB"), std::nullopt);
  EXPECT_EQ(files.OwnerOnly("NONE"), std::nullopt);
  Age(d.File("A.PKT"), 3600);
  const auto age = std::time(nullptr) - files.ModifiedTime("A.PKT").value_or(0);
  EXPECT_GE(age, 3599);
  EXPECT_LE(age, 3700);
}

}  // namespace

// ---- folders several users share ----

// Users that need not exist: root may give files to any number.
constexpr uid_t kStranger = 4242, kSysop = 4343;
constexpr gid_t kGroup = 4444;

struct stat Lstat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// In a folder others may write, a link is followed only when the folder's owner or this user
// made it, to a file one of them owns; every way of opening refuses the rest, writes nothing
// through them and says so once. Links in a folder only its owner writes are followed.
TEST(SharedFolders, LinksAreFollowedOnlyWhenTheFoldersOwnerOrThisUserMadeThem) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users can be made only as root";
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner, linkOwner, targetOwner;
    bool followed;
  };
  const uid_t me = geteuid();
  const Case kCases[] = {
      {"a stranger's link, the folder shared", 0775, kSysop, kStranger, kStranger, false},
      {"a stranger's link, the folder everybody's", 0777, me, kStranger, me, false},
      {"the folder owner's link to a stranger's file", 0775, kSysop, kSysop, kStranger, false},
      {"the folder owner's link to his file", 02775, kSysop, kSysop, kSysop, true},
      {"this user's link to his file", 0775, kSysop, me, me, true},
      {"a stranger's link in a folder only its owner writes", 0755, kSysop, kStranger, kStranger,
       true},
  };
  using Op = std::function<bool(RealFiles&)>;
  const std::pair<const char*, Op> kOps[] = {
      {"Probe", [](RealFiles& f) { return f.Probe("TALVO.LOG") == Presence::kReadable; }},
      {"ReadAll", [](RealFiles& f) { return f.ReadAll("TALVO.LOG").has_value(); }},
      {"Size", [](RealFiles& f) { return f.Size("TALVO.LOG").has_value(); }},
      {"Append", [](RealFiles& f) { return f.Append("TALVO.LOG", "line\n"); }},
      {"WriteAt", [](RealFiles& f) { return f.WriteAt("TALVO.LOG", 0, "at"); }},
      {"WriteAll", [](RealFiles& f) { return f.WriteAll("TALVO.LOG", "all"); }},
      {"WriteAtomic", [](RealFiles& f) { return f.WriteAtomic("TALVO.LOG", "whole"); }},
      {"LockRange",
       [](RealFiles& f) { return f.LockRange("TALVO.LOG", 0, 1, false).lock != nullptr; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir d, elsewhere;
    const std::string folder = d.File("shared"), target = elsewhere.File("theirs.sh");
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), c.folderOwner, kGroup), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    fs::create_symlink(target, folder + "/TALVO.LOG");
    ASSERT_EQ(lchown((folder + "/TALVO.LOG").c_str(), c.linkOwner, kGroup), 0);
    RealFiles files(folder);
    std::vector<std::string> told;
    files.SetNotice([&told](const std::string& l) { told.push_back(l); });
    for (const auto& [op, run] : kOps) {
      SCOPED_TRACE(op);
      elsewhere.Write("theirs.sh", "#!/bin/sh\n");
      ASSERT_EQ(chown(target.c_str(), c.targetOwner, kGroup), 0);
      EXPECT_EQ(run(files), c.followed);
      EXPECT_TRUE(S_ISLNK(Lstat(folder + "/TALVO.LOG").st_mode));
      if (!c.followed) {
        EXPECT_EQ(elsewhere.Read("theirs.sh"), "#!/bin/sh\n");
      }
    }
    if (c.followed) {
      EXPECT_TRUE(told.empty()) << told[0];
    } else {
      ASSERT_EQ(told.size(), 1u);  // once, however often the file is asked for
      EXPECT_NE(told[0].find(folder + "/TALVO.LOG is a link "), std::string::npos) << told[0];
      EXPECT_NE(told[0].find("in a folder other users may write: not followed"), std::string::npos)
          << told[0];
      EXPECT_EQ(files.LastFault(), told[0]);
    }
  }
  // A link in the chain planted in a shared folder stops it there, and a notice from before
  // anyone listened is passed on when someone does.
  fakes::TempDir d, shared;
  chmod(shared.path().c_str(), 0777);
  d.Write("real", "x");
  fs::create_symlink(d.File("real"), shared.File("hop"));
  ASSERT_EQ(lchown(shared.File("hop").c_str(), kStranger, kGroup), 0);
  fs::create_symlink(shared.File("hop"), d.File("SCORES.TXT"));
  RealFiles files(d.path());
  EXPECT_FALSE(files.WriteAtomic("SCORES.TXT", "new"));
  EXPECT_EQ(d.Read("real"), "x");
  std::vector<std::string> told;
  files.SetNotice([&told](const std::string& l) { told.push_back(l); });
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("is a link made by 4242 in"), std::string::npos) << told[0];

  // A hard link in a shared folder, where the system lets anyone link any file: written in
  // place, it would change the other name's file.
  std::ifstream protectedLinks("/proc/sys/fs/protected_hardlinks");
  int guarded = 0;
  protectedLinks >> guarded;
  d.Write("victim.sh", "#!/bin/sh\n");
  ASSERT_EQ(link(d.File("victim.sh").c_str(), shared.File("TALVO.LOG").c_str()), 0);
  RealFiles sharedFiles(shared.path());
  EXPECT_EQ(sharedFiles.Append("TALVO.LOG", "line\n"), guarded == 1);
  if (guarded != 1) {
    EXPECT_EQ(d.Read("victim.sh"), "#!/bin/sh\n");
    EXPECT_NE(sharedFiles.LastFault().find("has a second name (a hard link)"), std::string::npos);
  }
  EXPECT_TRUE(sharedFiles.WriteAtomic("TALVO.LOG", "whole"));  // a rename: the other name keeps
  EXPECT_EQ(d.Read("victim.sh"), guarded == 1 ? "#!/bin/sh\nline\n" : "#!/bin/sh\n");
}

// Whatever the umask, what is made in a folder its group may write is the group's to write;
// a replaced file keeps its owner, group and mode; a folder nobody else writes is left to
// the umask as ever.
TEST(SharedFolders, MadeFilesAreTheGroupsAndReplacedOnesKeepWhatTheyHad) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users can be made only as root";
  const mode_t oldMask = umask(022);
  fakes::TempDir d;
  ASSERT_EQ(chown(d.path().c_str(), kSysop, kGroup), 0);
  ASSERT_EQ(chmod(d.path().c_str(), 0775), 0);  // shared, but no setgid
  RealFiles files(d.path());
  ASSERT_TRUE(files.WriteAll("NEW.TXT", "x"));
  ASSERT_TRUE(files.Append("TALVO.LOG", "x"));
  ASSERT_TRUE(files.WriteAt("PULLPOT.DAT", 0, "x"));
  ASSERT_TRUE(files.LockRange("TALVO.LCK", 0, 1, false).lock);
  ASSERT_TRUE(files.WriteAtomic("SCORES.TXT", "x"));
  for (const char* name : {"NEW.TXT", "TALVO.LOG", "PULLPOT.DAT", "TALVO.LCK", "SCORES.TXT"}) {
    const struct stat st = Lstat(d.File(name));
    EXPECT_EQ(st.st_gid, kGroup) << name;
    EXPECT_EQ(st.st_mode & 07777, 0664u) << name;
  }
  ASSERT_TRUE(files.MakeFolder("web/"));
  EXPECT_EQ(Lstat(d.File("web")).st_gid, kGroup);
  EXPECT_EQ(Lstat(d.File("web")).st_mode & 07777, 0775u);

  // Replaced by root: the node's file stays the node's, in its group, with its mode.
  d.Write("PLAYERS.DAT", "old");
  ASSERT_EQ(chown(d.File("PLAYERS.DAT").c_str(), kStranger, kGroup), 0);
  ASSERT_EQ(chmod(d.File("PLAYERS.DAT").c_str(), 0660), 0);
  ASSERT_TRUE(files.WriteAtomic("PLAYERS.DAT", "new"));
  const struct stat replaced = Lstat(d.File("PLAYERS.DAT"));
  EXPECT_EQ(replaced.st_uid, kStranger);
  EXPECT_EQ(replaced.st_gid, kGroup);
  EXPECT_EQ(replaced.st_mode & 07777, 0660u);
  EXPECT_EQ(d.Read("PLAYERS.DAT"), "new");
  // A setuid bit someone put on a data file is not passed on, least of all by root.
  d.Write("HIGHPLYR.TXT", "old");
  ASSERT_EQ(chown(d.File("HIGHPLYR.TXT").c_str(), kStranger, kGroup), 0);
  ASSERT_EQ(chmod(d.File("HIGHPLYR.TXT").c_str(), 06775), 0);
  ASSERT_TRUE(files.WriteAtomic("HIGHPLYR.TXT", "new"));
  EXPECT_EQ(Lstat(d.File("HIGHPLYR.TXT")).st_mode & 07777, 0775u);

  fakes::TempDir own;
  chmod(own.path().c_str(), 0755);
  RealFiles mine(own.path());
  ASSERT_TRUE(mine.WriteAll("NEW.TXT", "x"));
  EXPECT_EQ(Lstat(own.File("NEW.TXT")).st_mode & 07777, 0644u);
  EXPECT_EQ(Lstat(own.File("NEW.TXT")).st_gid, getegid());
  umask(oldMask);
}

// What reaches the sysop's terminal: C0, DEL and C1 (as bytes an 8-bit terminal acts on, or as
// UTF-8 characters) shown as '?'; every other UTF-8 character, and any other byte, kept.
TEST(TerminalSafe, ControlsOfEveryKindAreShownAsQuestionMarks) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"TALVO\x1b[2J.CFG not found...", "TALVO?[2J.CFG not found..."},
      {"bell\a tab\t cr\r lf\n del\x7f", "bell? tab? cr? lf? del?"},
      {"csi \x9b"
       "31m nel \x85",
       "csi ?31m nel ?"},
      {"utf-8 csi \xc2\x9b"
       "1m",
       "utf-8 csi ?1m"},
      {"/bbs/Tür/Ärger/Сергей/€", "/bbs/Tür/Ärger/Сергей/€"},  // 0x80-0x9F inside characters
      {"latin-1 \xe4 stays, cut \xd1", "latin-1 \xe4 stays, cut \xd1"},
      {"overlong \xc0\x9b", "overlong \xc0?"},
  };
  for (const auto& [in, out] : kCases) EXPECT_EQ(platform::TerminalSafe(in), out) << in;
}
