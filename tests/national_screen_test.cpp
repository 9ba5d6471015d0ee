// The national top ten in the closing sequence: only on a board in a league.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/game.h"
#include "league/admin.h"
#include "national/config.h"
#include "national/keys.h"
#include "national/node.h"
#include "national/packet.h"
#include "national/roster.h"
#include "national/sections.h"
#include "national/standings.h"
#include "support/caller_view.h"
#include "support/fakes.h"

namespace {

// A board with three stored players and a running session, which the tests below share. The
// harness is declared before the game because the game works on the harness's door: members are
// destroyed in reverse order, so the door outlives it.
struct Closing {
  fakes::Harness h;
  std::unique_ptr<game::Game> g;

  Closing() {
    h.StartSession();
    h.door->info.BbsName = "DIRT ROAD BBS";
    g = std::make_unique<game::Game>(*h.door);
    // The session's caller takes the name of the second stored record, so the screen can find a
    // place for him in the list.
    g->League().Change([&](league::PlayerRecord& r) { league::SetText(r.name, "JOHN DOE"); });
    std::string players;
    for (auto [name, cash] :
         {std::pair{"BIG AL", 90000.0}, {"JOHN DOE", 12345.0}, {"MAE", 500.0}}) {
      league::PlayerRecord p;
      league::SetText(p.name, name);
      p.cash = cash;
      p.motor_grade = 1;
      league::SetText(p.last_played, "12-21-2026");
      players += league::EncodePlayer(p);
    }
    h.dir.Write("PLAYERS.DAT", players);
    // The month marker agrees with the clock's December 2026, the month the standings are expected
    // to carry.
    h.dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
  }
  // This board as the coordinator of a league of two.
  void JoinAsCoordinator() {
    // Board 1 is listed below with the public half of the key pair made here; board 2 gets an
    // empty key, as nothing is ever received from it.
    national::PublicKey key;
    ASSERT_EQ(national::MakeKeyPair(h.files, &key), "");
    h.dir.Write("NATIONAL.CFG", "League=3\nBoard=1\nCoordinator=1\nInbound=" + h.dir.File("in") +
                                    "\nOutbound=" + h.dir.File("out") + "\nGraceDays=2\n");
    national::Roster roster;
    roster.boards.push_back({1, "DIRT ROAD BBS", {1, 2, 3, 0}, "Ames", key});
    roster.boards.push_back({2, "MUD FLATS", {1, 2, 4, 0}, "Boone", national::PublicKey{}});
    h.dir.Write("NATROST.TXT", national::FormatRoster(roster));
  }
  national::RunResult NationalRun() {
    auto config = national::LoadConfig(h.files).config;
    EXPECT_TRUE(config);
    national::Board b{h.files, *config, nullptr, h.clock.UtcSeconds()};
    // The standings are read afresh from PLAYERS.DAT on each run, so a test that changes the
    // records must run this again before the merged list shows it.
    std::optional<league::Standings> own = league::CurrentStandings(h.files);
    if (own) own->board = "DIRT ROAD BBS";
    return national::Run(b, own);
  }
  // Enter is queued before the screen is drawn, since nobody is there to answer its prompt. The
  // picture is built from everything sent so far, so a test that calls this twice clears the sent
  // bytes in between.
  std::unique_ptr<fakes::VtermScreen> Shown() {
    h.line().Type("\r");
    g->ShowNational();
    return fakes::ScreenOf(h.line().sent);
  }
};

TEST(NationalScreen, NothingAtAllOutsideALeague) {
  Closing t;
  t.h.line().Type("\r");
  t.g->ShowNational();
  EXPECT_EQ(t.h.line().sent, "");
  for (const char* name : {"NATIONAL.LOG", "NATSTATE.TXT", "NATHELD", "NATIONAL.TXT"})
    EXPECT_FALSE(t.h.dir.Has(name)) << name;
}

TEST(NationalScreen, TopTenWithTheCallersPlaceAndWhenLastHeard) {
  Closing t;
  t.JoinAsCoordinator();
  // Never merged yet: the screen says so.
  {
    auto s = t.Shown();
    EXPECT_GT(s->FindRow("NATIONAL TOP 10 TRACTOR PULLERS"), 0);
    EXPECT_GT(s->FindRow("No national standings have come yet."), 0);
    EXPECT_GT(s->FindRow("The national standings have never been heard here yet."), 0);
  }
  t.h.line().sent.clear();
  national::RunResult r = t.NationalRun();
  // Board 2 has mailed nothing, so the list comes from this board's own standings alone.
  EXPECT_EQ(r.taken, 0);
  ASSERT_TRUE(t.h.dir.Has("NATIONAL.TXT"));
  // Another node's caller took the lead meanwhile.
  {
    std::string players = t.h.dir.Read("PLAYERS.DAT");
    // Records are 94 bytes each, so the third one, MAE's, starts at 2 * 94 = 188.
    league::PlayerRecord mae = league::DecodePlayer(std::string_view(players).substr(188, 94));
    mae.cash = 95000;
    players.replace(188, 94, league::EncodePlayer(mae));
    t.h.dir.Write("PLAYERS.DAT", players);
  }
  {
    auto s = t.Shown();
    // The list is still the one merged before MAE's 95000 was written: BIG AL leads on row 5, JOHN
    // DOE is second and MAE third on row 7.
    EXPECT_EQ(s->Text(5, 8, 4), " 1).");
    EXPECT_EQ(s->Text(5, 13, 23), "BIG AL                 ");
    EXPECT_EQ(s->Text(5, 37, 13), "DIRT ROAD BBS");
    EXPECT_EQ(s->Text(5, 58, 16), "       $90000.00");
    EXPECT_EQ(s->Text(7, 13, 3), "MAE");
    EXPECT_EQ(s->Text(18, 8, 26), "Your national place: 2 of ");
    EXPECT_GT(s->FindRow("December 2026: as of 12-22-2026 12:00 UTC."), 0);
  }
  // The session's end left its board's fresh standings for the next merge.
  const std::string held = t.h.dir.Read("NATHELD/20261201.HLD");
  // The held file is opened in layers: the header gives the version and length needed to open the
  // body, and the body holds the encoded standings. Each step is asserted because the next one
  // reads its result.
  auto header = national::ReadHeader(held);
  ASSERT_TRUE(header);
  auto body = national::OpenBody(national::Kind::kBoard, header->version,
                                 std::string_view(held).substr(national::kHeaderBytes,
                                                               header->bodyBytes));
  ASSERT_TRUE(body);
  auto own = national::DecodeBoardStandings(body->standings);
  ASSERT_TRUE(own);
  // MAE first can only come from the records as changed after the merge, so showing the screen
  // rewrote the held standings while the list on display stayed as merged.
  EXPECT_EQ(own->players[0].name, "MAE");
  // Mail down for three days: the screen says when the standings were last heard.
  t.h.line().sent.clear();
  t.h.clock.date.day += 3;
  {
    auto s = t.Shown();
    EXPECT_EQ(s->RowTrimmed(19),
              "       National standings last heard 12-22-2026 12:00 UTC (3 days ago).");
  }
  // Silent for a century and more: the line still ends within the 80 columns.
  t.h.line().sent.clear();
  // From 12-22-2026 to 12-25-2146 is 120 * 365 days, 29 leap days (2100 has none) and the 3 days
  // from before: 43832. The line is then 75 columns long.
  t.h.clock.date.year += 120;
  auto s = t.Shown();
  const std::string line = s->RowTrimmed(19);
  EXPECT_TRUE(line.starts_with("       National standings last heard 12-22-2026 12:00 UTC (43832"))
      << line;
  EXPECT_TRUE(line.ends_with(" days ago).")) << line;
  // An empty next row shows that the line did not wrap.
  EXPECT_EQ(s->RowTrimmed(20), "");
}

// Standings that came with nobody in them yet: no "as of" under "No national standings have
// come yet."
TEST(NationalScreen, NoAsOfUnderStandingsThatHaveNotCome) {
  Closing t;
  t.JoinAsCoordinator();
  t.h.dir.Write("PLAYERS.DAT", "");
  t.NationalRun();
  auto s = t.Shown();
  EXPECT_GT(s->FindRow("No national standings have come yet."), 0);
  EXPECT_FALSE(s->Contains("as of"));
  // A merge has run here, unlike at the start of the test above, so the list is empty but the
  // standings count as heard.
  EXPECT_FALSE(s->Contains("never been heard"));
}

TEST(NationalScreen, ComesAfterTheBoardsResultsAndBeforeLastMonthsChampion) {
  for (bool league : {false, true}) {
    SCOPED_TRACE(league ? "in a league" : "in none");
    // Each pass has its own fixture, so no league files carry over from one to the other.
    Closing t;
    if (league) t.JoinAsCoordinator();
    t.g->League().Take(t.g->League().Player(), 1);
    t.h.files.WriteAll("PULLPOT.DAT", league::EncodePot(league::PotRecord{}));
    t.h.line().Type("x\r\r");  // the results' key, the national screen's and the champion's Enter
    EXPECT_EQ(t.h.Ends([&] { t.g->EndSession(); }), door::kExitOk);
    const std::string& sent = t.h.line().sent;
    const std::size_t results = sent.find("the RESULTS are in!");
    const std::size_t national = sent.find("NATIONAL TOP");
    const std::size_t champion = sent.find("LAST MONTHS");
    ASSERT_NE(results, std::string::npos);
    ASSERT_NE(champion, std::string::npos);
    if (league) {
      EXPECT_LT(results, national);
      // If the national screen were missing, its position would be npos, the largest value: the
      // comparison above would still pass, and this one would fail.
      EXPECT_LT(national, champion);
    } else {
      EXPECT_EQ(national, std::string::npos);
    }
  }
}

TEST(NationalScreen, StandingsFromTheRecordsRankedAsTheBulletin) {
  Closing t;
  auto s = league::CurrentStandings(t.h.files);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->month, 12);
  EXPECT_EQ(s->year, 2026);
  ASSERT_EQ(s->players.size(), 3u);
  EXPECT_EQ(s->players[0].name, "BIG AL");
  EXPECT_EQ(s->players[2].name, "MAE");
  EXPECT_EQ(s->players[1].last_played, "12-21-2026");
}

}  // namespace
