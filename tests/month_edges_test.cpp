// The month's edges on the league's own files: the first caller of a new month over several
// sessions, two resets in a row, a month marker from a clock set back, money doubled to the
// limit, and a caller named as a placeholder king.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/money.h"
#include "base/numbers.h"
#include "base/text.h"
#include "game/game.h"
#include "league/admin.h"
#include "league/records.h"
#include "league/session.h"
#include "platform/linux_basics.h"
#include "support/fakes.h"
#include "support/session_runner.h"
#include "sysop/sysop.h"

namespace {

using league::PlayerRecord;
using league::PotRecord;

using fakes::DatesOf;

// December's league: ALICE leads, JOHN DOE last played on the 30th.
struct December {
  fakes::TempDir dir;
  platform::RealFiles files{dir.path()};
  fakes::FakeClock clock;
  December() {
    PlayerRecord alice = fakes::NewPlayer("ALICE", 90000, 12, 30, 2026);
    PlayerRecord john = fakes::NewPlayer("JOHN DOE", 20000, 12, 30, 2026);
    alice.pulls = john.pulls = 3;
    john.runs_today = 7;
    dir.Write("PLAYERS.DAT", league::EncodePlayer(alice) + league::EncodePlayer(john));
    PotRecord pot;
    league::SetText(pot.king_name, "ALICE");
    pot.purse = 30000;
    pot.king_day = 20;
    pot.king_month = 12;
    pot.king_full_pulls = 1;
    dir.Write("PULLPOT.DAT", league::EncodePot(pot));
    dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
    dir.Write("MONTHIGH.TXT", " 1.) NOVEMBER'S BEST   $1\r\n");
    dir.Write("HIGHPLYR.TXT", " 1.) ALICE             $90,000\r\n");
    dir.Write("TALVO.LDG", "");
  }
  PlayerRecord Stored(int n) const {
    return league::DecodePlayer(dir.Read("PLAYERS.DAT").substr((n - 1) * 94, 94));
  }
  PotRecord StoredPot() const { return league::DecodePot(dir.Read("PULLPOT.DAT")); }
};

struct Caller {
  std::vector<std::string> notices;
  platform::Files* files;
  league::Session s;
  Caller(platform::Files& f, platform::Clock& clock, std::string_view name, league::Dates dates)
      : files(&f), s(files, clock) {
    s.notice = [this](const std::string& l) { notices.push_back(l); };
    s.SetCaller(name, 1, "THE SYSOP", "TEST BBS");
    s.SetDates(dates);
  }
  league::Loaded Load() {
    EXPECT_FALSE(s.Claim());
    return s.Load();
  }
  void Runs(int n) {
    PlayerRecord after = s.Player();
    after.runs_today = static_cast<int16_t>(after.runs_today + n);
    after.pulls = static_cast<int16_t>(after.pulls + n);
    after.cash -= 100 * n;
    s.Change([&](PlayerRecord& p) { p = after; });
    EXPECT_EQ(s.StoreRun(after, {}).kind, league::Stored::kStored);
  }
  bool Told(std::string_view text) const {
    for (const auto& n : notices)
      if (n.find(text) != std::string::npos) return true;
    return false;
  }
};

// The month's first caller starts it; his record is the new month's from that moment, so his
// later sessions that day are the same day (no runs given back) and a reign crowned in the new
// month stands.
TEST(MonthEdges, TheMonthsFirstCallerOverThreeSessions) {
  December d;
  d.clock.date = {2027, 1, 1};
  const league::Dates jan1 = DatesOf(1, 1, 2027);
  for (int session = 1; session <= 3; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    Caller john(d.files, d.clock, "JOHN DOE", jan1);
    const league::Loaded loaded = john.Load();
    ASSERT_FALSE(loaded.refusal);
    EXPECT_EQ(loaded.newMonth, session == 1);
    EXPECT_EQ(john.s.Player().runs_today, 4 * (session - 1));
    EXPECT_FALSE(john.s.EndExpiredReign().departed);
    john.Runs(4);
    const PlayerRecord stored = d.Stored(1);
    EXPECT_EQ(stored.last_month, 1);
    EXPECT_EQ(stored.last_day, 1);
    EXPECT_EQ(stored.last_year, 2027);
    EXPECT_EQ(stored.runs_today, 4 * session);
    john.s.Ended("quit", "");
    if (session == 1) {
      // ALICE comes in, rejoins the new month, and takes the title on the 1st.
      Caller alice(d.files, d.clock, "ALICE", jan1);
      ASSERT_FALSE(alice.Load().refusal);
      alice.s.Change([](PlayerRecord& p) { p.cash -= 1000, p.full_pulls = 0; });
      EXPECT_EQ(alice.s.TakePurse({2027, 1, 1}, 1000).kind, league::Stored::kStored);
      EXPECT_EQ(d.Stored(2).last_month, 1);
      alice.s.Ended("quit", "");
    }
  }
  const PotRecord pot = d.StoredPot();
  EXPECT_EQ(base::TrimRight(league::Text(pot.king_name)), "ALICE");
  EXPECT_EQ(pot.king_month, 1);
}

// The second of two resets finds no records: the champion the first one wrote stays.
TEST(MonthEdges, TwoResetsKeepTheChampion) {
  December d;
  d.clock.date = {2026, 12, 31};
  for (int reset = 1; reset <= 2; ++reset) {
    SCOPED_TRACE("reset " + std::to_string(reset));
    sysop::Output o;
    ASSERT_EQ(sysop::RunCommand({"reset"}, d.files, d.clock, 1000, o), sysop::kOk) << o.err;
    EXPECT_NE(d.dir.Read("MONTHIGH.TXT").find("ALICE"), std::string::npos)
        << d.dir.Read("MONTHIGH.TXT");
    EXPECT_NE(o.out.find("last month's champion: "), std::string::npos) << o.out;
  }
}

// A marker dated ahead of the clock by more than a day of a later month (a clock set back
// after it was written) is named by check and mended like a marker without a date; one a day
// ahead is a node whose clock runs a little fast, and stands.
TEST(MonthEdges, AMarkerAheadOfTheClock) {
  struct Case {
    const char* marker;
    bool damaged;
  };
  const Case kCases[] = {
      {"03-01-2030\r\n", true},
      {"01-01-2027\r\n", false},  // December 31st: tomorrow's month
      {"01-02-2027\r\n", true},
      {"12-01-2026\r\n", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.marker);
    December d;
    d.clock.date = {2026, 12, 31};
    d.dir.Write("NUMONTH.DAT", c.marker);
    sysop::Output o;
    const int status = sysop::RunCommand({"check"}, d.files, d.clock, 1000, o);
    EXPECT_EQ(o.out.find("NUMONTH.DAT: sound") == std::string::npos, c.damaged) << o.out;
    if (!c.damaged) {
      EXPECT_EQ(status, sysop::kOk) << o.out;
      continue;
    }
    EXPECT_NE(status, sysop::kOk);
    EXPECT_NE(o.out.find("after today (12-31-2026)"), std::string::npos) << o.out;
    // The next load mends it the way check --repair would: the month goes on, started today.
    Caller john(d.files, d.clock, "JOHN DOE", DatesOf(12, 31, 2026));
    ASSERT_FALSE(john.Load().refusal);
    EXPECT_EQ(d.dir.Read("NUMONTH.DAT"), "12-31-2026\r\n");
    EXPECT_TRUE(john.Told("after today")) << (john.notices.empty() ? "" : john.notices[0]);
    EXPECT_EQ(d.dir.Read("PLAYERS.DAT").size(), 2u * 94);  // no month was started
  }
}

// A caller whose name is a placeholder king's, once crowned, is the king: his statistics are
// kept, he is told he is king, and his reign ends as any other.
TEST(MonthEdges, APlaceholderNameNeverStandsForACaller) {
  for (const char* name : {"The AUTHOR!  ;)", "Gave Up His Title!"}) {
    SCOPED_TRACE(name);
    December d;
    d.clock.date = {2026, 12, 22};
    {
      Caller king(d.files, d.clock, name, DatesOf(12, 22, 2026));
      ASSERT_FALSE(king.Load().refusal);
      king.s.Change([](PlayerRecord& p) { p.cash -= 1000; });
      ASSERT_EQ(king.s.TakePurse({2026, 12, 22}, 1000).kind, league::Stored::kStored);
      king.s.Ended("quit", "");
    }
    EXPECT_EQ(base::TrimRight(league::Text(d.StoredPot().king_name)), name);
    {
      Caller again(d.files, d.clock, name, DatesOf(12, 22, 2026));
      EXPECT_TRUE(again.Load().callerIsKing);
      EXPECT_GE(d.StoredPot().king_full_pulls, 1);
      again.s.Ended("quit", "");
    }
    // A caller who last played three days on finds his reign over, as anybody's would be.
    d.clock.date = {2026, 12, 30};
    Caller later(d.files, d.clock, "JOHN DOE", DatesOf(12, 30, 2026));
    ASSERT_FALSE(later.Load().refusal);
    const league::ReignEnd end = later.s.EndExpiredReign();
    ASSERT_TRUE(end.departed);
    EXPECT_EQ(base::TrimRight(*end.departed), name);
  }
}

// The authors' key doubles cash up to the largest amount a record shows, and no further:
// never infinity, never no number, in the record or in the purse after a run.
TEST(MonthEdges, TheAuthorsKeyToTheLimit) {
  fakes::Harness h;
  h.StartSession();
  h.door->settings.AuthorNames = {"JOHN DOE"};
  h.dir.Write("NUMONTH.DAT", "12-01-2026\r\n");
  h.dir.Write("PLAYERS.DAT", league::EncodePlayer(fakes::NewPlayer("JOHN DOE", 20000, 12, 22, 2026)));
  game::Game g(*h.door);
  g.SetDateValues();
  g.LoadPlayer();
  for (int i = 0; i < 1100; ++i) g.AuthorsKey();
  g.SavePlayer();
  const PlayerRecord stored = league::DecodePlayer(h.dir.Read("PLAYERS.DAT"));
  EXPECT_EQ(stored.cash, base::kLargestDollars);
  EXPECT_EQ(base::WholeDollars(stored.cash), static_cast<int64_t>(base::kLargestDollars));
  // A fee that would take the purse past every number is left out; the purse stays a number.
  g.AddToPurse(std::numeric_limits<double>::max());
  g.AddToPurse(std::numeric_limits<double>::max());
  const PotRecord pot = league::DecodePot(h.dir.Read("PULLPOT.DAT"));
  EXPECT_TRUE(std::isfinite(pot.purse)) << pot.purse;
  EXPECT_EQ(base::CappedMoney(std::numeric_limits<double>::infinity()), base::kLargestDollars);
  EXPECT_EQ(base::CappedMoney(-std::numeric_limits<double>::infinity()), -base::kLargestDollars);
  EXPECT_EQ(base::CappedMoney(std::nan("")), 0);
}

}  // namespace
