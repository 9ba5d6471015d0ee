// The league's web pages: JSON checked against its published schema by an independent
// validator, the page loaded in a real browser (headless Chromium) and read back from its DOM.
#include "league/web.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cp437.h"
#include "base/numbers.h"
#include "base/text.h"
#include "game/game.h"
#include "league/standings.h"
#include "platform/linux_basics.h"
#include "support/fakes.h"
#include "support/programs.h"
#include "support/session_runner.h"

namespace {

using base::operator""_cp;
using fakes::Ran;
using fakes::RunProgram;

// Tries the two usual install paths in turn. Callers hand the result to REQUIRE_TOOL before they
// build a command line from it.
std::string Chromium() { return fakes::Found({"/usr/bin/chromium", "/usr/bin/chromium-browser"}); }

// Where a test's files for people to look at go: beside the test binary, in the build tree.
std::string OutputDir() {
  // On Linux this link names the running binary, so the folder is found whatever the working
  // directory is.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path dir = exe.parent_path() / "web-output";
  // Succeeds as well when the folder is already there, so the page tests can run in either order
  // or alone.
  std::filesystem::create_directories(dir);
  return dir.string();
}

// A name as every reader of the pages must get it: CP437 glyphs, control bytes as '?'.
std::string Expected(std::string_view cp437) { return base::Cp437ToUtf8(base::Printable(cp437)); }

// Names a caller or another board could send, and money a damaged file could hold, with the
// whole dollars a page shows for it: cut toward zero, no number (NaN, infinities) as 0, and
// beyond a 64-bit count held at 9.2e18 either way.
struct Hostile {
  // The raw CP437 bytes as a record would hold them. Tests pass this through Expected() to get the
  // UTF-8 a reader must see.
  std::string name;
  double cash;
  // Written out by hand rather than computed from cash, so the rounding and limits of the pages
  // are checked against fixed numbers: -12.99 must give -12, not -13.
  int64_t shown;
};
const std::vector<Hostile>& HostileNames() {
  // The literal with the bell character is split in two because a hex escape takes every hex digit
  // that follows: joined, the B and E of BELL would become part of \x07. The list holds nine
  // entries, and its cash is deliberately unsorted, so a test that expects this order also proves
  // that the writer does not reorder players.
  static const std::vector<Hostile> k = {
      {"<script>alert(1)</script>", 1234567.89, 1234567},
      {"\"}],\"x\":{\"", 99999.99, 99999},
      {"back\\slash \\u0041 \\", -12.99, -12},
      {"TAB\tAND\x1b[2J\x07"
       "BELL",
       std::numeric_limits<double>::quiet_NaN(), 0},
      {std::string("ÇüÉ ░▒▓█ ■ Σ"_cp) + "\xFF\x7F", std::numeric_limits<double>::infinity(), 0},
      {"a & b <i>it</i> &amp; 'q'", -std::numeric_limits<double>::infinity(), 0},
      {"</td></tr></table><h1>X", 1e300, 9'200'000'000'000'000'000},
      {"-->  <!-- double  blanks", -1e300, -9'200'000'000'000'000'000},
      {"", 0, 0},
  };
  return k;
}

// Builds the text the checker must print while it fills the standings: first a line with board,
// king and purse, then a line per player. Names go in as hex, so blanks, quotes and line breaks
// inside them cannot be mistaken for the separators of that text. One comparison at the end then
// covers both the names and the numbers.
TEST(Web, StandingsJsonValidatesAndKeepsEveryNameAsText) {
  const std::string python = fakes::Python();
  REQUIRE_TOOL(python, "python3 with python3-jsonschema");
  league::Standings s;
  s.board = "The <b>Barn</b> \"BBS\" ░▒"_cp;
  s.month = 12;
  s.year = 2026;
  s.king = "\"}],\"x\":{\"";
  // Not a number, so the expected first line ends in 0, by the same rule as a player's cash.
  s.purse = std::numeric_limits<double>::quiet_NaN();
  std::string expect = fakes::Hex(Expected(s.board)) + " " + fakes::Hex(Expected(s.king)) + " 0\n";
  int n = 0;
  for (const Hostile& h : HostileNames()) {
    // The counter feeds several columns with different values, so two swapped fields show up. The
    // date is put together from "12-2" and one digit: entries 0 to 8 give 12-20 to 12-28. An
    // eleventh entry would make "12-210", which is no date.
    s.players.push_back(
        {h.name, h.cash, n, n % 3, 5 + n, 1 + n % 5, "12-2" + std::to_string(n) + "-2026"});
    // Lines are added in list order, with no sorting by cash: the JSON has to keep the order of
    // s.players. Ranking happens earlier, in ComputeStandings.
    expect += fakes::Hex(Expected(h.name)) + " " + std::to_string(h.shown) + " " +
              std::to_string(n) + " " + std::to_string(n % 3) + " " + std::to_string(5 + n) + " " +
              std::to_string(1 + n % 5) + " " + fakes::Hex("12-2" + std::to_string(n) + "-2026") +
              "\n";
    ++n;
  }
  fakes::TempDir t;
  t.Write("standings.json", league::StandingsJson(s, 1798146163));
  // The schema is taken from the source tree, so a change to the JSON's shape has to be made in
  // the published schema too, or this comparison fails.
  EXPECT_EQ(fakes::CheckJson(python, std::string(TALVO_SOURCE_DIR) + "/docs/standings.schema.json",
                             t.File("standings.json"), t),
            expect);
  EXPECT_NE(t.Read("standings.json").find("\"written\": \"2026-12-24T21:02:43Z\""),
            std::string::npos);

  // Nobody king, nobody playing: still valid, the king as null.
  league::Standings empty;
  t.Write("empty.json", league::StandingsJson(empty, 0));
  EXPECT_EQ(fakes::CheckJson(python, std::string(TALVO_SOURCE_DIR) + "/docs/standings.schema.json",
                             t.File("empty.json"), t),
            "- null 0\n");
}

// Same method as for the board's own standings. The first expected line differs: it holds the
// number of boards, then a name and a time for each, joined by a slash.
TEST(Web, NationalJsonValidatesAndKeepsEveryNameAsText) {
  const std::string python = fakes::Python();
  REQUIRE_TOOL(python, "python3 with python3-jsonschema");
  league::NationalStandings ns;
  ns.league = 7;
  ns.month = 1;
  ns.year = 2027;
  ns.settled = true;
  ns.made = 1798146163;
  // The three times are the cases of interest: an ordinary one, 0 for a board with no time, and
  // the largest 64-bit value. In the expected text they become 2026-12-24T19:20:00Z, null, and the
  // last second of the year 9999. The null is the JSON's own rule, since IsoUtc turns 0 into the
  // first second of 1970.
  ns.boards = {{1, "<script>alert(1)</script>", "Fargo, ND", 1798140000, 3},
               {2, "\"}],\"x\":{\"", "", 0, 0},
               {3, "Late", "", std::numeric_limits<int64_t>::max(), 1}};
  std::string expect = "3 " + fakes::Hex(Expected(ns.boards[0].name)) + "/" +
                       fakes::Hex("2026-12-24T19:20:00Z") + " " +
                       fakes::Hex(Expected(ns.boards[1].name)) + "/null " + fakes::Hex("Late") +
                       "/" + fakes::Hex("9999-12-31T23:59:59Z") + "\n";
  int n = 0;
  for (const Hostile& h : HostileNames()) {
    // The hostile text goes in twice, as the player's name and as the board's name, while the
    // expected line holds it once, as the player's. The board number alternates between 1 and 2.
    ns.players.push_back({h.name, 1 + n % 2, h.name, h.cash, n, 0, 5, 1, "01-01-2027"});
    expect += fakes::Hex(Expected(h.name)) + " " + std::to_string(h.shown) + " " +
              std::to_string(n) + " 0 5 1 " + fakes::Hex("01-01-2027") + "\n";
    ++n;
  }
  fakes::TempDir t;
  t.Write("national.json", league::NationalJson(ns, 1798146163));
  EXPECT_EQ(fakes::CheckJson(python, std::string(TALVO_SOURCE_DIR) + "/docs/national.schema.json",
                             t.File("national.json"), t),
            expect);
}

// The standings of a board in file order, the king and purse as the game stores them.
struct Board {
  std::vector<league::PlayerRecord> records;
  league::PotRecord pot;
};

// Gives 28 players, more than the twenty a bulletin lists, in an order that is not the ranking. A
// page that stopped at twenty or kept file order would therefore fail.
Board ABoard() {
  Board b;
  // Distinct cash, so the ranking is one order whatever the sort does with ties.
  const std::vector<std::pair<std::string, double>> players = {
      {"JOHN DOE", 15000.5},      {"<script>alert(1)</scrip", 250000},
      {"\"}],\"x\":{\"", 9000},   {std::string("ÄÖÜ ░▒▓ ■"_cp), 123456.99},
      {"TAB\tCALLER", 12},        {"</td><b>BOLD</b>", -500},
      {"a & b  &amp;  c", 31337}, {"MARY  ANNE", 1e15},
  };
  int n = 0;
  for (const auto& [name, cash] : players) {
    // Names are cut to 23 characters, the length of the name field. This is why one of them is
    // already written without the end of its closing tag.
    league::PlayerRecord r =
        fakes::NewPlayer(std::string_view(name).substr(0, 23), cash, 12, 1 + n, 2026);
    // The four numbers differ from each other for nearly every player, so a swapped column is
    // noticed: the fourth player gets 9, 1, 8 and 4.
    r.pulls = static_cast<int16_t>(3 * n);
    r.full_pulls = static_cast<int16_t>(n % 2);
    r.weight_tons = static_cast<int16_t>(5 + n);
    r.motor_grade = static_cast<int16_t>(1 + n);
    b.records.push_back(r);
    ++n;
  }
  // Cash runs from 100 to 233 in steps of 7, which meets none of the amounts above, so there are
  // still no ties.
  for (int i = 0; i < 20; ++i)
    b.records.push_back(fakes::NewPlayer("FILLER " + std::to_string(i), 100 + i * 7, 12, 3, 2026));
  // The king bears the same cut name as one of the players, so the page has to escape it in two
  // places.
  league::SetText(b.pot.king_name, "<script>alert(1)</scrip");
  b.pot.purse = 76543.21;
  return b;
}

// The entities the page uses, back to their characters.
std::string Unescape(std::string s) {
  // The ampersand must come last. A name holding the text "&lt;" is written as "&amp;lt;"; were
  // the ampersand decoded first, the next step would turn the result into "<" and hide the
  // difference.
  const std::pair<const char*, const char*> k[] = {{"&lt;", "<"},          {"&gt;", ">"},
                                                   {"&quot;", "\""},       {"&#39;", "'"},
                                                   {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
  // The search resumes after the text just put in, so a decoded ampersand is not read again:
  // "&amp;amp;" becomes "&amp;", not "&".
  for (const auto& [from, to] : k)
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::strlen(to))
      s.replace(at, std::strlen(from), to);
  return s;
}

// The text of each cell of each row of the table body, tags dropped.
std::vector<std::vector<std::string>> BodyRows(const std::string& dom) {
  std::vector<std::vector<std::string>> rows;
  const std::size_t body = dom.find("<tbody>");
  const std::size_t end = dom.find("</tbody>");
  // Without a table body there are no rows, and the caller's check of the row count then fails.
  if (body == std::string::npos || end == std::string::npos) return rows;
  // Starting at the body leaves the heading row out of the count.
  const std::string part = dom.substr(body, end - body);
  // The patterns take as little as they can, so each match ends at the nearest closing tag. [\s\S]
  // is used because a dot does not match a line break here. Rows must open with a bare <tr>, while
  // cells may carry attributes.
  static const std::regex row("<tr>([\\s\\S]*?)</tr>"), cell("<td[^>]*>([\\s\\S]*?)</td>"),
      tag("<[^>]*>");
  for (auto r = std::sregex_iterator(part.begin(), part.end(), row); r != std::sregex_iterator();
       ++r) {
    std::vector<std::string> cells;
    // A named copy, because the regex iterators point into the string they search: it has to live
    // as long as the loop below.
    const std::string inner = (*r)[1];
    // Tags are dropped before the entities are decoded. The other way round, a name such as
    // <b>BOLD</b> would turn into tags and vanish from the cell.
    for (auto c = std::sregex_iterator(inner.begin(), inner.end(), cell);
         c != std::sregex_iterator(); ++c)
      cells.push_back(Unescape(std::regex_replace(std::string((*c)[1]), tag, "")));
    rows.push_back(cells);
  }
  return rows;
}

// How many elements of each kind a document holds.
std::map<std::string, int> Elements(const std::string& html) {
  std::map<std::string, int> count;
  // A letter must follow the bracket, so closing tags, comments and the doctype are not counted.
  // The character after the name keeps the match to whole tag names.
  static const std::regex open("<([a-zA-Z][a-zA-Z0-9]*)[\\s/>]");
  for (auto m = std::sregex_iterator(html.begin(), html.end(), open); m != std::sregex_iterator();
       ++m)
    ++count[base::UpperAscii(std::string((*m)[1]))];
  // Upper case makes the count independent of how a tag is spelled. An entry comes into being only
  // when a tag is found, so count("SCRIPT") being 0 means there is none.
  return count;
}

// A board's plain money as the page shows it: whole dollars (cut toward zero), grouped.
std::string Grouped(double cash) {
  // Only for amounts that fit a 64-bit integer, as those of ABoard do; the cast is undefined for
  // values such as 1e300 or NaN.
  const auto whole = static_cast<int64_t>(std::trunc(cash));
  std::string d = std::to_string(whole < 0 ? -whole : whole), g;
  // A comma goes in wherever the digits still to come are a multiple of three: 250000 has three
  // left at index 3 and gives 250,000. The test for i > 0 prevents a comma in front of the first
  // digit.
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) g += ',';
    g += d[i];
  }
  return (whole < 0 ? "-$" : "$") + g;
}

