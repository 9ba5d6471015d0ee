/*
 * Lays out two fixed-width text bulletins with CR LF line ends, one from the national standings
 * and one from the list of champions. Both builders append to a single string from top to bottom,
 * cut and pad names with Fit so that the columns line up, and close with CreditLine. No clock is
 * read: the moments shown come from the standings and go through UtcText, so equal input gives
 * equal text. The text is returned, and storing it is left to the caller.
 */
#include "national/bulletins.h"

#include "base/cp437.h"
#include "base/dates.h"
#include "base/money.h"
#include "base/numbers.h"
#include "base/text.h"

namespace national {

namespace {

using base::operator""_cp;
using base::TwoDigits;

constexpr int kListed = 20;
constexpr std::string_view kCredit = "  TALVO TRACTOR PULL  ";  // 22 characters, as SCORES.TXT

// Cuts before Printable and pads after it, so the result is width bytes long whatever comes in:
// with width 5, "Al" gets three blanks and "Alexander" becomes "Alexa".
std::string Fit(std::string_view s, std::size_t width) {
  std::string out = base::Printable(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string Repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// The parts add up to 74 columns: 2 + 10 + 15 + 22 + 15 + 10. A credit text of another length
// would shift the right-hand rules.
std::string CreditLine() {
  return "  " + Repeat("─"_cp, 10) + Repeat("═"_cp, 15) + std::string(kCredit) +
         Repeat("═"_cp, 15) + Repeat("─"_cp, 10) + "\r\n";
}

}  // namespace

std::string UtcText(int64_t t) {
  int64_t days = t / 86400, secs = t % 86400;
  // Division truncates toward zero, so a moment before 1970 leaves negative seconds, and a day is
  // borrowed to mend that. For t = -1, days 0 and secs -1 become -1 and 86399, shown as 12-31-1969
  // 23:59 UTC.
  if (secs < 0) secs += 86400, --days;
  // Civil date of a day count (proleptic Gregorian).
  days += 719468;
  // Days now count from 1 March of year 0, which puts a leap day at the very end of its year, and
  // the calendar repeats every 146097 days (400 years). 1 January 1970 is day 719468: era 4, doe
  // 135080, yoe 369, doy 306.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so January and February are 10 and 11 and belong to the next
  // calendar year, which (m <= 2) adds. A doy of 306 gives mp 10, d 1, m 1 and y = 369 + 1600 + 1
  // = 1970.
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  return TwoDigits(m) + "-" + TwoDigits(d) + "-" + std::to_string(y) + " " +
         TwoDigits(static_cast<int>(secs / 3600)) + ":" +
         TwoDigits(static_cast<int>(secs / 60 % 60)) + " UTC";
}

std::string MonthText(int year, int month) {
  // A month without a name still gives a heading, such as "? 2026".
  const std::string_view name = base::MonthName(month);
  return std::string(name.empty() ? "?" : name) + " " + std::to_string(year);
}

std::string NationalBulletin(const league::NationalStandings& s,
                             const league::NationalStandings* settled) {
  std::string out = "\r\n";
  out += std::string(15, ' ') + "HZB NATIONALS TRACTOR PULL  v1.20 / NATIONAL TOP 20\r\n";
  out += std::string(15, ' ') + "League " + std::to_string(s.league) + ", " +
         MonthText(s.year, s.month) + (s.settled ? ", settled" : ", as of " + UtcText(s.made)) +
         "\r\n";
  out += "\r\n";
  out += "      PLAYERS NAME             BOARD                             SCORE\r\n";
  out += "\r\n";
  // A short list shortens the table, and an empty one leaves just the heading. The count printed
  // below the table is total_players, which is separate from the number of rows.
  const int listed = std::min<int>(kListed, static_cast<int>(s.players.size()));
  for (int r = 1; r <= listed; ++r) {
    const league::NationalRow& p = s.players[static_cast<std::size_t>(r - 1)];
    // One-digit ranks get a blank in front so that names line up with those of ranks 10 to 20.
    if (r <= 9) out += ' ';
    out += base::PlainNum(r) + ".) " + Fit(p.name, 23) + "  " + Fit(p.board_name, 24) +
           base::BulletinMoney(p.cash) + "\r\n";
  }
  out += "\r\n";
  out += "      " + std::to_string(s.total_players) + " players on " +
         std::to_string(s.boards.size()) + " boards\r\n";
  out += "\r\n";
  out += "      BOARD                    LOCATION             LAST HEARD        PLAYERS\r\n";
  for (const league::NationalBoard& b : s.boards) {
    // The count is set flush right in 8 columns. The size test below keeps the unsigned
    // subtraction from wrapping when the number is longer than that.
    std::string players = std::to_string(b.players);
    // Sixteen characters keep "mm-dd-yyyy hh:mm" and drop " UTC"; "never" is padded to the same
    // width for a board whose last_heard is 0.
    out += "      " + Fit(b.name, 24) + " " + Fit(b.location, 20) + " " +
           (b.last_heard ? UtcText(b.last_heard).substr(0, 16) : Fit("never", 16)) +
           std::string(players.size() < 8 ? 8 - players.size() : 0, ' ') + players + "\r\n";
  }
  out += "\r\n";
  // When settled is the very month shown above, this part is left out so the same table does not
  // appear twice. Otherwise up to ten of its players follow.
  if (settled && (settled->year != s.year || settled->month != s.month)) {
    out += std::string(15, ' ') + "FINAL STANDINGS, " + MonthText(settled->year, settled->month) +
           "\r\n\r\n";
    const int final = std::min<int>(10, static_cast<int>(settled->players.size()));
    for (int r = 1; r <= final; ++r) {
      const league::NationalRow& p = settled->players[static_cast<std::size_t>(r - 1)];
      if (r <= 9) out += ' ';
      out += base::PlainNum(r) + ".) " + Fit(p.name, 23) + "  " + Fit(p.board_name, 24) +
             base::BulletinMoney(p.cash) + "\r\n";
    }
    out += "\r\n";
  }
  out += CreditLine();
  return out;
}

std::string ChampionsBulletin(const std::vector<Champion>& champions) {
  // Rows come from the back of the list and nothing here sorts, so the caller has to pass
  // champions oldest month first. An empty list gives the heading and the credit line.
  std::string out = "\r\n";
  out += std::string(15, ' ') + "HZB NATIONALS TRACTOR PULL / NATIONAL CHAMPIONS\r\n";
  out += "\r\n";
  // The newest month first, as a reader looks for it.
  for (auto it = champions.rbegin(); it != champions.rend(); ++it)
    out += " " + TwoDigits(it->month) + "-" + std::to_string(it->year) + ".) " + Fit(it->name, 23) +
           "  " + Fit(it->board_name, 24) + base::BulletinMoney(it->cash) + "\r\n";
  out += "\r\n";
  out += CreditLine();
  return out;
}

}  // namespace national
