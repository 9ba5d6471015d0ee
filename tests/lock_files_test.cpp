// What stands under a file's name, for every way the files interface opens it, and the claims
// the league's locks make in the lock file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "league/locks.h"
#include "league/log.h"
#include "platform/linux_basics.h"
#include "support/fakes.h"

namespace {

namespace fs = std::filesystem;
using platform::RealFiles;

// A FIFO, a device or a folder under a file's name fails every operation at once (a FIFO
// would otherwise hold the open until a writer or reader came), and is left as it was.
TEST(RegularFilesOnly, WhatIsNoFileFailsAtOnceAndIsLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    fs::file_type type;
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
       fs::file_type::fifo},
      {"link to a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       fs::file_type::character},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, fs::file_type::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir d;
    c.make(d.File("X"));
    RealFiles files(d.path());
    // A call that opened a FIFO for reading would wait for a writer that never comes, and one
    // that read the device would read on without end: either holds the test to its time-out.
    EXPECT_FALSE(files.Exists("X"));
    EXPECT_EQ(files.Probe("X"), platform::Presence::kUnreadable);
    EXPECT_FALSE(files.Size("X"));
    EXPECT_FALSE(files.ReadAll("X"));
    EXPECT_FALSE(files.ReadAt("X", 0, 10));
    EXPECT_FALSE(files.WriteAll("X", "data"));
    EXPECT_FALSE(files.WriteAt("X", 0, "data"));
    EXPECT_FALSE(files.Append("X", "data"));
    EXPECT_FALSE(files.WriteAtomic("X", "data"));
    platform::LockResult lock = files.LockRange("X", 0, 1, true);
    EXPECT_FALSE(lock.lock);
    EXPECT_FALSE(lock.busy);
    EXPECT_FALSE(lock.interrupted);
    EXPECT_FALSE(files.ReadLockRange("X", 0, 1, true).lock);
    EXPECT_EQ(files.RangeLocked("X", 0, 1), std::nullopt);
    EXPECT_EQ(fs::status(d.File("X")).type(), c.type);
  }
  // A dangling link is not followed to make the file it names.
  fakes::TempDir d;
  fs::create_symlink(d.File("elsewhere"), d.File("X"));
  RealFiles files(d.path());
  EXPECT_FALSE(files.Append("X", "data"));
  EXPECT_FALSE(files.LockRange("X", 0, 1, false).lock);
  EXPECT_FALSE(files.ReadLockRange("X", 0, 1, false).lock);
  EXPECT_FALSE(fs::exists(d.File("elsewhere")));
}

league::Name23 Stored(std::string_view name) {
  league::Name23 n;
  league::SetText(n, name);
  return n;
}

// A claim keeps off the same stored name only; a slot let go serves the next caller; the
// names are told apart whole, however alike.
TEST(Claims, TheSameNameOnlyAndSlotsServeAgain) {
  fakes::TempDir d;
  RealFiles files(d.path());
  league::LeagueLocks node1(files), node2(files), tool(files);
  EXPECT_EQ(tool.Claimed(Stored("JOHN DOE")), false);  // no lock file yet

  platform::LockResult john = node1.Claim(Stored("JOHN DOE"));
  ASSERT_TRUE(john.lock);
  // Names that agree in all but their last stored byte, or differ only past it.
  platform::LockResult johnny = node2.Claim(Stored("JOHN DOEX"));
  ASSERT_TRUE(johnny.lock);
  platform::LockResult again = node2.Claim(Stored("JOHN DOE"));
  EXPECT_FALSE(again.lock);
  EXPECT_TRUE(again.busy);
  const std::string long1(23, 'A');
  platform::LockResult a = node1.Claim(Stored(long1 + "1"));
  ASSERT_TRUE(a.lock);
  EXPECT_TRUE(node2.Claim(Stored(long1 + "2")).busy);  // the same 23 stored bytes

  EXPECT_EQ(tool.Claimed(Stored("JOHN DOE")), true);
  EXPECT_EQ(tool.Claimed(Stored("JANE ROE")), false);
  const auto size = files.Size(league::kLockFile);
  john.lock.reset();
  EXPECT_EQ(tool.Claimed(Stored("JOHN DOE")), false);
  // JANE takes the slot JOHN let go, whatever it still reads; the table does not grow.
  platform::LockResult jane = node2.Claim(Stored("JANE ROE"));
  ASSERT_TRUE(jane.lock);
  EXPECT_EQ(files.Size(league::kLockFile), size);
  EXPECT_EQ(tool.Claimed(Stored("JANE ROE")), true);
  EXPECT_EQ(tool.Claimed(Stored("JOHN DOE")), false);
  EXPECT_TRUE(node1.Claim(Stored("JOHN DOE")).lock);
}

