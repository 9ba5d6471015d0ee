// The coordinator's merge on its own: the boards' standings offered in many orders, with
// duplicates, late older copies, another month and a board off the roster, always give the
// one list written out below by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "national/packet.h"
#include "national/standings.h"

namespace {

using national::Held;
using national::Registers;

const int kSeason = national::SeasonOf(2027, 1);

national::Roster FourBoards() {
  national::Roster r;
  r.boards = {{1, "HEAD OFFICE BBS", {}, "Ames, Iowa", {}},
              {2, "DIRT ROAD BBS", {}, "Boone, Iowa", {}},
              {3, "MUD FLATS", {}, "Story City", {}},
              {4, "QUIET ACRES", {}, "Nevada, Iowa", {}}};  // never sends
  return r;
}

struct Player {
  const char* name;
  double cash;
  int pulls;
};

Held Offer(int board, int season, uint64_t sequence, int64_t made, std::vector<Player> players) {
  Held h;
  h.board = board;
  h.season = season;
  h.sequence = sequence;
  h.made = made;
  h.standings.board = "board " + std::to_string(board);
  for (const Player& p : players) {
    league::StandingsRow row;
    row.name = p.name;
    row.cash = p.cash;
    row.pulls = p.pulls;
    row.full_pulls = p.pulls / 2;
    row.tons = 5 + p.pulls;
    row.motor_grade = 1 + p.pulls % 5;
    row.last_played = "01-" + std::to_string(10 + p.pulls % 20) + "-2027";
    h.standings.players.push_back(row);
  }
  return h;
}

// Every offer the coordinator might hold for January, and a few it must not count.
std::vector<Held> Offers() {
  return {
      Offer(1, kSeason, 1, 1000, {{"OLD TIMER", 20000, 3}, {"PULLER 1", 5000, 1}}),
      Offer(1, kSeason, 3, 3000, {{"OLD TIMER", 20000, 4}, {"PULLER 1", 13838, 6}}),
      Offer(1, kSeason, 2, 3500,  // late, stamped by a clock that ran ahead
            {{"OLD TIMER", 20000, 3}, {"PULLER 1", 9000, 2}}),
      Offer(2, kSeason, 7, 2500,
            {{"RUSTY NAIL", 35000, 9}, {"PULLER 2", 13838, 7}, {"LATE COMER", 20000, 5}}),
      Offer(2, kSeason, 7, 2500,  // the same packet twice
            {{"RUSTY NAIL", 35000, 9}, {"PULLER 2", 13838, 7}, {"LATE COMER", 20000, 5}}),
      Offer(2, kSeason, 5, 2400, {{"RUSTY NAIL", 1, 1}}),
      Offer(3, kSeason, 2, 2800, {{"ZED", 5000, 2}, {"ABLE", 5000, 8}, {"JOHN DOE", -250.5, 1}}),
      Offer(3, kSeason, 1, 100, {{"BIG AL", 999999, 1}}),
      Offer(9, kSeason, 1, 2900, {{"INTRUDER", 1e6, 1}}),  // off the roster
      Offer(1, kSeason - 1, 9, 900, {{"LAST MONTH", 77777, 1}}),
  };
}

// The January list by the rules: each board's newest standings only, boards on the roster only;
// most cash first, equal cash by board index, then by name.
constexpr const char* kJanuary =
    "RUSTY NAIL 2 DIRT ROAD BBS 35000 9\n"
    "OLD TIMER 1 HEAD OFFICE BBS 20000 4\n"
    "LATE COMER 2 DIRT ROAD BBS 20000 5\n"
    "PULLER 1 1 HEAD OFFICE BBS 13838 6\n"
    "PULLER 2 2 DIRT ROAD BBS 13838 7\n"
    "ABLE 3 MUD FLATS 5000 8\n"
    "ZED 3 MUD FLATS 5000 2\n"
    "JOHN DOE 3 MUD FLATS -250.5 1\n";
// Each board: when last heard (its newest standings' moment) and how many players.
constexpr const char* kBoards =
    "1 HEAD OFFICE BBS Ames, Iowa 3000 2\n"
    "2 DIRT ROAD BBS Boone, Iowa 2500 3\n"
    "3 MUD FLATS Story City 2800 3\n"
    "4 QUIET ACRES Nevada, Iowa 0 0\n";

std::string Rows(const league::NationalStandings& s) {
  std::ostringstream out;
  for (const league::NationalRow& p : s.players) {
    out << p.name << ' ' << p.board << ' ' << p.board_name << ' ' << p.cash << ' ' << p.pulls
        << '\n';
    // The rest of the row comes from the same register as its cash.
    EXPECT_EQ(p.full_pulls, p.pulls / 2) << p.name;
    EXPECT_EQ(p.tons, 5 + p.pulls) << p.name;
    EXPECT_EQ(p.motor_grade, 1 + p.pulls % 5) << p.name;
    EXPECT_EQ(p.last_played, "01-" + std::to_string(10 + p.pulls % 20) + "-2027") << p.name;
  }
  return out.str();
}

std::string Boards(const league::NationalStandings& s) {
  std::ostringstream out;
  for (const league::NationalBoard& b : s.boards)
    out << b.index << ' ' << b.name << ' ' << b.location << ' ' << b.last_heard << ' ' << b.players
        << '\n';
  return out.str();
}

TEST(NationalMerge, AnyOrderOfOffersGivesTheSameList) {
  const national::Roster roster = FourBoards();
  std::vector<Held> offers = Offers();
  std::mt19937 rng(34);
  for (int order = 0; order < 500; ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    if (order == 1) {
      std::reverse(offers.begin(), offers.end());
    } else if (order > 1) {
      std::shuffle(offers.begin(), offers.end(), rng);
    }
    Registers r;
    for (const Held& h : offers) r.Offer(h);
    // One register for each board and month offered, holding its newest.
    ASSERT_EQ(r.all().size(), 5u);
    for (auto [board, season, newest] : {std::tuple{1, kSeason, 3},
                                         {2, kSeason, 7},
                                         {3, kSeason, 2},
                                         {9, kSeason, 1},
                                         {1, kSeason - 1, 9}}) {
      const Held* h = r.Find(season, board);
      ASSERT_NE(h, nullptr) << board;
      EXPECT_EQ(h->sequence, static_cast<uint64_t>(newest)) << board;
    }
    EXPECT_EQ(r.Seasons(), (std::vector<int>{kSeason - 1, kSeason}));

    const league::NationalStandings s = national::MergeSeason(r, roster, 7, kSeason, false, 5000);
    ASSERT_EQ(Rows(s), kJanuary);
    ASSERT_EQ(Boards(s), kBoards);
    EXPECT_EQ(s.total_players, 8);
    EXPECT_EQ(s.league, 7);
    EXPECT_EQ(s.year, 2027);
    EXPECT_EQ(s.month, 1);
    EXPECT_FALSE(s.settled);
    EXPECT_EQ(s.made, 5000);

    // What a board is sent: the top of the list and its own players' places in the whole.
    const league::NationalStandings mud = national::ForBoard(s, 3, 3);
    ASSERT_EQ(mud.players.size(), 3u);
    EXPECT_EQ(mud.players[2].name, "LATE COMER");
    EXPECT_EQ(mud.total_players, 8);
    ASSERT_EQ(mud.places.size(), 3u);
    for (auto [i, name, place] : {std::tuple{0, "ABLE", 6}, {1, "ZED", 7}, {2, "JOHN DOE", 8}}) {
      EXPECT_EQ(mud.places[i].name, name);
      EXPECT_EQ(mud.places[i].place, place);
    }
  }
}

// A second copy of the newest, or an older one, is never taken; a season dropped is gone whole.
TEST(NationalMerge, RegistersKeepTheNewestAndDropWholeSeasons) {
  Registers r;
  EXPECT_TRUE(r.Offer(Offer(1, kSeason, 2, 20, {{"A", 2, 1}})));
  EXPECT_FALSE(r.Offer(Offer(1, kSeason, 2, 99, {{"B", 3, 1}})));
  EXPECT_FALSE(r.Offer(Offer(1, kSeason, 1, 10, {{"C", 1, 1}})));
  EXPECT_TRUE(r.Offer(Offer(1, kSeason, 3, 30, {{"D", 4, 1}})));
  EXPECT_TRUE(r.Offer(Offer(1, kSeason + 1, 1, 40, {{"E", 5, 1}})));
  ASSERT_NE(r.Find(kSeason, 1), nullptr);
  EXPECT_EQ(r.Find(kSeason, 1)->standings.players.at(0).name, "D");
  EXPECT_EQ(r.Find(kSeason, 1)->made, 30);
  r.DropSeason(kSeason);
  EXPECT_EQ(r.Find(kSeason, 1), nullptr);
  EXPECT_EQ(r.Seasons(), std::vector<int>{kSeason + 1});
  // Nothing held for a month: every board listed, unheard, and nobody on the list.
  const league::NationalStandings none =
      national::MergeSeason(r, FourBoards(), 7, kSeason, true, 1);
  EXPECT_EQ(Rows(none), "");
  EXPECT_EQ(none.boards.size(), 4u);
  for (const league::NationalBoard& b : none.boards) EXPECT_EQ(b.last_heard, 0) << b.index;
  EXPECT_FALSE(national::ChampionOf(none));
}

}  // namespace
