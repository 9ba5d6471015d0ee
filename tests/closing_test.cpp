// The closing sequence: last month's champion and the way back to the BBS.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/cp437.h"
#include "game/game.h"
#include "support/caller_view.h"
#include "support/fakes.h"

namespace {

struct Closing {
  fakes::Harness h;
  std::unique_ptr<game::Game> g;

  Closing() {
    h.StartSession();
    g = std::make_unique<game::Game>(*h.door);
    league::PlayerRecord john;
    league::SetText(john.name, "JOHN DOE");
    john.cash = 12345;
    g->League().Take(john, 1);
  }
  const std::string& Sent() { return h.line().sent; }
  std::unique_ptr<fakes::VtermScreen> Caller(size_t upTo = std::string::npos) {
    return fakes::ScreenOf(std::string_view(Sent()).substr(0, upTo));
  }
  std::unique_ptr<fakes::VtermScreen> CallerAt(std::string_view text) {
    return fakes::ScreenAt(Sent(), text);
  }
};

TEST(Champion, EveryLineCentredOnRow13) {
  struct Case {
    const char* name;
    std::string_view file;
    int col;
    std::string_view shown;  // row 13 from col on, blank on either side
  };
  const Case kCases[] = {
      {"a 20-character line with blanks around", "   12345678901234567890  \r\n", 30,
       "12345678901234567890"},
      {"the placeholder line", "The Sysop - $ 1.00 <Grin!>\r\n", 27, "The Sysop - $ 1.00 <Grin!>"},
      {"the second over a longer first", "AAAAAAAAAAAAAAAAAAAA\r\nBBBB\r\n", 30,
       "AAAAAAAABBBBAAAAAAAA"},
      {"a last line without an end", "X\r\nLAST", 38, "LAST"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Closing t;
    t.h.dir.Write("MONTHIGH.TXT", c.file);
    t.h.line().Type("\r");
    t.g->ShowLastChampion();
    auto s = t.Caller();
    const int len = static_cast<int>(c.shown.size());
    EXPECT_EQ(s->Text(13, c.col - 1, len + 2), " " + std::string(c.shown) + " ");
    EXPECT_EQ(s->Cell(13, c.col).fg, 15);
    EXPECT_EQ(s->Cell(13, c.col).bg, 1);
    EXPECT_EQ(t.h.dir.Read("MONTHIGH.TXT"), c.file);  // only read
  }
}

TEST(Champion, MissingFileIsCreatedEmptyAndTheBoxStaysEmpty) {
  Closing t;
  t.h.line().Type("\r");
  t.g->ShowLastChampion();
  ASSERT_TRUE(t.h.dir.Has("MONTHIGH.TXT"));
  EXPECT_EQ(t.h.dir.Read("MONTHIGH.TXT"), "");
  auto s = t.Caller();
  EXPECT_EQ(s->Text(13, 11, 59), std::string(59, ' '));
  EXPECT_NE(s->Row(11).find("■ LAST MONTHS ASS KICKIN' DIRT MERCHANT! ■"), std::string::npos);
  EXPECT_NE(s->Row(15).find(" Hit [ENTER] One Mo' Time! "), std::string::npos);
}

TEST(EndSession, SavesShowsTheWayBackAndEnds) {
  Closing t;
  t.h.door->info.BbsName = "Seventeen Chars!!";  // L = 40: the line starts at column 20
  t.h.files.WriteAll("PLAYERS.DAT", league::EncodePlayer(league::PlayerRecord{}));
  league::PotRecord stored;
  stored.purse = 777;  // another node's purse since this session read its copy
  t.h.files.WriteAll("PULLPOT.DAT", league::EncodePot(stored));
  t.h.line().Type(
      "x"
      "\r");  // the results screen's key, the champion's Enter
  const int64_t before = t.h.clock.ms;
  EXPECT_EQ(t.h.Ends([&] { t.g->EndSession(); }), door::kExitOk);

  auto player = league::DecodePlayer(t.h.dir.Read("PLAYERS.DAT"));
  EXPECT_EQ(player.cash, 12345);
  auto pot = league::DecodePot(t.h.dir.Read("PULLPOT.DAT"));
  EXPECT_EQ(pot.purse, 777);  // the session's stale copy never overwrites it
  EXPECT_TRUE(t.h.dir.Has("SCORES.TXT"));

  auto s = t.CallerAt("Now returning you to");
  EXPECT_EQ(s->Text(9, 23, 35), "Thanks for playing HZB NATIONALS!!!");
  EXPECT_EQ(s->Cell(9, 23).fg, 0);
  EXPECT_EQ(s->Cell(9, 23).bg, 7);
  EXPECT_EQ(s->Text(11, 20, 40), "Now returning you to : Seventeen Chars!!");
  EXPECT_EQ(s->Cell(11, 44).fg, 4);  // "|r" on the BBS name
  EXPECT_EQ(s->Text(11, 19, 1), " ");
  for (int row : {16, 17, 18}) {
    SCOPED_TRACE(row);
    const std::string inside = s->Text(row, 19, 44);
    EXPECT_NE(inside, std::string(44, ' '));  // a credits line inside the second box
  }
  EXPECT_GE(t.h.clock.ms - before, 4000);  // held for four seconds

  // The last thing the caller gets is a cleared screen in grey on black.
  const std::string& sent = t.Sent();
  EXPECT_NE(sent.rfind("\x1b[2J"), std::string::npos);
  EXPECT_GT(sent.rfind("\x1b[2J"), sent.find("Now returning"));
}

}  // namespace
