// What stands under a file's name, for every way the files interface opens it, and the claims
// the league's locks make in the lock file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
    EXPECT_EQ(files.RangeLocked("X", 0, 1), std::nullopt);
    EXPECT_EQ(fs::status(d.File("X")).type(), c.type);
  }
  // A dangling link is not followed to make the file it names.
  fakes::TempDir d;
  fs::create_symlink(d.File("elsewhere"), d.File("X"));
  RealFiles files(d.path());
  EXPECT_FALSE(files.Append("X", "data"));
  EXPECT_FALSE(files.LockRange("X", 0, 1, false).lock);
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

}  // namespace