// A lock file the claims cannot be written into is no claim at all: neither had nor busy.
TEST(Claims, AClaimThatCannotBeWrittenIsNotHad) {
  fakes::TempDir d;
  fakes::FailingFiles files(d.path());
  files.failWrites = {std::string(league::kLockFile)};
  league::LeagueLocks locks(files);
  platform::LockResult claim = locks.Claim(Stored("JOHN DOE"));
  EXPECT_FALSE(claim.lock);
  EXPECT_FALSE(claim.busy);
  EXPECT_EQ(locks.Claimed(Stored("JOHN DOE")), false);
}

// TALVO.LCK removed while a node waits on the file it opened: the lock it then gets is on a
// file nobody else opens any more, so it is taken again on the new one and waits for the node
// that holds that, as git's lockfile checks the file it locked.
TEST(LockFile, ALockOnAFileNoLongerAtItsNameIsTakenAgain) {
  fakes::TempDir d;
  RealFiles files(d.path());
  league::LeagueLocks holder(files), waiter(files), newcomer(files);
  platform::LockResult first = holder.Data();
  ASSERT_TRUE(first.lock);
  std::atomic<bool> had{false};
  platform::LockResult waited;
  std::thread t([&] {
    waited = waiter.Data();
    had = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // waiting on the old file
  ASSERT_TRUE(fs::remove(d.File(league::kLockFile)));
  platform::LockResult fresh = newcomer.Data();  // on the new file at once
  ASSERT_TRUE(fresh.lock);
  first.lock.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(had) << "two holders of the data lock";
  fresh.lock.reset();
  t.join();
  ASSERT_TRUE(had);
  ASSERT_TRUE(waited.lock);
  EXPECT_TRUE(waited.lock->StillAtName());
  EXPECT_TRUE(newcomer.TryData().busy);
}

// A caller's claim on a lock file someone removed moves to the new one at his node's next hold
// of the data lock, with his TALVO.WHO line; where another node has let the same caller in on
// the new file meanwhile, the hold is refused (busy) and the claim given up.
TEST(LockFile, AClaimMovesToTheNewFileOrIsGivenUp) {
  fakes::TempDir d;
  RealFiles files(d.path());
  league::LeagueLocks oldNode(files), newNode(files), tool(files);
  std::unique_ptr<platform::FileLock> john = oldNode.Claim(Stored("JOHN DOE")).lock;
  ASSERT_TRUE(john);
  ASSERT_TRUE(fs::remove(d.File(league::kLockFile)));
  platform::LockResult al = newNode.Claim(Stored("AL"));
  ASSERT_TRUE(al.lock);
  EXPECT_EQ(tool.Claimed(Stored("JOHN DOE")), false);  // out of sight on the old file
  const league::TrackEntry line{1, "2026-12-22T10:00:00", "JOHN DOE"};
  platform::LockResult held = oldNode.Data(&john, &line);
  ASSERT_TRUE(held.lock);
  ASSERT_TRUE(john);
  EXPECT_TRUE(john->StillAtName());
  EXPECT_EQ(tool.Claimed(Stored("JOHN DOE")), true);
  EXPECT_TRUE(newNode.Claim(Stored("JOHN DOE")).busy);
  EXPECT_EQ(league::ReadTrack(files).size(), 1u);
  held.lock.reset();
  EXPECT_TRUE(oldNode.Data(&john, &line).lock);  // nothing to move now

  ASSERT_TRUE(fs::remove(d.File(league::kLockFile)));
  platform::LockResult twice = newNode.Claim(Stored("JOHN DOE"));
  ASSERT_TRUE(twice.lock);
  platform::LockResult refused = oldNode.Data(&john, &line);
  EXPECT_FALSE(refused.lock);
  EXPECT_TRUE(refused.busy);
  EXPECT_FALSE(john);
  EXPECT_NE(league::LockFailure(refused, true).find("TALVO.LCK was removed while this caller"),
            std::string::npos);
  EXPECT_TRUE(newNode.TryData().lock);  // the refused hold holds nothing
}

// Readers share the data lock, which keeps a change out; a change keeps readers out.
TEST(LockFile, ReadersShareTheDataLock) {
  fakes::TempDir d;
  RealFiles files(d.path());
  league::LeagueLocks a(files), b(files), node(files);
  platform::LockResult reading = a.TryRead();
  ASSERT_TRUE(reading.lock);
  EXPECT_TRUE(b.TryRead().lock);
  EXPECT_TRUE(node.TryData().busy);
  reading.lock.reset();
  platform::LockResult changing = node.TryData();
  ASSERT_TRUE(changing.lock);
  EXPECT_TRUE(a.TryRead().busy);
}

}  // namespace