Ran Chrome(const std::string& chromium, const fakes::TempDir& t, std::vector<std::string> what,
           const std::string& page, const std::string& out) {
  // Profile and home both lie in the test's temporary folder, so a run neither reads nor changes
  // the user's own browser data. The sandbox is turned off because Chromium will not start with it
  // as root, which is common in containers.
  std::vector<std::string> argv = {chromium,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-extensions",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--user-data-dir=" + t.File("profile")};
  argv.insert(argv.end(), what.begin(), what.end());
  // The path has to be absolute, since it is put directly behind the scheme.
  argv.push_back("file://" + page);
  return RunProgram(argv, out, 90000, {"HOME=" + t.path()});
}

TEST(Web, PageInChromiumShowsEveryPlayerInOrderAndNamesStayText) {
  const std::string chromium = Chromium();
  REQUIRE_TOOL(chromium, "chromium");
  const Board b = ABoard();
  // The marker's date supplies the "December 2026" looked for further down, and the board's name
  // brings one more pair of angle brackets.
  const league::Standings s =
      league::ComputeStandings(b.records, b.pot, "HZB Nationals <BBS>", "12-01-2026\r\n");
  const std::string html = league::StandingsHtml(s, 1798146163);
  fakes::TempDir t;
  t.Write("standings.html", html);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Searches for the bare word, so a link, a style sheet or even a namespace address in the markup
  // would fail the test.
  EXPECT_EQ(html.find("http"), std::string::npos) << "nothing from outside";

  // This prints the document as the browser holds it after parsing, so what follows checks how the
  // page is understood, not just how it is written.
  const Ran dom = Chrome(chromium, t, {"--dump-dom"}, t.File("standings.html"), t.File("dom"));
  ASSERT_EQ(dom.status, 0) << dom.out;
  // The closing tag shows that the dump arrived whole; a cut one would give misleading differences
  // below.
  ASSERT_NE(dom.out.find("</html>"), std::string::npos) << dom.out;

  // The browser built exactly the elements the page's own markup makes: none from a name.
  EXPECT_EQ(Elements(dom.out), Elements(html));
  // Equal counts alone are not enough: a name left unescaped would add its tag to the markup and
  // to the DOM alike. These absolute checks catch that case, for which ABoard holds a script tag
  // and a <b>.
  EXPECT_EQ(Elements(dom.out).count("SCRIPT"), 0u);
  EXPECT_EQ(Elements(dom.out).count("B"), 0u);
  EXPECT_EQ(Elements(dom.out).count("I"), 0u);

  // Every player in the bulletin's order (most cash first), with his amounts.
  std::vector<league::PlayerRecord> ranked = b.records;
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& x, const auto& y) { return x.cash > y.cash; });
  const auto rows = BodyRows(dom.out);
  // Stops the test on a mismatch, because the loop indexes rows by the players' positions.
  ASSERT_EQ(rows.size(), ranked.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const league::PlayerRecord& p = ranked[i];
    const std::string name = Expected(base::TrimRight(league::Text(p.name)));
    SCOPED_TRACE(name);
    ASSERT_EQ(rows[i].size(), 8u);
    EXPECT_EQ(rows[i][0], std::to_string(i + 1) + ").");
    // Blanks count here too: the two in "MARY  ANNE" must arrive as plain ones, since Unescape
    // turns &nbsp; into a different character.
    EXPECT_EQ(rows[i][1], name);
    EXPECT_EQ(rows[i][2], Grouped(p.cash));
    EXPECT_EQ(rows[i][3], std::to_string(p.pulls));
    EXPECT_EQ(rows[i][4], std::to_string(p.full_pulls));
    EXPECT_EQ(rows[i][5], std::to_string(p.weight_tons));
    EXPECT_EQ(rows[i][6], std::to_string(p.motor_grade));
    EXPECT_EQ(rows[i][7], std::string(base::TrimRight(league::Text(p.last_played))));
  }
  // The king and the purse at the top, the king's name as text.
  const std::size_t top = dom.out.find("THE PULL-KING");
  ASSERT_NE(top, std::string::npos);
  EXPECT_LT(top, dom.out.find("<table"));
  EXPECT_NE(dom.out.find("&lt;script&gt;alert(1)&lt;/scrip</span>"), std::string::npos);
  // The purse of 76543.21 loses its cents like the cash, but is shown ungrouped and with ".00"
  // behind it.
  EXPECT_NE(dom.out.find("$ 76543.00"), std::string::npos);
  EXPECT_NE(dom.out.find("December 2026"), std::string::npos);

  // Pictures for people: the desktop and a phone's narrow window.
  const std::string dir = OutputDir();
  for (const auto& [file, size] : {std::pair{"standings-wide.png", "1000,900"},
                                   std::pair{"standings-narrow.png", "360,740"}}) {
    const std::string png = dir + "/" + file;
    // Takes away the picture of an earlier run, which would otherwise pass the check below even if
    // the browser wrote nothing.
    std::filesystem::remove(png);
    const Ran shot =
        Chrome(chromium, t, {"--screenshot=" + png, std::string("--window-size=") + size},
               t.File("standings.html"), t.File("shot"));
    EXPECT_EQ(shot.status, 0) << shot.out;
    std::ifstream f(png, std::ios::binary);
    // Starts as eight zero bytes, so a missing or short file leaves a value that differs from the
    // PNG signature.
    std::string magic(8, '\0');
    f.read(magic.data(), 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n") << png;
    std::printf("screenshot: %s\n", png.c_str());
  }
}

