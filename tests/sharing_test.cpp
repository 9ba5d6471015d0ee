// What talvo-sysop check says of a data folder several users share: each league file a node
// could not write, a link no node follows, a folder set up so that replaces fail.
#include "league/sharing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux_basics.h"
#include "support/fakes.h"

namespace {

namespace fs = std::filesystem;

// Bare numbers are enough, since ownership needs no account. The link case looks for 4242 in the
// finding as a number.
constexpr uid_t kSysop = 4343, kStranger = 4242;
constexpr gid_t kGroup = 4444;

// One file to lay in the data folder. For a link, owner and group are those of the link itself and
// mode is not used.
struct File {
  const char* name;
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool link = false;  // a link kStranger made to a file of his
};

TEST(Sharing, CheckNamesWhatANodeOfTheGroupCouldNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users can be made only as root";
  struct Case {
    const char* name;
    mode_t folderMode;
    std::vector<File> files;
    // Fragments, not whole lines, so names and ids in between may differ from machine to machine.
    // An empty list demands that there be no finding at all.
    std::vector<std::string> said;  // what the findings hold, in order, besides the lock's line
    bool blocked;
  };
  // In the folder modes the leading 2 is setgid, by which new files take the folder's group, and 3
  // adds the sticky bit. In 0755 the group cannot write, so a file of mode 0644 there is no
  // finding. A missing setgid is told of but blocks nothing, while the sticky bit blocks even an
  // empty folder.
  const Case kCases[] = {
      {"the guide's set-up",
       02775,
       {{"PLAYERS.DAT", kSysop, kGroup, 0664}, {"TALVO.LDG", kSysop, kGroup, 0660}},
       {},
       false},
      {"a folder only its owner writes", 0755, {{"PLAYERS.DAT", kSysop, kGroup, 0644}}, {}, false},
      {"the ledger root made",
       02775,
       {{"TALVO.LDG", 0, 0, 0644}},
       {"TALVO.LDG: owner root, group root, mode 0644: a node of the group "},
       true},
      {"a restored file in the group, no group write",
       02775,
       {{"PULLPOT.DAT", kSysop, kGroup, 0644}},
       {"PULLPOT.DAT: owner ", "could not write it (chmod g+w)"},
       true},
      {"a node's file in his own group",
       02775,
       {{"TALVO.LOG", kStranger, kStranger, 0664}},
       {"could not write it (chgrp "},
       true},
      {"a file its folder's owner may not write",
       02775,
       {{"NUMONTH.DAT", kStranger, kGroup, 0464}},
       {"the data folder's owner, ", "could not write it"},
       true},
      {"no setgid",
       0775,
       {{"PLAYERS.DAT", kSysop, kGroup, 0664}},
       {"is shared by the group ", " but not setgid"},
       false},
      {"the sticky bit", 03775, {}, {"has the sticky bit"}, true},
      {"a link another user planted",
       02775,
       {{"SCORES.TXT", kStranger, kGroup, 0664, true}},
       {"/SCORES.TXT is a link made by 4242 in a folder other users may write"},
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir base, elsewhere;
    const std::string folder = base.File("data");
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), kSysop, kGroup), 0);
    // Set by chmod because the mode given at creation is cut by the umask of whoever runs the
    // test.
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    for (const File& f : c.files) {
      const std::string path = folder + "/" + f.name;
      if (f.link) {
        elsewhere.Write("theirs", "");
        fs::create_symlink(elsewhere.File("theirs"), path);
      } else {
        std::ofstream(path).flush();
      }
      // lchown changes the link, where chown would follow it and change the file it points to.
      // chmod follows links too, which is why links are left out of it below.
      ASSERT_EQ(lchown(path.c_str(), f.uid, f.gid), 0);
      if (!f.link) {
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
      }
    }
    // The lock file is made correctly in each case, so its line brings no finding with it.
    std::ofstream(folder + "/TALVO.LCK").flush();
    ASSERT_EQ(chown((folder + "/TALVO.LCK").c_str(), kSysop, kGroup), 0);
    ASSERT_EQ(chmod((folder + "/TALVO.LCK").c_str(), 0664), 0);
    platform::RealFiles files(folder);
    const league::SharingReport r = league::CheckSharing(files);
    ASSERT_FALSE(r.lines.empty());
    // rfind from position 0 asks whether the line starts with this text. The lock's line has to be
    // the last one, because the loop below leaves out exactly that line.
    EXPECT_EQ(r.lines.back().rfind("TALVO.LCK: made ", 0), 0u) << r.lines.back();
    std::string all;
    for (std::size_t i = 0; i + 1 < r.lines.size(); ++i) all += r.lines[i] + "\n";
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      // Each search begins where the one before matched, so fragments in the wrong order are not
      // found.
      at = all.find(s, at);
      ASSERT_NE(at, std::string::npos) << s << " in\n" << all;
    }
    if (c.said.empty()) {
      EXPECT_EQ(all, "");
    }
    EXPECT_EQ(r.blocked, c.blocked) << all;
  }
}

}  // namespace
