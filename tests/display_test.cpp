// Display files and the file probe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux_basics.h"
#include "support/fakes.h"

namespace {

TEST(ShowAnsi, NamesAndResults) {
  struct Case {
    const char* name;
    // file is what is put on disk, empty for nothing; keptName is what ShowAnsi must leave in the
    // name it was given, which it takes by reference and may change.
    std::string asked, file, keptName;
    int result;
  };
  // A dot anywhere in the name, even in its folder part, keeps .ANS from being added. Letter case
  // is ignored for the file's own name but not for its folder: art.d does not find ART.D. The name
  // left behind follows the one asked for, not the one on disk.
  const Case kCases[] = {
      {"extension added", "TITLE", "TITLE.ANS", "TITLE.ANS", 0},
      {"extension kept", "TITLE.TXT", "TITLE.TXT", "TITLE.TXT", 0},
      {"dot in the folder only", "ART.D/TITLE", "ART.D/TITLE", "ART.D/TITLE", 0},
      {"missing", "NOPE", "", "NOPE.ANS", -1},
      {"lower case on disk", "TITLE", "title.ans", "TITLE.ANS", 0},
      {"mixed case on disk", "TITLE.ANS", "Title.Ans", "TITLE.ANS", 0},
      {"folder case is kept", "art.d/TITLE.ANS", "ART.D/TITLE.ANS", "art.d/TITLE.ANS", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    std::filesystem::create_directory(h.dir.File("ART.D"));
    if (!c.file.empty()) h.dir.Write(c.file, "\x1b[1;33mHI");
    h.StartSession();
    // Taken after the session has started, so a failed call can be shown to have drawn nothing.
    const platform::TextScreen before = h.door->Screen();
    std::string name = c.asked;
    EXPECT_EQ(h.door->ShowAnsi(name), c.result);
    EXPECT_EQ(name, c.keptName);
    EXPECT_EQ(h.line().sent, c.result == 0 ? "\x1b[1;33mHI" : "");
    if (c.result == 0)
      EXPECT_EQ(h.Row(1).substr(0, 2), "HI");
    else
      EXPECT_EQ(h.door->Screen(), before);
  }
}

// A display file the data folder lacks comes from the installed art; one neither has is named
// once, with the folders looked in, on the console and for the sysop's log.
TEST(ShowAnsi, InstalledArtStandsInAndMissingArtIsNamedOnce) {
  fakes::Harness h;
  fakes::TempDir installed;
  platform::RealFiles art(installed.path());
  h.platform.art = &art;
  // The door is built anew once art is set, so that it starts from a platform with the installed
  // folder in it.
  h.door = std::make_unique<door::Door>(h.platform);
  installed.Write("velm3.ans", "INSTALLED");
  installed.Write("OWN.ANS", "INSTALLED");
  h.dir.Write("OWN.ANS", "OWN");
  h.StartSession();
  // VELMPULL gets .ANS added and so is the same missing file as VELMPULL.ANS; both calls fail, but
  // the second must add no notice.
  for (const auto& [asked, sent] : std::vector<std::pair<std::string, std::string>>{
           {"VELM3", "INSTALLED"}, {"OWN", "OWN"}, {"VELMPULL", ""}, {"VELMPULL.ANS", ""}}) {
    SCOPED_TRACE(asked);
    h.line().sent.clear();
    std::string name = asked;
    EXPECT_EQ(h.door->ShowAnsi(name), sent.empty() ? -1 : 0);
    EXPECT_EQ(h.line().sent, sent);
  }
  const std::string told =
      "VELMPULL.ANS is not in " + std::filesystem::canonical(h.dir.path()).string() + " nor in " +
      std::filesystem::canonical(installed.path()).string() + ": shown without it";
  EXPECT_EQ(h.console().notices, std::vector<std::string>{told});
  EXPECT_EQ(h.system.errorLines, std::vector<std::string>{told});
}

TEST(PlayDisplayFile, SendsThirtyTwoThousandBytePieces) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<size_t> pieces;  // non-empty pieces, in order
  };
  const Case kCases[] = {
      {"70000 bytes", 70000, {32000, 32000, 6000}},
      {"exactly one piece", 32000, {32000}},
      {"short", 5, {5}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    std::string data(c.size, 'x');
    // The pattern repeats after 251 bytes, which does not divide 32000: byte 32000 is 123, not 0,
    // so a piece sent twice, lost or out of order would show in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    for (char& b : data)
      if (b == 26) b = 27;  // the end-of-file mark would end the display
    h.dir.Write("BIG.ANS", data);
    h.StartSession(door::kAnsi, /*remote=*/true);
    // What the start of the session sent must not count among the file's pieces.
    h.line().batches.clear();
    h.line().sent.clear();
    h.door->PlayDisplayFile("BIG.ANS");
    EXPECT_EQ(h.line().sent, data);  // every byte as stored, controls included
    std::vector<size_t> sizes;
    for (const auto& b : h.line().batches) sizes.push_back(b.size());
    EXPECT_EQ(sizes, c.pieces);
  }
}

TEST(PlayDisplayFile, EmptyFileStillCountsAsOutput) {
  fakes::Harness h;
  h.dir.Write("EMPTY.ANS", "");
  h.StartSession();
  h.clock.Advance(90'000);
  h.door->PlayDisplayFile("EMPTY.ANS");
  EXPECT_EQ(h.line().sent, "");
  // No byte was sent, yet the time of last activity has moved up to the clock, which was advanced
  // by 90'000 after the session started.
  EXPECT_EQ(h.door->Clock().LastActivity(), h.clock.mono);
}

TEST(PlayDisplayFile, CutSequenceCarriesIntoTheNextOutput) {
  fakes::Harness h;
  h.dir.Write("CUT.ANS", "ab\x1b[1;");
  h.StartSession();
  h.door->PlayDisplayFile("CUT.ANS");
  // The two halves join into ESC[1;31m, so the c is bright red: attribute 4 for red plus 8 for
  // bright is 12. Were the half sequence forgotten between the two outputs, 31m would be printed
  // as text.
  h.door->SendText("31mc");
  EXPECT_EQ(h.Row(1).substr(0, 4), "abc ");
  EXPECT_EQ(h.door->Screen().Get(1, 3).attr, 12);
}

using fakes::SauceRecord;

TEST(PlayDisplayFile, StopsAtTheEndOfFileMark) {
  struct Case {
    const char* name;
    std::string file, sent, row1;
  };
  const Case kCases[] = {
      {"mark and record", std::string("\x1b[1;33mART\x1a").append(SauceRecord(80)), "\x1b[1;33mART",
       "ART"},
      {"mark, no record", "ART\x1a\r\nafter", "ART", "ART"},
      {"mark first", std::string("\x1a").append(SauceRecord(80)), "", ""},
      {"no mark", "ART\r\nMORE", "ART\r\nMORE", "ART"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::Harness h;
    h.dir.Write("ART.ANS", c.file);
    h.StartSession(door::kAnsi, /*remote=*/true);
    h.line().sent.clear();
    h.door->PlayDisplayFile("ART.ANS");
    EXPECT_EQ(h.line().sent, c.sent);
    // row1 is filled with blanks to three characters, so an empty one demands a blank start of the
    // row.
    EXPECT_EQ(h.Row(1).substr(0, 3), std::string(c.row1).append(3 - c.row1.size(), ' '));
    // Row 2 has text, from its first column, in the one case with no mark; elsewhere
    // find_first_not_of finds nothing and gives npos.
    EXPECT_EQ(h.Row(2).find_first_not_of(' '),
              c.name == std::string("no mark") ? 0 : std::string::npos);
  }
}

TEST(PlayDisplayFile, WideArtIsShownAndToldOnce) {
  fakes::Harness h;
  const std::string wide(100, 'W');
  h.dir.Write("WIDE.ANS", wide + "\x1a" + SauceRecord(160));
  h.dir.Write("NARROW.ANS", std::string("N\x1a").append(SauceRecord(80)));
  h.StartSession(door::kAnsi, /*remote=*/true);
  h.line().sent.clear();
  for (int i = 0; i < 2; ++i) {
    h.door->PlayDisplayFile("WIDE.ANS");
    h.door->PlayDisplayFile("NARROW.ANS");
  }
  EXPECT_EQ(h.line().sent, wide + "N" + wide + "N");  // not re-flowed
  // Two rounds of both files give one notice: the 160-column file is told in the first round, the
  // 80-column one not at all.
  EXPECT_EQ(h.console().notices,
            std::vector<std::string>{"WIDE.ANS is 160 columns wide; the screen shows 80"});
}

// Files whose reads fail after the probe, as when a screen vanishes or locks mid-way.
class VanishingFiles : public fakes::FailingFiles {
 public:
  using FailingFiles::FailingFiles;
  // How many more ReadAt calls may succeed; set by the test before the door is built.
  int readsLeft = 0;
  std::optional<std::string> ReadAt(std::string_view n, int64_t o, int64_t l) override {
    // With 1 left the first call passes and brings the count to 0; the second call and those after
    // it fail.
    if (readsLeft-- <= 0) return std::nullopt;
    return FailingFiles::ReadAt(n, o, l);
  }
};

TEST(PlayDisplayFile, ReadFailureStopsQuietly) {
  for (int reads : {0, 1}) {
    SCOPED_TRACE(reads);
    fakes::Harness h;
    VanishingFiles files{h.dir.path()};
    files.readsLeft = reads;
    h.platform.files = &files;
    h.door = std::make_unique<door::Door>(h.platform);
    h.dir.Write("GONE.ANS", std::string(40000, 'z'));
    h.StartSession();
    h.line().sent.clear();
    // -1 is a normal return: the failed read ends the display, not the door.
    EXPECT_EQ(h.Ends([&] { h.door->PlayDisplayFile("GONE.ANS"); }), -1);
    // What was read before the failure has been sent: one good read is one piece of 32000 bytes,
    // and the remaining 8000 of the 40000 never come.
    EXPECT_EQ(h.line().sent, std::string(32000 * reads, 'z'));
  }
}

TEST(FileExists, Probes) {
  fakes::Harness h;
  const std::string long79(79, 'N');
  h.dir.Write("HERE.DAT", "1");
  h.dir.Write(long79, "1");
  std::filesystem::create_directory(h.dir.File("FOLDER"));
  struct Case {
    std::string name;
    int result;
  };
  // -1 stands for found and 0 for not found; a folder of the name asked for does not count as a
  // file.
  const Case kCases[] = {
      {"HERE.DAT", -1}, {"MISSING.DAT", 0},
      {"", 0},          {long79 + "X", -1},  // names are taken up to 79 characters
      {"FOLDER", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.door->FileExists(c.name), c.result);
  }
}

}  // namespace