// The national page takes names from other boards: they stay text there too.
TEST(Web, NationalPageInChromiumKeepsOtherBoardsNamesAsText) {
  const std::string chromium = Chromium();
  REQUIRE_TOOL(chromium, "chromium");
  league::NationalStandings ns;
  ns.league = 1;
  ns.month = 12;
  ns.year = 2026;
  ns.made = 1798146163;
  ns.boards = {{1, "<script>alert(1)</script>", "<i>Fargo</i>", 1798140000, 2},
               {2, "The Barn", "\"}],\"x\":{\"", 0, 1}};
  int n = 0;
  // Elements of a braced list are evaluated from left to right, so the board number is taken
  // before n++ moves on, and the name's index still uses the old value. The first player gets
  // number 1 and boards[0], the second number 2 and boards[1]. Moving the increment to an earlier
  // field would pair numbers with the wrong names.
  for (const Hostile& h : HostileNames())
    ns.players.push_back(
        {h.name, 1 + n % 2, ns.boards[n++ % 2].name, h.cash, 1, 0, 5, 1, "12-01-2026"});
  const std::string html = league::NationalHtml(ns, 1798146163);
  fakes::TempDir t;
  t.Write("national.html", html);
  const Ran dom = Chrome(chromium, t, {"--dump-dom"}, t.File("national.html"), t.File("dom"));
  ASSERT_EQ(dom.status, 0) << dom.out;
  ASSERT_NE(dom.out.find("</html>"), std::string::npos) << dom.out;
  // A browser adds html, head, body and tbody where the markup omits them, so the counts agree
  // only if the page writes these out itself.
  EXPECT_EQ(Elements(dom.out), Elements(html));
  EXPECT_EQ(Elements(dom.out).count("SCRIPT"), 0u);
  const std::string png = OutputDir() + "/national-narrow.png";
  const Ran shot = Chrome(chromium, t, {"--screenshot=" + png, "--window-size=360,740"},
                          t.File("national.html"), t.File("shot"));
  EXPECT_EQ(shot.status, 0) << shot.out;
  EXPECT_TRUE(std::filesystem::exists(png));
  std::printf("screenshot: %s\n", png.c_str());
}

