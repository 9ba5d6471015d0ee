// The coordinator's roster changes as the national part makes them: under NATIONAL.LCK,
// re-read there, written whole, and nothing changed when one is refused.
#include "national/roster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "national/node.h"
#include "support/fakes.h"

namespace {

using national::RosterChange;
using national::RosterEntry;

// Equal bytes give equal keys, which is how a case sets up a clash: Board(5, 1) brings a free
// index with board 1's key.
national::PublicKey Key(uint8_t b) { return national::PublicKey{b}; }
RosterEntry Board(int index, uint8_t key) {
  return {index, "BOARD " + std::to_string(index), {1, 2, index, 0}, "Town", Key(key)};
}

// A folder whose NATROST.TXT lists boards 1 and 2, seen from board 1. That node is the coordinator
// because config.board equals config.coordinator, so a test turns it into a plain member by
// changing config.board alone. The folder is declared before files, which is built from its path.
struct Coordinator {
  fakes::TempDir dir;
  fakes::FailingFiles files{dir.path()};
  national::Config config;
  Coordinator() {
    config.board = config.coordinator = 1;
    national::Roster r;
    r.boards = {Board(1, 1), Board(2, 2)};
    dir.Write("NATROST.TXT", national::FormatRoster(r));
  }
  std::string Roster() const { return dir.Read("NATROST.TXT"); }
};

TEST(Roster, ChangesAndRefusalsThatLeaveTheFileAlone) {
  struct Case {
    const char* name;
    bool add;
    RosterEntry board;  // add: the board; remove: its index
    RosterChange::Kind kind;
    // For a clash this is the board already in the roster, not the one refused: adding index 5
    // with key 1 names board 1.
    int told;  // the index of the board the outcome names
  };
  const Case kCases[] = {
      {"added in index order", true, Board(3, 3), RosterChange::kDone, 3},
      {"an index in use", true, Board(2, 9), RosterChange::kIndexTaken, 2},
      {"a key in use", true, Board(5, 1), RosterChange::kKeyTaken, 1},
      {"removed", false, Board(2, 0), RosterChange::kDone, 2},
      {"no such board", false, Board(7, 0), RosterChange::kNoBoard, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Coordinator t;
    const std::string before = t.Roster();
    const RosterChange r = c.add ? national::AddBoard(t.files, t.config, c.board)
                                 : national::RemoveBoard(t.files, t.config, c.board.index);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.board.index, c.told);
    const national::Roster after = *national::ParseRoster(t.Roster());
    if (c.kind != RosterChange::kDone) {
      EXPECT_EQ(t.Roster(), before);
    } else if (c.add) {
      // Asserted, not expected, because the next line indexes boards[2] and must not run past a
      // shorter list.
      ASSERT_EQ(after.boards.size(), 3u);
      EXPECT_EQ(after.boards[2], c.board);
    } else {
      ASSERT_EQ(after.boards.size(), 1u);
      // RemoveBoard was given an index alone, so this name can only have come from the roster
      // entry it took out.
      EXPECT_EQ(r.board.name, "BOARD 2");
      EXPECT_EQ(after.boards[0].index, 1);
    }
  }
}

TEST(Roster, NothingChangesWhereTheFilesSayNo) {
  {
    Coordinator member;
    member.config.board = 2;
    const std::string before = member.Roster();
    EXPECT_EQ(national::RemoveBoard(member.files, member.config, 2).kind,
              RosterChange::kNotCoordinator);
    EXPECT_EQ(member.Roster(), before);
  }
  {
    Coordinator t;
    // One line that does not parse has to stop the change. Writing back whatever could be read
    // would lose the sysop's text.
    t.dir.Write("NATROST.TXT", "1\tnot an address\n");
    const RosterChange r = national::AddBoard(t.files, t.config, Board(3, 3));
    EXPECT_EQ(r.kind, RosterChange::kUnreadable);
    EXPECT_EQ(r.why, "NATROST.TXT line 1 does not read");
    EXPECT_EQ(t.Roster(), "1\tnot an address\n");
  }
  {
    Coordinator t;
    const std::string before = t.Roster();
    t.files.failWrites = {"NATROST.TXT"};
    EXPECT_EQ(national::RemoveBoard(t.files, t.config, 1).kind, RosterChange::kNotWritten);
    EXPECT_EQ(t.Roster(), before);
  }
  {
    Coordinator t;
    // A directory under the lock's name cannot be opened as a lock file, so the lock fails without
    // a second process.
    std::filesystem::create_directory(t.dir.File("NATIONAL.LCK"));
    EXPECT_EQ(national::AddBoard(t.files, t.config, Board(3, 3)).kind, RosterChange::kNotLocked);
  }
}

// A run (or another change) that holds the national lock is waited for, and what it wrote is
// kept: the roster is read under the lock, never before it.
TEST(Roster, AChangeWaitsForTheLockAndKeepsWhatTheHolderWrote) {
  Coordinator t;
  platform::RealFiles other(t.dir.path());
  // Taken before the thread starts, so AddBoard is sure to find the lock held or to come after the
  // holder's write.
  platform::LockResult held = other.LockRange(national::kLockFile, 0, 1, true);
  ASSERT_TRUE(held.lock);
  std::thread holder([&] {
    // Gives AddBoard time to reach the lock. Had it read the roster before waiting, it would write
    // boards 1, 2 and 3 and lose board 4.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    national::Roster r = *national::LoadRoster(other);
    r.boards.push_back(Board(4, 4));
    EXPECT_TRUE(other.WriteAtomic(national::kRosterFile, national::FormatRoster(r)));
    // Released after the write. The other order would let AddBoard read the roster without board
    // 4.
    held.lock.reset();
  });
  const RosterChange r = national::AddBoard(t.files, t.config, Board(3, 3));
  // Joined before the assertions below, since a failed ASSERT returns from the test and destroying
  // a thread still joinable ends the program.
  holder.join();
  EXPECT_EQ(r.kind, RosterChange::kDone);
  const national::Roster after = *national::ParseRoster(t.Roster());
  ASSERT_EQ(after.boards.size(), 4u);
  // Board 4 was written first, yet 3 stands before it: a new board goes in by index, not at the
  // end.
  EXPECT_EQ(after.boards[2].index, 3);
  EXPECT_EQ(after.boards[3].index, 4);
}

}  // namespace
