// Display files alone: where a file is found, what is said of a missing or wide one and that
// it is said once, and the pieces a file is sent in.
#include "door/display_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux_basics.h"
#include "support/fakes.h"

namespace {

using door::DisplayFiles;

// Two temporary folders with a DisplayFiles over them. The order of the members matters: data and
// art take the paths of dataDir and artDir, and display takes the addresses of data and art, so
// each must stand after what it uses.
struct Folders {
  fakes::TempDir dataDir, artDir;
  platform::RealFiles data{dataDir.path()}, art{artDir.path()};
  DisplayFiles display{&data, &art};
  std::vector<std::string> pieces;
  // Gives back the text display.Play wants told, empty when there is none. pieces is cleared
  // first, so after a call it holds that call's pieces alone, an empty piece included.
  std::string Play(std::string_view name) {
    pieces.clear();
    return display.Play(name, [this](std::string_view p) { pieces.emplace_back(p); });
  }
};

TEST(DisplayFiles, TheDataFoldersOwnFirstThenTheInstalledArt) {
  struct Case {
    const char* name;
    std::string asked;
    std::vector<std::string> inData, inArt;
    const char* from;  // "data", "art" or "" for nowhere
    std::string found;
  };
  const std::string long79(79, 'L');
  const Case kCases[] = {
      {"both have it", "VELM3.ANS", {"VELM3.ANS"}, {"VELM3.ANS"}, "data", "VELM3.ANS"},
      {"only the art", "VELM3.ANS", {}, {"velm3.ans"}, "art", "velm3.ans"},
      {"any letter case", "Velm3.Ans", {"VELM3.ANS"}, {}, "data", "VELM3.ANS"},
      {"nowhere", "VELM3.ANS", {"OTHER.ANS"}, {"OTHER.ANS"}, "", ""},
      {"an empty name", "", {"X.ANS"}, {}, "", ""},
      {"cut at 79 characters", long79 + "X", {long79}, {}, "data", long79},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Folders f;
    for (const auto& n : c.inData) f.dataDir.Write(n, "D");
    for (const auto& n : c.inArt) f.artDir.Write(n, "A");
    const auto source = f.display.Find(c.asked);
    // An ASSERT, since source is dereferenced below; an empty from stands for a name that must not
    // be found.
    ASSERT_EQ(source.has_value(), *c.from != '\0');
    if (!source) continue;
    // Compares addresses: the source must point at the very folder object that had the file, as
    // the name alone would not tell the two apart when both have it.
    EXPECT_EQ(source->files, std::string(c.from) == "data" ? &f.data : &f.art);
    EXPECT_EQ(source->name, c.found);
  }
}

TEST(DisplayFiles, AMissingFileIsNamedOnceWithTheFoldersLookedIn) {
  Folders f;
  // The message gives resolved paths, so the expected text is built from canonical ones.
  const std::string data = std::filesystem::canonical(f.dataDir.path()).string();
  const std::string art = std::filesystem::canonical(f.artDir.path()).string();
  EXPECT_EQ(f.display.NoteMissing("VELMPULL.ANS"),
            "VELMPULL.ANS is not in " + data + " nor in " + art + ": shown without it");
  // What was told is remembered by name: the same name again gives nothing, while a second name is
  // still told.
  EXPECT_EQ(f.display.NoteMissing("VELMPULL.ANS"), "");
  EXPECT_NE(f.display.NoteMissing("VELM3.ANS"), "");

  // Without installed art, and on the game's own folder once --data moves it.
  fakes::TempDir other;
  platform::RealFiles otherFiles(other.path());
  DisplayFiles alone(&f.data, nullptr);
  // Replaces the data folder, not adds to it: DATA.ANS still lies in the first one and must no
  // longer be found.
  alone.SetDataFolder(&otherFiles);
  other.Write("OWN.ANS", "O");
  f.dataDir.Write("DATA.ANS", "D");
  EXPECT_TRUE(alone.Find("own.ans"));
  EXPECT_FALSE(alone.Find("DATA.ANS"));
  EXPECT_EQ(alone.NoteMissing("X.ANS"), "X.ANS is not in " +
                                            std::filesystem::canonical(other.path()).string() +
                                            ": shown without it");
}

using fakes::SauceRecord;

TEST(DisplayFiles, SentInPiecesUpToTheEndOfFileMark) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<size_t> pieces;
    size_t markAt;  // npos: no mark
  };
  // A piece shorter than 32000 bytes ends the file, so 32000 bytes give a full piece and then an
  // empty one. With the mark at 33000 the second piece is cut to 33000 - 32000 = 1000 bytes and
  // nothing follows.
  const Case kCases[] = {
      {"70000 bytes", std::string(70000, 'x'), {32000, 32000, 6000}, std::string::npos},
      {"a whole piece, then an empty one", std::string(32000, 'x'), {32000, 0}, std::string::npos},
      {"empty: one empty piece", "", {0}, std::string::npos},
      {"the mark in the second piece", std::string(40000, 'x'), {32000, 1000}, 33000},
      {"the mark first", std::string(10, 'x'), {0}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Folders f;
    std::string file = c.file;
    if (c.markAt != std::string::npos) file[c.markAt] = '\x1a';
    f.dataDir.Write("ART.ANS", file);
    EXPECT_EQ(f.Play("art.ans"), "");
    std::vector<size_t> sizes;
    std::string sent;
    for (const auto& p : f.pieces) {
      sizes.push_back(p.size());
      sent += p;
    }
    EXPECT_EQ(sizes, c.pieces);
    // Without a mark markAt is npos, and substr then gives the whole file.
    EXPECT_EQ(sent, file.substr(0, c.markAt));
  }
  Folders f;
  // A missing file gives no piece at all, unlike an empty one, which gives one empty piece.
  EXPECT_EQ(f.Play("NONE.ANS"), "");
  EXPECT_TRUE(f.pieces.empty());
}

TEST(DisplayFiles, WideArtIsToldOnceAFile) {
  Folders f;
  f.dataDir.Write("WIDE.ANS", "W\x1a" + SauceRecord(160));
  f.artDir.Write("NARROW.ANS", "N\x1a" + SauceRecord(80));
  f.dataDir.Write("NOMARK.ANS", "M" + SauceRecord(160));  // a record not after the mark is art
  EXPECT_EQ(f.Play("WIDE.ANS"), "WIDE.ANS is 160 columns wide; the screen shows 80");
  EXPECT_EQ(f.pieces, std::vector<std::string>{"W"});
  // The notice is held back the second time, but the art is sent again.
  EXPECT_EQ(f.Play("WIDE.ANS"), "");
  EXPECT_EQ(f.pieces, std::vector<std::string>{"W"});
  EXPECT_EQ(f.Play("NARROW.ANS"), "");
  EXPECT_EQ(f.Play("NOMARK.ANS"), "");
  EXPECT_EQ(f.pieces, std::vector<std::string>{"M" + SauceRecord(160)});
}

}  // namespace
