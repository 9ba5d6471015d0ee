// The score board, SCORES.TXT, HIGHPLYR.TXT, the money texts and the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "base/cp437.h"
#include "game/format.h"
#include "game/game.h"
#include "support/fakes.h"

namespace {

using game::Game;
using league::PlayerRecord;

TEST(MoneyText, BulletinFieldAndScreenForms) {
  struct Case {
    double cash;
    const char *bulletin, *plain, *trim;
  };
  // Cents are cut, not rounded, and toward zero: 0.99 gives $0 and -1500.7 gives -$1,500. The
  // bulletin form is right-aligned in 19 columns, which $12,345,678,901,234 just fills. One digit
  // more does not fit, and the text then comes out whole behind a % sign, 21 characters long. The
  // plain form keeps a column for the sign, blank when the amount is not negative, and the trimmed
  // form drops that blank.
  const Case kCases[] = {
      {0, "                 $0", " 0", "0"},
      {0.99, "                 $0", " 0", "0"},
      {999, "               $999", " 999", "999"},
      {1000, "             $1,000", " 1000", "1000"},
      {1234567.89, "         $1,234,567", " 1234567", "1234567"},
      {100000, "           $100,000", " 100000", "100000"},
      {12345678901234, "$12,345,678,901,234", " 12345678901234", "12345678901234"},
      {123456789012345, "%$123,456,789,012,345", " 123456789012345", "123456789012345"},
      {-1500.7, "            -$1,500", "-1500", "-1500"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cash);
    EXPECT_EQ(game::BulletinMoney(c.cash), c.bulletin);
    EXPECT_EQ(game::PlainMoney(c.cash), c.plain);
    EXPECT_EQ(game::TrimMoney(c.cash), c.trim);
  }
}

PlayerRecord P(std::string_view name, double cash, std::string_view played = "12-01-2026") {
  PlayerRecord r;
  league::SetText(r.name, name);
  r.cash = cash;
  league::SetText(r.last_played, played);
  return r;
}

TEST(SortPlayers, OrdersByCashLowestFirst) {
  // A fixed seed, so a failure comes back with the same players on the next run.
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 10, 257, 5000}) {
    SCOPED_TRACE(n);
    std::vector<PlayerRecord> v;
    // For n = 10 the cash runs from 0 to 4, so ten players share five values. The + 1 keeps the
    // range valid for n = 0 as well.
    std::uniform_int_distribution<int> cash(0, n / 3 + 1);  // plenty of equal cash
    for (int i = 0; i < n; ++i)
      v.push_back(P(std::string(1, 'P').append(std::to_string(i)), cash(rng)));
    // Takes a copy and sorts the names, so the comparison below is about which players are present
    // and not about their order.
    auto names = [](std::vector<PlayerRecord> a) {
      std::vector<std::string> s;
      for (auto& r : a) s.emplace_back(league::Text(r.name));
      std::sort(s.begin(), s.end());
      return s;
    };
    auto before = names(v);
    league::SortPlayers(v, 0, n);
    EXPECT_TRUE(
        std::is_sorted(v.begin(), v.end(), [](auto& a, auto& b) { return a.cash < b.cash; }));
    EXPECT_EQ(names(v), before);  // every record kept whole, none doubled
  }
}

// The quicksort as it was before its depth limit: the order the bulletins have always shown
// for players of equal cash.
void PlainQuicksort(std::vector<PlayerRecord>& a, int left, int right) {
  // Right-hand parts still to be sorted, as inclusive index pairs. The list grows as needed, so
  // the reference itself has no depth at which it gives up. left and right are inclusive too, and
  // the range needs at least one record because the pivot is read at once.
  std::vector<std::pair<int, int>> pending;
  for (;;) {
    // Copied as a value: the swaps below may move the pivot's record, and the scans must go on
    // comparing with the same cash.
    double pivot = a[(left + right) / 2].cash;
    int i = left, j = right;
    do {
      while (i < right && a[i].cash < pivot) ++i;
      while (j > left && a[j].cash > pivot) --j;
      if (j < i) break;
      // Both scans stop at cash equal to the pivot, so equal records are swapped as well, and that
      // fixes the order of ties. Three players of equal cash P0 P1 P2 have their ends swapped,
      // then i and j meet on P1, and the result is P2 P1 P0. Changing a comparison to pass over
      // equals would change the order this reference stands for.
      if (i < j) std::swap(a[i], a[j]);
      ++i;
      --j;
    } while (j >= i);
    // The right part is put aside and the loop goes on with the left one. When the left part has
    // fewer than two records, the part put aside last is taken up next.
    if (i < right) pending.emplace_back(i, right);
    right = j;
    if (left < j) continue;
    if (pending.empty()) return;
    std::tie(left, right) = pending.back();
    pending.pop_back();
  }
}