// The writer: both files replaced whole in the folder, made when missing; a folder that
// cannot be had is a failure that says so, and nothing is written elsewhere.
TEST(Web, WriterReplacesThePagesInTheFolder) {
  fakes::TempDir t;
  // Relative names such as "web" are resolved against this folder, which is why t.Read finds the
  // results under the same name.
  platform::RealFiles files(t.path());
  league::Standings s;
  s.board = "BBS";
  s.players.push_back({"JOHN DOE", 10, 0, 0, 5, 1, "12-24-2026"});
  league::NationalStandings ns;

  league::WebWrite w = league::WriteWebPages(files, "web", s, 100);
  ASSERT_TRUE(w.ok) << w.failure;
  EXPECT_EQ(t.Read("web/standings.json"), league::StandingsJson(s, 100));
  EXPECT_EQ(t.Read("web/standings.html"), league::StandingsHtml(s, 100));
  // No national standings were passed, so no national page may appear.
  EXPECT_FALSE(t.Has("web/national.json"));

  // New cash together with a new time makes the second pages differ from the first, so the
  // comparison proves that the old ones were replaced.
  s.players[0].cash = 20;
  w = league::WriteWebPages(files, t.File("web"), s, 200, &ns);  // an absolute path too
  ASSERT_TRUE(w.ok) << w.failure;
  EXPECT_EQ(t.Read("web/standings.json"), league::StandingsJson(s, 200));
  EXPECT_EQ(t.Read("web/national.json"), league::NationalJson(ns, 200));
  EXPECT_EQ(t.Read("web/national.html"), league::NationalHtml(ns, 200));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(t.File("web")))
    names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are compared
  // as a whole.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"national.html", "national.json", "standings.html",
                                             "standings.json"}))
      << "no temporaries left";

  // The national pages alone leave the board's own as they were.
  ns.league = 7;
  // The league number was changed first, so the national pages must be new, while the board's own
  // are still expected with the earlier time of 200.
  w = league::WriteNationalPages(files, "web", ns, 250);
  ASSERT_TRUE(w.ok) << w.failure;
  EXPECT_EQ(t.Read("web/national.json"), league::NationalJson(ns, 250));
  EXPECT_EQ(t.Read("web/national.html"), league::NationalHtml(ns, 250));
  EXPECT_EQ(t.Read("web/standings.json"), league::StandingsJson(s, 200));

  t.Write("plain", "a file");
  // One path is an ordinary file, the other lies in a folder that does not exist. Only the last
  // level of a path is made, so both must fail, and the message has to name the path that was
  // asked for.
  for (const char* bad : {"plain", "missing/deeper"}) {
    SCOPED_TRACE(bad);
    w = league::WriteWebPages(files, bad, s, 300);
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.failure.find(bad), std::string::npos);
    w = league::WriteNationalPages(files, bad, ns, 300);
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.failure.find(bad), std::string::npos);
  }
  EXPECT_EQ(t.Read("plain"), "a file");
}

