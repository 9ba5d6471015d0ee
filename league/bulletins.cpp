// SCORES.TXT, HIGHPLYR.TXT and MONTHIGH.TXT from the standings.
#include "league/bulletins.h"

#include <cstdint>

#include "base/cp437.h"
#include "base/numbers.h"
#include "base/text.h"
#include "league/web.h"

namespace league {

using base::operator""_cp;

namespace {

// Lays out the standings as fixed bulletin text and puts it on disk. LeaderLine and ScoresText
// only build strings from rows already ranked, taking the first row as the leader; PublishOutputs
// writes them, then the web pages if a folder is named. A failure in one output is noted and does
// not stop the rest.
constexpr std::size_t kListed = 20;
constexpr std::string_view kCredit = "  TALVO TRACTOR PULL  ";  // 22 characters
static_assert(kCredit.size() == 22);

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

std::string Repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace

std::string LeaderLine(const Standings& s) {
  // Calling front() on an empty vector is undefined, so a league without players must leave here.
  if (s.players.empty()) return "";
  const StandingsRow& p = s.players.front();
  return " 1.) " + p.name + " " + BulletinMoney(p.cash) + "\r\n";
}

std::string ScoresText(const Standings& s) {
  std::string scores = "\r\n";
  scores += Blanks(15) + "HZB NATIONALS TRACTOR PULL  v1.20 / TOP 10 SCORES\r\n";
  scores += "\r\n";
  scores += "      PLAYERS NAME              LAST PLAYED ON             SCORE\r\n";
  scores += "\r\n";
  const std::size_t listed = s.players.size() < kListed ? s.players.size() : kListed;
  for (std::size_t r = 1; r <= listed; ++r) {
    const StandingsRow& p = s.players[r - 1];
    if (r <= 9) scores += ' ';  // one- and two-digit places end in the same column
    scores += base::PlainNum(static_cast<int64_t>(r)) + ".) " + p.stored_name + Blanks(5) +
              std::string(base::TrimRight(p.stored_last_played)) + Blanks(4) +
              BulletinMoney(p.cash) + "\r\n";
  }
  scores += "\r\n";
  // After two blanks the rule is 10 + 15 + 22 + 15 + 10 = 72 columns; the static_assert keeps a
  // changed credit from shifting its right end.
  scores += "  " + Repeat("─"_cp, 10) + Repeat("═"_cp, 15) + std::string(kCredit) +
            Repeat("═"_cp, 15) + Repeat("─"_cp, 10) + "\r\n";
  return scores;
}

bool PublishOutputs(platform::Files& files, const Standings& s, const Publishing& where,
                    const std::function<void(const std::string&)>& note) {
  bool ok = true;
  auto replace = [&](std::string_view name, std::string_view data) {
    if (files.WriteAtomic(name, data)) return;
    note("Could not write " + std::string(name) + "; the old file was kept");
    ok = false;
  };
  if (where.bulletins) {
    // With no players the old HIGHPLYR.TXT stays as it is, while SCORES.TXT is still replaced, by
    // its headings and closing rule alone.
    if (!s.players.empty()) replace(kHighFile, LeaderLine(s));
    replace(kScoresFile, ScoresText(s));
  }
  if (!where.webFolder.empty()) {
    const WebWrite web = WriteWebPages(where.webBase ? *where.webBase : files, where.webFolder, s,
                                       where.now, where.national ? &*where.national : nullptr);
    if (!web.ok) {
      note("Could not write the web pages: " + web.failure);
      ok = false;
    }
  }
  return ok;
}

}  // namespace league