// Player i has cash[i]; its number is kept in next_motor_price too, for a cheap count.
std::vector<PlayerRecord> Players(const std::vector<double>& cash, bool named = true) {
  std::vector<PlayerRecord> v(cash.size());
  for (std::size_t i = 0; i < cash.size(); ++i) {
    if (named) league::SetText(v[i].name, std::string("P").append(std::to_string(i)));
    v[i].cash = cash[i];
    v[i].next_motor_price = static_cast<double>(i);
  }
  return v;
}

std::vector<double> OrganPipe(int n) {  // 0 1 2 .. top .. 2 1 0: the middle pivot's worst case
  std::vector<double> c;
  // n = 5 gives 0 1 2 1 0, while an even n has its top twice: n = 4 gives 0 1 1 0.
  for (int i = 0; i < n; ++i) c.push_back(i < n / 2 ? i : n - 1 - i);
  return c;
}

std::string Order(const std::vector<PlayerRecord>& v) {
  std::string s;
  for (const auto& r : v) s.append(league::Text(r.name)).append(",");
  return s;
}

TEST(SortPlayers, TiesComeOutAsTheyAlwaysHave) {
  std::mt19937 rng(11);
  // Shares rng by reference, so the random cases draw from one sequence in the order they are
  // listed. Moving or adding a case changes the data of those after it.
  auto random = [&](int n, int distinct) {
    std::uniform_int_distribution<int> d(0, distinct - 1);
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(d(rng));
    return c;
  };
  auto ramp = [](int n, int step) {
    std::vector<double> c;
    // i / 3 is a whole-number division: step 1 gives 0 0 0 1 1 1 and step -1 gives 0 0 0 -1 -1 -1.
    for (int i = 0; i < n; ++i) c.push_back(step * (i / 3));  // runs of three equal
    return c;
  };
  struct Case {
    const char* name;
    std::vector<double> cash;
  };
  const Case kCases[] = {
      {"random, many equal", random(3000, 40)},
      {"random, few equal", random(5000, 100000)},
      {"random, small board", random(25, 6)},
      {"two values", random(2000, 2)},
      {"sorted", ramp(4000, 1)},
      {"reversed", ramp(4000, -1)},
      {"all equal", std::vector<double>(4000, 7.0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both lists start in the same order. That matters because the result for ties depends on
    // where the equal records stood at first.
    auto want = Players(c.cash), got = want;
    // The reference takes the last index, SortPlayers the number of records, hence the - 1 in this
    // call and not in the next.
    PlainQuicksort(want, 0, static_cast<int>(want.size()) - 1);
    league::SortPlayers(got, 0, static_cast<int>(got.size()));
    EXPECT_EQ(Order(got), Order(want));
  }
}

TEST(SortPlayers, WorstCasesAndSubRanges) {
  // Orders that defeat the middle pivot, and those where a fixed pending stack runs out.
  std::vector<double> sorted, reversed;
  // One loop fills both: sorted runs from 0 to 19999, reversed from 20000 down to 1.
  for (int i = 0; i < 20000; ++i) sorted.push_back(i), reversed.push_back(20000 - i);
  std::vector<double> pipeTail = OrganPipe(20000);  // a pipe behind a sorted run
  pipeTail.insert(pipeTail.begin(), sorted.begin(), sorted.begin() + 5000);
  struct Case {
    const char* name;
    std::vector<double> cash;
  };
  const Case kCases[] = {
      {"organ pipe", OrganPipe(50000)}, {"organ pipe, odd", OrganPipe(20001)},
      {"pipe after a run", pipeTail},   {"sorted", sorted},
      {"reversed", reversed},           {"all equal", std::vector<double>(20000, 7.0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto v = Players(c.cash, false);
    league::SortPlayers(v, 0, static_cast<int>(v.size()));
    EXPECT_TRUE(
        std::is_sorted(v.begin(), v.end(), [](auto& a, auto& b) { return a.cash < b.cash; }));
    std::vector<char> seen(v.size());  // every record kept whole, none doubled
    for (auto& r : v) {
      // next_motor_price carries the player's first position through the sort. A number seen twice
      // means a doubled record, and cash that differs from c.cash at that number means a record
      // put together from two.
      auto n = static_cast<std::size_t>(r.next_motor_price);
      ASSERT_LT(n, v.size());
      ASSERT_FALSE(seen[n]);
      ASSERT_EQ(r.cash, c.cash[n]);
      seen[n] = 1;
    }
  }
  std::vector<PlayerRecord> v{P("A", 9), P("B", 5), P("C", 3), P("D", 1), P("E", 0)};
  // The arguments are a first index and a count: 1 and 3 cover B, C and D, which turn into D, C,
  // B. A and E stay where they are although they are out of order, so nothing outside the range
  // may be touched.
  league::SortPlayers(v, 1, 3);
  std::string order;
  for (auto& r : v) order += r.name[0];
  EXPECT_EQ(order, "ADCBE");
}

// Gives a name as the record's field holds it, at the field's full width. The screen checks below
// count on 23 characters: 5 for " 1). ", 23 for the name and 1 blank make the 29 columns compared.
std::string Name(std::string_view name) {
  league::Name23 f;
  league::SetText(f, name);
  return std::string(league::Text(f));
}

// Reads the bytes as stored, line ends included. A fixture that cannot be opened gives an empty
// string, so the failure shows up in the comparison that uses it.
std::string Fixture(const char* name) {
  std::ifstream f(std::string(TALVO_FIXTURES) + "/records/" + name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A running session with the given league on disk, and JOHN DOE as the caller's own record. The
// harness is declared before the game, which is built on its door. The caller is set apart from
// the list, so a league without players still has someone to greet.
struct Board {
  fakes::Harness h;
  Game g{*h.door};

  explicit Board(const std::vector<PlayerRecord>& players) {
    h.StartSession();
    std::string all;
    for (const auto& r : players) all += league::EncodePlayer(r);
    h.dir.Write("PLAYERS.DAT", all);
    g.League().Change([&](league::PlayerRecord& r) { league::SetText(r.name, "JOHN DOE"); });
  }
};

// Deliberately out of cash order. By cash CLARA comes first, IVY tenth and EVE with 75 twentieth,
// so ROSA, KIM, XENA, UMA and NED fall off the list. BIG JIM's 999.99 has to rank below DON's
// 1000, and one name fills all 23 characters of its field.
const std::vector<PlayerRecord> kLeague = {
    P("ZED", 1500.5, "12-01-2026"),
    P("AMY POND", 250000, "12-02-2026"),
    P("BIG JIM", 999.99, "12-03-2026"),
    P("CLARA", 12345678901234, "12-04-2026"),
    P("DON", 1000, "12-05-2026"),
    P("EVE", 75, "12-06-2026"),
    P("FRANK THE TANK", 1234567.89, "12-07-2026"),
    P("GUS", 42000, "12-08-2026"),
    P("HAL 9000", 9000, "12-09-2026"),
    P("IVY", 31000.01, "12-10-2026"),
    P("JOHN DOE", 10000, "12-11-2026"),
    P("KIM", 5, "12-12-2026"),
    P("LEO", 100000000000, "12-13-2026"),
    P("MAX", 64000, "12-14-2026"),
    P("NED", 1, "12-15-2026"),
    P("OLGA", 88888, "12-16-2026"),
    P("PAT", 12000, "12-17-2026"),
    P("QUINN", 3333, "12-18-2026"),
    P("ROSA", 20, "12-19-2026"),
    P("SAM", 777777, "12-20-2026"),
    P("TWENTY THREE CHARS LONG", 54321, "12-21-2026"),
    P("UMA", 2, "12-22-2026"),
    P("VIC", 11000, "12-22-2026"),
    P("WES", 500, "12-22-2026"),
    P("XENA", 3, "12-22-2026"),
};

TEST(WriteScores, TwentyFivePlayersListTheRichestTwenty) {
  Board b(kLeague);
  b.g.WriteScores();
  EXPECT_EQ(b.h.dir.Read("SCORES.TXT"), Fixture("scores25.txt"));
  // The name loses its padding here but the amount keeps its 19 columns. CLARA's fills them, while
  // a player with nothing gets 17 blanks before $0, as in the small leagues below.
  EXPECT_EQ(b.h.dir.Read("HIGHPLYR.TXT"), " 1.) CLARA $12,345,678,901,234\r\n");
  EXPECT_EQ(b.h.dir.Read("PLAYERS.DAT").size(), 25u * 94);  // only read

  // The screen: box rows 2 to 23, positions from 10 on one column further left.
  EXPECT_EQ(b.h.Row(1).substr(10, 35), "Yo... JOHN DOE  the RESULTS are in!");
  EXPECT_EQ(b.h.Row(2).substr(24, 30), " * TOP 20 TRACTOR PULLER(S) * ");
  EXPECT_EQ(static_cast<uint8_t>(b.h.Row(2)[8]), 218);    // top-left corner at column 9
  EXPECT_EQ(static_cast<uint8_t>(b.h.Row(23)[70]), 217);  // bottom-right at column 71
  EXPECT_EQ(b.h.Row(3).substr(11, 29), " 1). " + Name("CLARA") + " ");
  EXPECT_EQ(b.h.Row(12).substr(10, 29), " 10). " + Name("IVY"));
  EXPECT_EQ(b.h.Row(22).substr(10, 29), " 20). " + Name("EVE"));
  // On the screen the amount has two decimals and no commas, right-aligned: " $ 12345678901234.00"
  // takes exactly the 20 columns compared.
  EXPECT_EQ(b.h.Row(3).substr(47, 20), " $ 12345678901234.00");
  EXPECT_EQ(b.h.Row(22).substr(47, 20), std::string(13, ' ') + "$ 75.00");
  // The prompt is 13 characters long in a border of 61, which leaves 24 on either side: it stands
  // centred.
  EXPECT_EQ(b.h.Row(23).substr(9, 61).find(" Hit [ENTER] "), 24u);
}

TEST(WriteScores, SmallLeagues) {
  struct Case {
    const char* name;
    std::vector<PlayerRecord> players;
    std::vector<std::string> lines;  // the data lines of SCORES.TXT
    // nullptr leaves the file unchecked, because of two players with equal cash either may lead.
    // Without players the old text has to stay.
    const char* high;                // HIGHPLYR.TXT afterwards
    // One row further down for each player: 4, 5 and 6.
    int boxBottom;
  };
  const std::string kDate = std::string(5, ' ') + "12-01-2026" + std::string(4, ' ');
  const Case kCases[] = {
      {"no players", {}, {}, "old leader\r\n", 4},
      {"one broke player",
       {P("BROKE", 0)},
       {"  1.) " + Name("BROKE") + kDate + std::string(17, ' ') + "$0\r\n"},
       " 1.) BROKE                  $0\r\n",
       5},
      {"equal cash keeps both",
       {P("ONE", 500), P("TWO", 500)},
       {"  1.) " + Name("ONE") + kDate + "               $500\r\n",
        "  2.) " + Name("TWO") + kDate + "               $500\r\n"},
       nullptr,
       6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Board b(c.players);
    b.h.dir.Write("HIGHPLYR.TXT", "old leader\r\n");
    b.g.WriteScores();
    std::string scores = b.h.dir.Read("SCORES.TXT");
    std::string golden = Fixture("scores25.txt");
    std::size_t headEnd = 0;
    // Walks over five line ends, stepping past the two characters of each, so headEnd is where the
    // first player's line begins.
    for (int i = 0; i < 5; ++i) headEnd = golden.find("\r\n", headEnd) + 2;
    std::string head = golden.substr(0, headEnd);
    ASSERT_EQ(scores.substr(0, head.size()), head);
    std::string body = scores.substr(head.size());
    std::string credit = golden.substr(golden.size() - 78);  // the empty line and the credit
    // Checked first because the subtraction below is unsigned and would wrap for a shorter body.
    ASSERT_GE(body.size(), credit.size());
    EXPECT_EQ(body.substr(body.size() - credit.size()), credit);
    std::string data = body.substr(0, body.size() - credit.size());
    if (c.name == std::string("equal cash keeps both")) {
      // Either order; both players listed once.
      EXPECT_EQ(data.size(), c.lines[0].size() + c.lines[1].size());
      EXPECT_NE(data.find("ONE"), std::string::npos);
      EXPECT_NE(data.find("TWO"), std::string::npos);
    } else {
      std::string want;
      for (const auto& l : c.lines) want += l;
      EXPECT_EQ(data, want);
    }
    if (c.high) {
      EXPECT_EQ(b.h.dir.Read("HIGHPLYR.TXT"), c.high);
    }
    EXPECT_EQ(static_cast<uint8_t>(b.h.Row(c.boxBottom)[8]), 192);  // └ closes the box
  }
}

TEST(WriteScores, FailedWritesKeepTheOldBulletins) {
  Board b(kLeague);
  b.h.dir.Write("SCORES.TXT", "yesterday\r\n");
  b.h.dir.Write("HIGHPLYR.TXT", "old leader\r\n");
  // Both writes fail at once, so the test also shows that a failure of one file does not keep the
  // other from being tried and told.
  b.h.files.failWrites = {"SCORES.TXT", "HIGHPLYR.TXT"};
  b.g.WriteScores();
  EXPECT_EQ(b.h.dir.Read("SCORES.TXT"), "yesterday\r\n");
  EXPECT_EQ(b.h.dir.Read("HIGHPLYR.TXT"), "old leader\r\n");
  int told = 0;
  // A notice counts once even if it names both files, so two means that there were two separate
  // notices.
  for (const auto& n : b.h.console().notices)
    told +=
        n.find("SCORES.TXT") != std::string::npos || n.find("HIGHPLYR.TXT") != std::string::npos;
  EXPECT_EQ(told, 2);
}

}  // namespace