// The session's end: with WebFolder set, the pages come with the bulletins, ranked as the
// bulletin ranks, every player listed; without it no folder is made; a folder that cannot be
// had costs the session nothing but a console notice.
TEST(Web, SessionEndWritesThePagesBesideTheBulletins) {
  struct Case {
    const char* name;
    std::string folder;
    bool written;
  };
  const Case cases[] = {
      {"a folder made at the first write", "web", true},
      {"no setting", "", false},
      {"a file where the folder should be", "blocked", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own harness, so no pages or notices are left over from the case before.
    fakes::Harness h;
    h.StartSession();
    h.door->info.BbsName = "The <Barn>";
    h.door->settings.WebFolder = c.folder;
    h.dir.Write("blocked", "not a folder");
    std::string all;
    // The multiplication scatters the cash so that file order is not ranking order: player 3 gets
    // 24757, player 4 gets 7676. No two of the 25 amounts are equal, so the order is unambiguous.
    for (int i = 0; i < 25; ++i)
      all += league::EncodePlayer(
          fakes::NewPlayer("PLAYER " + std::to_string(i), 1000 + (i * 7919) % 25000, 12, 1, 2026));
    h.dir.Write("PLAYERS.DAT", all);
    league::PotRecord pot;
    league::SetText(pot.king_name, "PLAYER 3");
    pot.purse = 54321.9;
    h.dir.Write("PULLPOT.DAT", league::EncodePot(pot));
    h.dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
    game::Game g(*h.door);
    // The session's own player takes a name that is already in PLAYERS.DAT.
    g.League().Change([&](league::PlayerRecord& r) { league::SetText(r.name, "PLAYER 0"); });
    g.WriteScores();
    // The bulletin is required in all three cases, also where the folder for the pages cannot be
    // had.
    ASSERT_TRUE(h.dir.Has("SCORES.TXT"));

    if (!c.written) {
      EXPECT_FALSE(h.dir.Has("web"));
      EXPECT_EQ(h.dir.Read("blocked"), "not a folder");
      int told = 0;
      for (const auto& n : h.console().notices) told += n.find("web pages") != std::string::npos;
      // An empty setting means the pages are not wanted, so nothing is said. A blocked folder is
      // reported exactly once.
      EXPECT_EQ(told, c.folder.empty() ? 0 : 1);
      continue;
    }
    const std::string json = h.dir.Read("web/standings.json");
    EXPECT_NE(json.find("\"board\": \"The <Barn>\""), std::string::npos);
    EXPECT_NE(json.find("\"king\": \"PLAYER 3\""), std::string::npos);
    // The comma belongs to the search: it shows that the number ends there and that the .9 was
    // cut, not rounded up.
    EXPECT_NE(json.find("\"purse\": 54321,"), std::string::npos);
    EXPECT_NE(json.find("\"month\": 12,\n  \"year\": 2026,"), std::string::npos);
    EXPECT_NE(json.find("\"written\": \"2026-12-22T12:00:00Z\""), std::string::npos);
    EXPECT_NE(h.dir.Read("web/standings.html").find("The &lt;Barn&gt;"), std::string::npos);
    // The bulletin's twenty first, in its order, then the five it leaves out.
    std::vector<std::string> bulletin;
    // Ranking lines are recognised by ".) " at column 3 and a length of at least 67; headings and
    // rules are passed over. The name fills 23 columns from column 6 on.
    for (const std::string& line : base::TextLines(h.dir.Read("SCORES.TXT")))
      if (line.size() >= 67 && line.substr(3, 3) == ".) ")
        bulletin.emplace_back(base::TrimRight(line.substr(6, 23)));
    ASSERT_EQ(bulletin.size(), 20u);
    // Carried from one rank to the next, so each search starts where the last one ended and the
    // ranks must stand in rising order.
    std::size_t at = 0;
    for (int r = 1; r <= 25; ++r) {
      at = json.find("{\"rank\": " + std::to_string(r) + ", \"name\": \"", at);
      ASSERT_NE(at, std::string::npos) << r;
      if (r > 20) continue;
      // Nine is the length of the text searched for, which leaves the position at the name's first
      // character.
      const std::size_t name = json.find("\"name\": \"", at) + 9;
      // The closing quote is compared as well, otherwise "PLAYER 1" would also match the start of
      // "PLAYER 12".
      EXPECT_EQ(json.substr(name, bulletin[r - 1].size() + 1), bulletin[r - 1] + "\"");
    }
  }
}

TEST(Web, TimesAndTheKingFromTheRecords) {
  // Besides a leap day in a century year, these fix the limits: times before 1970 are held at its
  // first second and huge ones at the end of 9999, so the year keeps four digits.
  const std::pair<int64_t, const char*> times[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1798146163, "2026-12-24T21:02:43Z"},
      {-5, "1970-01-01T00:00:00Z"},
      {std::numeric_limits<int64_t>::max(), "9999-12-31T23:59:59Z"},
  };
  for (const auto& [t, iso] : times) EXPECT_EQ(league::IsoUtc(t), iso) << t;

  // The game's placeholders are nobody; the month comes from the marker (0 when it has none).
  struct Case {
    std::string king, marker;
    std::string wantKing;
    int month, year;
  };
  // Placeholders give an empty king, with or without blanks at the end, but "The AUTHOR! is back"
  // stays a name: matching only the beginning would be wrong. The marker may have blanks in front,
  // and text that is no date gives month and year 0.
  const Case cases[] = {
      {std::string("No-One! -■- New Game!"_cp), "11-03-2026\r\n", "", 11, 2026},
      {"Gave Up His Title!", "  02-01-2027\r\n", "", 2, 2027},
      {"The AUTHOR!  ;) ", "", "", 0, 0},
      {"The AUTHOR! ;]", "", "", 0, 0},
      {"The AUTHOR! is back", "", "The AUTHOR! is back", 0, 0},
      {"JOHN DOE", "", "JOHN DOE", 0, 0},
      {"JOHN DOE", "garbage", "JOHN DOE", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.king + " " + c.marker);
    league::PotRecord pot;
    league::SetText(pot.king_name, std::string_view(c.king).substr(0, 23));
    // An empty list of players is valid input; king and month do not depend on it.
    const league::Standings s = league::ComputeStandings({}, pot, "BBS", c.marker);
    EXPECT_EQ(s.king, c.wantKing);
    EXPECT_EQ(s.month, c.month);
    EXPECT_EQ(s.year, c.year);
  }
}

}  // namespace
