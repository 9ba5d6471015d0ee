// What start-up finds, alone: which drop file is read where a BBS left several, what is told
// to the sysop and that it is told once.
#include "door/startup_findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using door::StartupFindings;
using Candidates = std::vector<StartupFindings::Candidate>;
using Lines = std::vector<std::string>;

TEST(StartupFindings, TheNewestDropFileIsReadAndSeveralAreToldOf) {
  struct Case {
    const char* name;
    Candidates found;
    std::string folder;
    int node, read;
    Lines told;
  };
  const Case kCases[] = {
      {"none", {}, "drop/", 1, 0, {}},
      {"one alone is no finding", {{2, 100}}, "drop/", 1, 2, {}},
      {"same second: DOOR32.SYS first",
       {{2, 100}, {8, 100}},
       "drop/",
       1,
       8,
       {"Drop files DOOR32.SYS, DOOR.SYS in drop/: DOOR32.SYS is read"}},
      {"a stale DOOR32.SYS",
       {{8, 50}, {2, 100}},
       "",
       1,
       2,
       {"Drop files DOOR32.SYS, DOOR.SYS in the working folder: DOOR.SYS is read"}},
      {"the order they came in does not count",
       {{6, 100}, {7, 100}, {1, 100}},
       "bbs/",
       3,
       1,
       {"Drop files DORINFO3.DEF, SFDOORS.DAT, GTUSER.BBS in bbs/: DORINFO3.DEF is read"}},
      {"no time told reads as the oldest",
       {{8, 0}, {5, 20}},
       "",
       1,
       5,
       {"Drop files DOOR32.SYS, PCBOARD.SYS in the working folder: PCBOARD.SYS is read"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartupFindings f;
    EXPECT_EQ(f.ChooseDropFile(c.found, c.folder, c.node), c.read);
    EXPECT_EQ(f.TakeUntold(), c.told);
  }
}

// The options hand in their whole list at each parse; start-up's own findings come after it.
// A refusal shows them all first; the console gets them once.
TEST(StartupFindings, ToldBeforeARefusalAndOnceOnTheConsole) {
  StartupFindings f;
  f.SetOptionWarnings({"Unknown option -X ignored"});
  f.SetOptionWarnings({"Unknown option -X ignored", "T.CFG: setting ignored: Colour=blue"});
  f.Note("Drop files DOOR32.SYS, DOOR.SYS in drop/: DOOR32.SYS is read");
  const Lines all = {"Unknown option -X ignored", "T.CFG: setting ignored: Colour=blue",
                     "Drop files DOOR32.SYS, DOOR.SYS in drop/: DOOR32.SYS is read"};
  Lines refused = all;
  refused.push_back("drop/DOOR32.SYS not found...");
  EXPECT_EQ(f.RefusalLines({"drop/DOOR32.SYS not found..."}), refused);
  EXPECT_EQ(f.TakeUntold(), all);
  EXPECT_EQ(f.TakeUntold(), Lines{});
  EXPECT_EQ(f.RefusalLines({"late"}), Lines{"late"});
}

TEST(StartupFindings, TheDropFileReadIsTheNamedOneOrTheStandardName) {
  StartupFindings f;
  EXPECT_FALSE(f.DropFileNamed());
  EXPECT_EQ(f.DropFileToRead("drop/", 1, 12), "drop/DORINFO12.DEF");
  EXPECT_EQ(f.DropFileToRead("", 8, 1), "DOOR32.SYS");
  f.SetNamedDropFile("node2/door.sys");
  EXPECT_TRUE(f.DropFileNamed());
  EXPECT_EQ(f.DropFileToRead("node2/", 2, 1), "node2/door.sys");
  EXPECT_EQ(f.DropFileOnDisk(), "");  // nothing is written back before one is read
  f.SetDropFileOnDisk("node2/DOOR.SYS");
  EXPECT_EQ(f.DropFileOnDisk(), "node2/DOOR.SYS");
}

}  // namespace
