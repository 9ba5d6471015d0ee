// TALVO.CFG's one reader: the fixed lines and the settings as the door and the sysop's tool
// both take them.
#include "base/board_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/options.h"

namespace {

using Names = std::vector<std::string>;
// Expected wherever a case has no AuthorNames= line.
const Names kBuiltIn{"SILVER MARMOT", "GORDON HABERL"};

TEST(BoardConfig, FixedLinesSettingsAndTheSharedOnes) {
  struct Case {
    const char* name;
    std::string text;
    // Blank lines and comments count too: the nine-line case has four fixed lines, two comments, a
    // blank and two settings. A final line without an ending also counts.
    size_t lines;
    std::string bbs, type;
    Names settingNames;  // in file order; "" for a line that is no setting
    Names authors;
    std::string webFolder;
  };
  const Case kCases[] = {
      {"CR LF, no settings",
       "Dirt Road\r\nHank\r\n\r\n2\r\n",
       4,
       "Dirt Road",
       "2",
       {},
       kBuiltIn,
       ""},
      {"LF, last line unended, a lone CR kept inside",
       "A\rB\nS\n\n0\nWebFolder=web",
       5,
       "A\rB",
       "0",
       {"WEBFOLDER"},
       kBuiltIn,
       "web"},
      {"short file", "Only\r\n", 1, "Only", "", {}, kBuiltIn, ""},
      {"empty file", "", 0, "", "", {}, kBuiltIn, ""},
      {"comments skipped, names any case, later lines win",
       "B\r\nS\r\n\r\n0\r\n; note\r\n  # WebFolder=no\r\n\r\nwebfolder = /srv/a \r\n"
       "\tWEBFOLDER=\t/srv/Talvo Pull\r\n",
       9,
       "B",
       "0",
       {"WEBFOLDER", "WEBFOLDER"},
       kBuiltIn,
       "/srv/Talvo Pull"},
      {"an empty AuthorNames= turns the key off",
       "B\nS\n\n0\nAuthorNames=\n",
       5,
       "B",
       "0",
       {"AUTHORNAMES"},
       {},
       ""},
      {"author names, and lines that are no setting",
       "B\nS\n\n0\nnonsense\n=x\nAuthorNames= Jane Roe ,,big al\n",
       7,
       "B",
       "0",
       {"", "", "AUTHORNAMES"},
       {"JANE ROE", "BIG AL"},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::BoardConfig cfg = base::ParseBoardConfig(c.text);
    EXPECT_EQ(cfg.lineCount, c.lines);
    EXPECT_EQ(cfg.bbsName, c.bbs);
    EXPECT_EQ(cfg.dropFileType, c.type);
    Names names;
    for (const auto& s : cfg.settings) names.push_back(s.name);
    // Comments and blank lines leave no entry, but "nonsense" and "=x" stay in the list with an
    // empty name.
    EXPECT_EQ(names, c.settingNames);
    // The list is split at commas, trimmed and upper-cased, and empty pieces are dropped: ",,big
    // al" adds just "BIG AL".
    EXPECT_EQ(cfg.AuthorNames(), c.authors);
    // This shortcut holds because no case spells out the built-in names; one that did would need
    // its own expected flag. An empty AuthorNames= counts as set.
    EXPECT_EQ(cfg.SetsAuthorNames(), c.authors != kBuiltIn);
    // Of the two WebFolder lines the second wins; the tab after "=" goes, while the space inside
    // "Talvo Pull" stays.
    EXPECT_EQ(cfg.WebFolder(), c.webFolder);

    // The door takes the same names and folder from the same file.
    if (c.lines < 4) continue;
    // The one-line and empty files stop here, as they lack the four fixed lines.
    door::StartOptions o;
    o.ConfigName = "T.CFG";
    // ParseConfig must give a false value here, even with lines that are no setting; otherwise the
    // whole test ends, later cases included.
    ASSERT_FALSE(door::ParseConfig(c.text, o));
    EXPECT_EQ(o.BbsName, c.bbs);
    EXPECT_EQ(o.Settings.AuthorNames, c.authors);
    EXPECT_EQ(o.Settings.WebFolder, c.webFolder);
  }
}

TEST(BoardConfig, ALineNotUnderstoodIsNamedAsWritten) {
  const base::BoardConfig cfg = base::ParseBoardConfig("B\nS\n\n0\n  Colour = blue \t\nbare\n");
  // Asserted, not expected, since the indexing below needs both entries.
  ASSERT_EQ(cfg.settings.size(), 2u);
  EXPECT_EQ(cfg.settings[0].name, "COLOUR");
  EXPECT_EQ(cfg.settings[0].value, "blue");
  EXPECT_EQ(cfg.settings[0].line, "Colour = blue");
  EXPECT_EQ(cfg.settings[1].line, "bare");
  EXPECT_EQ(cfg.Last("COLOUR"), "blue");
  // A line without "=" keeps its text but can't be looked up by it.
  EXPECT_EQ(cfg.Last("BARE"), std::nullopt);
}

}  // namespace
