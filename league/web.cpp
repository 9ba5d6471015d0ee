/*
 * Turns a board's standings and the national ones into JSON and HTML texts, then writes them into
 * a web folder. Names pass from CP437 to printable UTF-8 and only then through the escaping for
 * their format, while money and times have their own formatters. The page builders return text and
 * touch no file; WritePages makes or opens the folder and writes the finished pages in the order
 * given, stopping at the first failure. All pages of one call carry the same written time, which
 * the caller supplies.
 */
#include "league/web.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/cp437.h"
#include "base/dates.h"
#include "base/money.h"
#include "base/numbers.h"
#include "base/text.h"

namespace league {

using base::Grouped;
using base::GroupedDollars;

namespace {

// ---- texts ----

// JSON string contents. The texts are valid UTF-8 without control characters already; the
// escapes for those stay so no value given here can ever end the string early.
std::string JsonText(std::string_view utf8) {
  // The surrounding quotes are part of the result, so callers add none of their own.
  std::string out = "\"";
  for (char c : utf8) {
    // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative, pass for a
    // control character below 0x20 and be escaped instead of copied.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The conversion has to come first: JsonText copies bytes from 0x80 up as they are, so raw CP437
// would not make valid UTF-8.
std::string JsonName(std::string_view cp437) { return JsonText(base::PrintableUtf8(cp437)); }

// Text for HTML element content and quoted attributes alike.
std::string Html(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    // Each input character is looked at once, so the ampersand that begins an entity written here
    // is not escaped again. Both kinds of quote are replaced, so the text fits an attribute quoted
    // either way.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Escaping comes last, so it also covers whatever characters the conversion yields.
std::string HtmlName(std::string_view cp437) { return Html(base::PrintableUtf8(cp437)); }

// Money as the game counts it: whole dollars, truncated, always finite and in range.
std::string Dollars(double money) { return std::to_string(base::WholeDollars(money)); }

std::string MonthText(int month, int year) {
  // Month 0 is what ComputeStandings leaves when the month marker holds no date. The year then
  // stands alone, and MonthName is not asked for a month outside 1 to 12.
  if (month < 1 || month > 12) return std::to_string(year);
  return std::string(base::MonthName(month)) + " " + std::to_string(year);
}

// "2026-12-24 21:02 UTC", for people.
std::string ShownUtc(int64_t seconds) {
  std::string iso = IsoUtc(seconds);  // yyyy-mm-ddThh:mm:ssZ
  // Fixed positions are enough because IsoUtc keeps every year to four digits: 0-9 is the date and
  // 11-15 the hours and minutes. The seconds are dropped.
  return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

// ---- the page ----

// The PC's sixteen text colours.
constexpr std::string_view kStyle = R"(
html{background:#000;color:#aaa}
body{margin:0;padding:8px;font:16px/1.25 "DejaVu Sans Mono","Liberation Mono","Courier New",monospace}
main{max-width:100ch;margin:0 auto}
h1,h2,p{margin:0;font-size:1em;font-weight:normal}
.k0{color:#000}.k1{color:#00a}.k2{color:#0a0}.k3{color:#0aa}.k4{color:#a00}.k5{color:#a0a}.k6{color:#a50}.k7{color:#aaa}
.k8{color:#555}.k9{color:#55f}.k10{color:#5f5}.k11{color:#5ff}.k12{color:#f55}.k13{color:#f5f}.k14{color:#ff5}.k15{color:#fff}
h1{background:#00a;color:#ff5;text-align:center;letter-spacing:.35em;padding:2px 0 2px .35em;border-top:.5em solid #a00}
.board{text-align:center;padding:.5em 0;overflow-wrap:anywhere}
.box{border:2px solid;border-color:#aaa #555 #555 #aaa;padding:.25em 1ch;margin:.25em 0 .75em}
.box h2{color:#ff5;text-align:center}
.row{overflow-wrap:anywhere}
.king{color:#ff5;background:#a00;white-space:pre-wrap}
.top{text-align:center;color:#5ff;padding:.25em 0}
.scroll{overflow-x:auto;border:2px solid;border-color:#aaa #555 #555 #aaa}
table{border-collapse:collapse;white-space:nowrap;min-width:100%}
th{color:#5ff;text-align:left;border-bottom:1px solid #555}
th,td{padding:0 1ch 0 0}
td.n,th.n{text-align:right}
.rank{position:sticky;left:0;background:#000;text-align:right;padding-left:1ch}
.name{position:sticky;background:#000;color:#fff;white-space:pre}
.cash{color:#5f5;text-align:right}
.none{color:#555;text-align:center;padding:.5em}
footer{color:#555;text-align:center;padding:.75em 0;border-bottom:.5em solid #a00}
/* A phone: each player on two or three lines, every value labelled, nothing off the side. */
@media (max-width:600px){
body{font-size:13px;padding:4px}
thead{display:none}
table,tbody{display:block;min-width:0}
tr{display:flex;flex-wrap:wrap;border-bottom:1px solid #555;padding:2px 0}
td{display:block;order:3}
td.rank,td.name{position:static}
td.rank,td.name,td.cash{order:1}
tr::after{content:"";flex-basis:100%;order:2}
td.name{flex:1 0 auto}
td.cash{text-align:right}
td.n,td.d{text-align:left;color:#fff}
td.n::before,td.d::before{content:attr(data-l) " ";color:#aaa}
td.n,td.d{padding-left:1ch}
td.none{flex:1 1 auto}
}
)";

// The head, the bar and the line under it; the caller adds the rest and PageEnd.
std::string PageStart(const std::string& title, const std::string& boardLine, int rankWidth) {
  // Both title and boardLine go in as they are, so the caller must have escaped any names in them.
  // That is also what lets boardLine bring its own coloured spans.
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // The style element stays open here so that the rules depending on this page's rank width can
  // follow the fixed ones and override them where they overlap.
  out += "<title>" + title + "</title>\n<style>" + std::string(kStyle);
  // The name column sticks beside the rank column (its width and both paddings) when the
  // table scrolls sideways.
  out += ".rank{min-width:" + std::to_string(rankWidth) +
         "ch;max-width:" + std::to_string(rankWidth) +
         "ch}.name{left:" + std::to_string(rankWidth + 2) + "ch}\n";
  out += "</style>\n</head>\n<body>\n<main>\n";
  out +=
      "<h1><span class=\"k11\">≡≡≡</span> HZB NATIONALS TRACTOR PULL "
      "<span class=\"k11\">≡≡≡</span></h1>\n";
  out += "<p class=\"board\">" + boardLine + "</p>\n";
  return out;
}

// Closes the main, body and html elements PageStart opened, so it must come last on a page and
// after every section is closed.
std::string PageEnd(int64_t written) {
  return "<footer>──────═══════ written " + ShownUtc(written) +
         " ═══════──────</footer>\n</main>\n</body>\n</html>\n";
}

std::string Heading(std::size_t count) {
  return "<h2 class=\"top\"> * <span class=\"k14\">TOP</span><span class=\"k12\"> " +
         std::to_string(count) + "</span><span class=\"k14\"> TRACTOR PULLER(S)</span> * </h2>\n";
}

std::string RankCell(std::size_t r) {
  return "<td class=\"rank\">" + std::to_string(r) + "<span class=\"k1\">).</span></td>";
}

std::string CashCell(double cash) {
  // The sign is written apart from the digits so that it stands before the dollar sign: 500
  // dollars of debt read as -$500.
  const Grouped g = GroupedDollars(cash);
  return std::string("<td class=\"cash\">") + (g.negative ? "-" : "") +
         "<span class=\"k12\">$</span>" + g.digits + "</td>";
}

// A cell with its column's label, which a phone's narrow layout shows before the value.
std::string Cell(std::string_view cls, std::string_view label, const std::string& text) {
  // Text goes in as HTML, so names must have been through HtmlName. The narrow layout labels only
  // the classes n and d, so a cell of another class would show no label there.
  return "<td class=\"" + std::string(cls) + "\" data-l=\"" + std::string(label) + "\">" + text +
         "</td>";
}
std::string NumCell(std::string_view label, int v) { return Cell("n", label, std::to_string(v)); }

// Room for the widest rank and its ")." in the sticky column.
int RankWidth(std::size_t count) {
  // Three more than the digits, two of them for the ")." after the rank. With 120 players that is
  // 6, and PageStart then sets the name column 8 from the left, the two paddings added.
  return static_cast<int>(std::to_string(count == 0 ? 1 : count).size()) + 3;
}

}  // namespace

std::string IsoUtc(int64_t seconds) {
  using namespace std::chrono;
  // Four-digit years only: a damaged time reads as the nearest end of that range.
  seconds = std::clamp<int64_t>(seconds, 0, 253402300799);  // 9999-12-31T23:59:59Z
  // The clamp rules out negative seconds, for which the remainder would be negative too and the
  // time of day wrong. 90061 splits into day 1 and a rest of 3661, giving 1970-01-02T01:01:01Z.
  const int64_t dayCount = seconds / 86400, rest = seconds % 86400;
  const year_month_day ymd{sys_days{days{dayCount}}};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return buf;
}

namespace {

// A JSON array of one item a line, as every list of the files is written: "[]" when empty.
// item gets each element and its place from 1.
template <typename T, typename F>
std::string JsonList(const std::vector<T>& items, F item) {
  if (items.empty()) return "[]";
  std::string out = "[";
  // The comma goes before each item but the first, since JSON allows none after the last.
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? ",\n    " : "\n    ") + item(items[i], i + 1);
  return out + "\n  ]";
}

// What every ranked player carries after his cash, on the board's page and the national one.
template <typename Row>
std::string JsonStats(const Row& p) {
  // Starts with a comma because it continues an object already holding the cash; the caller adds
  // the closing brace. Both row types work here because their fields have the same names, so
  // renaming one in either struct breaks this template.
  return ", \"pulls\": " + std::to_string(p.pulls) +
         ", \"full_pulls\": " + std::to_string(p.full_pulls) +
         ", \"tons\": " + std::to_string(p.tons) +
         ", \"motor_grade\": " + std::to_string(p.motor_grade) +
         ", \"last_played\": " + JsonName(p.last_played);
}

}  // namespace

std::string StandingsJson(const Standings& s, int64_t written) {
  std::string out = "{\n";
  out += "  \"schema\": \"talvo-standings\",\n";
  // StandingsJson and NationalJson share this one number, so raising it for one format raises it
  // for the other.
  out += "  \"version\": " + std::to_string(kWebSchemaVersion) + ",\n";
  out += "  \"board\": " + JsonName(s.board) + ",\n";
  out += "  \"month\": " + std::to_string(s.month) + ",\n";
  out += "  \"year\": " + std::to_string(s.year) + ",\n";
  out += "  \"written\": " + JsonText(IsoUtc(written)) + ",\n";
  // Null tells a reader that nobody is king, without a special name to look out for.
  out += "  \"king\": " + (s.king.empty() ? std::string("null") : JsonName(s.king)) + ",\n";
  out += "  \"purse\": " + Dollars(s.purse) + ",\n";
  // The rank is just the place in the list, so the players must arrive already ranked, as
  // ComputeStandings leaves them.
  out += "  \"players\": " + JsonList(s.players, [](const StandingsRow& p, std::size_t rank) {
           return "{\"rank\": " + std::to_string(rank) + ", \"name\": " + JsonName(p.name) +
                  ", \"cash\": " + Dollars(p.cash) + JsonStats(p) + "}";
         });
  return out + "\n}\n";
}

std::string NationalJson(const NationalStandings& n, int64_t written) {
  std::string out = "{\n";
  out += "  \"schema\": \"talvo-national\",\n";
  out += "  \"version\": " + std::to_string(kWebSchemaVersion) + ",\n";
  out += "  \"league\": " + std::to_string(n.league) + ",\n";
  out += "  \"month\": " + std::to_string(n.month) + ",\n";
  out += "  \"year\": " + std::to_string(n.year) + ",\n";
  // The std::string is needed: without it two character pointers would be added, which does not
  // compile.
  out += std::string("  \"settled\": ") + (n.settled ? "true" : "false") + ",\n";
  out += "  \"made\": " + JsonText(IsoUtc(n.made)) + ",\n";
  out += "  \"written\": " + JsonText(IsoUtc(written)) + ",\n";
  // An unknown address becomes null, and so does a last_heard of 0, which IsoUtc would otherwise
  // show as the start of 1970. A negative player count is written as 0. The index is the board's
  // own number, so the place in the list goes unused.
  out += "  \"boards\": " + JsonList(n.boards, [](const NationalBoard& b, std::size_t) {
           return "{\"index\": " + std::to_string(b.index) + ", \"name\": " + JsonName(b.name) +
                  ", \"location\": " + JsonName(b.location) + ", \"address\": " +
                  (b.address.empty() ? std::string("null") : JsonName(b.address)) +
                  ", \"last_heard\": " +
                  (b.last_heard == 0 ? std::string("null") : JsonText(IsoUtc(b.last_heard))) +
                  ", \"players\": " + std::to_string(std::max(0, b.players)) + "}";
         });
  // The board number matches an index in the list of boards; the name is repeated so that a reader
  // need not look it up.
  out += ",\n  \"players\": " + JsonList(n.players, [](const NationalRow& p, std::size_t rank) {
           return "{\"rank\": " + std::to_string(rank) + ", \"name\": " + JsonName(p.name) +
                  ", \"board\": " + std::to_string(p.board) +
                  ", \"board_name\": " + JsonName(p.board_name) + ", \"cash\": " + Dollars(p.cash) +
                  JsonStats(p) + "}";
         });
  return out + "\n}\n";
}

std::string StandingsHtml(const Standings& s, int64_t written) {
  // Escaped once here, as it goes into both the title and the line under the bar. When it is
  // empty, the dash and the blank that would follow it are left out as well.
  const std::string board = HtmlName(s.board);
  const std::string month = MonthText(s.month, s.year);
  std::string out =
      PageStart((board.empty() ? "" : board + " - ") + "HZB Nationals Tractor Pull - " + month,
                "<span class=\"k12\">" + board + "</span>" + (board.empty() ? "" : " ") +
                    "<span class=\"k11\">" + month + "</span>",
                RankWidth(s.players.size()));

  out += "<section class=\"box\">\n<h2>▓▒░ THE PULL-KING ░▒▓</h2>\n";
  out +=
      "<p class=\"row\"><span class=\"k7\">Driver</span><span class=\"k8\">.....</span>"
      "<span class=\"k6\">:</span> ";
  out += s.king.empty() ? "<span class=\"k12\">No-One!</span>"
                        : "<span class=\"king\">" + HtmlName(s.king) + "</span>";
  // Dollars gives whole dollars, so the cents are fixed text: a purse of 1234.56 shows as $
  // 1234.00.
  out +=
      "</p>\n<p class=\"row\"><span class=\"k15\">Current Pullin' Pur$e :</span> "
      "<span class=\"k10\">$ " +
      Dollars(s.purse) + ".00</span></p>\n</section>\n";

  out += Heading(s.players.size());
  // The headings must keep the order of the cells in the loop below. A phone hides this row, so
  // each label is repeated in the NumCell and Cell calls and has to be changed in both places.
  out +=
      "<div class=\"scroll\">\n<table>\n<thead><tr><th class=\"rank\">#</th>"
      "<th class=\"name\">Driver</th><th class=\"n\">Cash</th><th class=\"n\">Pulls</th>"
      "<th class=\"n\">Full Pulls</th><th class=\"n\">Tons</th><th class=\"n\">Motor</th>"
      "<th>Last Played</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < s.players.size(); ++i) {
    const StandingsRow& p = s.players[i];
    // A name may begin with blanks, since only its right side was trimmed; the style of the name
    // column keeps them visible.
    out += "<tr>" + RankCell(i + 1) + "<td class=\"name\">" + HtmlName(p.name) + "</td>" +
           CashCell(p.cash) + NumCell("Pulls", p.pulls) + NumCell("Full Pulls", p.full_pulls) +
           NumCell("Tons", p.tons) + NumCell("Motor", p.motor_grade) +
           Cell("d", "Last Played", HtmlName(p.last_played)) + "</tr>\n";
  }
  // The single cell spans all eight columns, so a column added above changes this number too.
  if (s.players.empty())
    out += "<tr><td class=\"none\" colspan=\"8\">Nobody has pulled this month yet.</td></tr>\n";
  out += "</tbody>\n</table>\n</div>\n";
  return out + PageEnd(written);
}

std::string NationalHtml(const NationalStandings& n, int64_t written) {
  const std::string month = MonthText(n.month, n.year);
  // One rank width serves both tables, as they share the page's style, so the longer list sets it:
  // 12 boards and 100 players give 6.
  std::string out = PageStart(
      "The Nationals - HZB Nationals Tractor Pull - " + month,
      "<span class=\"k12\">THE NATIONALS</span> <span class=\"k11\">" + month + "</span> " +
          (n.settled ? "<span class=\"k14\">final</span>" : "<span class=\"k7\">so far</span>"),
      RankWidth(std::max(n.players.size(), n.boards.size())));

  out += "<h2 class=\"top\"> * <span class=\"k14\">THE BOARDS</span> * </h2>\n";
  out +=
      "<div class=\"scroll\">\n<table>\n<thead><tr><th class=\"rank\">#</th>"
      "<th class=\"name\">Board</th><th>Location</th><th>Address</th><th class=\"n\">Players</th>"
      "<th>Last Heard</th></tr></thead>\n<tbody>\n";
  // Boards are not ranked: they appear in the order given, each under its league number and
  // without the ")." that follows a player's rank.
  for (const NationalBoard& b : n.boards) {
    out +=
        "<tr><td class=\"rank\">" + std::to_string(b.index) + "</td><td class=\"name\">" +
        HtmlName(b.name) + "</td>" + Cell("d", "Location", HtmlName(b.location)) +
        Cell("d", "Address", HtmlName(b.address)) + NumCell("Players", b.players) +
        Cell("d", "Last Heard", b.last_heard == 0 ? std::string("never") : ShownUtc(b.last_heard)) +
        "</tr>\n";
  }
  // Six columns here, against nine in the table of players.
  if (n.boards.empty())
    out += "<tr><td class=\"none\" colspan=\"6\">No boards in the league yet.</td></tr>\n";
  out += "</tbody>\n</table>\n</div>\n";

  // Counts the rows listed below, not total_players, as a packet may carry just the top of the
  // league.
  out += Heading(n.players.size());
  out +=
      "<div class=\"scroll\">\n<table>\n<thead><tr><th class=\"rank\">#</th>"
      "<th class=\"name\">Driver</th><th>Board</th><th class=\"n\">Cash</th>"
      "<th class=\"n\">Pulls</th><th class=\"n\">Full Pulls</th><th class=\"n\">Tons</th>"
      "<th class=\"n\">Motor</th><th>Last Played</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < n.players.size(); ++i) {
    const NationalRow& p = n.players[i];
    // The same cells as on the board's own page with the board's name put in after the driver's,
    // which makes nine columns.
    out += "<tr>" + RankCell(i + 1) + "<td class=\"name\">" + HtmlName(p.name) + "</td>" +
           Cell("d", "Board", HtmlName(p.board_name)) + CashCell(p.cash) +
           NumCell("Pulls", p.pulls) + NumCell("Full Pulls", p.full_pulls) +
           NumCell("Tons", p.tons) + NumCell("Motor", p.motor_grade) +
           Cell("d", "Last Played", HtmlName(p.last_played)) + "</tr>\n";
  }
  if (n.players.empty())
    out += "<tr><td class=\"none\" colspan=\"9\">Nobody has pulled this season yet.</td></tr>\n";
  out += "</tbody>\n</table>\n</div>\n";
  return out + PageEnd(written);
}

namespace {

struct Page {
  // Only a view, so the name it refers to must outlive the list of pages.
  std::string_view file;
  std::string text;
};

WebWrite WritePages(platform::Files& files, std::string_view folder,
                    const std::vector<Page>& pages) {
  const std::string name(folder);
  if (name.empty()) return {false, "no web folder given"};
  // Making the folder is tried only when it is not there yet. The fault is fetched right after the
  // failed call, before anything else is asked of files, and is added to the message only when
  // there is one.
  if (!files.IsFolder(name) && !files.MakeFolder(name)) {
    const std::string why = files.LastFault();
    return {false,
            "the web folder " + name + " could not be made" + (why.empty() ? "" : ": " + why)};
  }
  // Gives file access inside the web folder, so the pages below are named without a path.
  std::unique_ptr<platform::Files> web = files.Folder(name);
  if (!web) return {false, "the web folder " + name + " cannot be used"};
  // The first failure ends the loop: pages before it are already new, those after it keep their
  // old contents. If the second of four fails, one new file stands beside three old ones, and
  // their written times tell them apart.
  for (const Page& p : pages)
    if (!web->WriteAtomic(p.file, p.text))
      return {false,
              "could not write " + name + "/" + std::string(p.file) + "; the old file was kept"};
  return {true, ""};
}

}  // namespace

WebWrite WriteWebPages(platform::Files& files, std::string_view folder, const Standings& s,
                       int64_t now, const NationalStandings* national) {
  // JSON first: a page and its JSON are of the same moment once both are in.
  std::vector<Page> pages = {{kStandingsJson, StandingsJson(s, now)},
                             {kStandingsHtml, StandingsHtml(s, now)}};
  // With no national standings given, any national pages already in the folder are left as they
  // are.
  if (national) {
    pages.push_back({kNationalJson, NationalJson(*national, now)});
    pages.push_back({kNationalHtml, NationalHtml(*national, now)});
  }
  // Every text is complete by now, so no file is touched until all the pages have been built.
  return WritePages(files, folder, pages);
}

// Leaves the board's own two pages alone; the JSON again goes before its page.
WebWrite WriteNationalPages(platform::Files& files, std::string_view folder,
                            const NationalStandings& national, int64_t now) {
  return WritePages(
      files, folder,
      {{kNationalJson, NationalJson(national, now)}, {kNationalHtml, NationalHtml(national, now)}});
}

}  // namespace league
