// The stranger's deal: both questions, the five outcomes, the summary and the saves.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/game.h"
#include "support/fakes.h"
#include "support/vterm_screen.h"

namespace {

// A caller with 7000 cash, so hearing the offer costs exactly 1000.
struct Pit {
  fakes::Harness h;
  std::unique_ptr<game::Game> g;

  Pit() {
    h.StartSession();
    g = std::make_unique<game::Game>(*h.door);
    league::PlayerRecord john;
    league::SetText(john.name, "JOHN DOE");
    john.cash = 7000;
    // The record goes in as player 1, and StoredCash later decodes the start of PLAYERS.DAT to
    // find it again.
    g->League().Take(john, 1);
  }
  // The keys are queued before the call because StrangersDeal returns only when the deal is over.
  // A full run needs three: one for each question and one for the summary.
  void Deal(std::string_view keys) {
    h.line().Type(keys);
    g->StrangersDeal();
  }
  // Reads the file rather than the game's copy, so a test can tell a change in memory from one
  // that was saved.
  double StoredCash() const { return league::DecodePlayer(h.dir.Read("PLAYERS.DAT")).cash; }
  // What the caller's terminal shows now.
  std::unique_ptr<fakes::VtermScreen> Screen() {
    // Replays everything sent since the session started into a fresh terminal, so later output
    // overwrites earlier output as it would for the caller.
    auto s = std::make_unique<fakes::VtermScreen>();
    s->Feed(h.line().sent);
    return s;
  }
};

TEST(Deal, FiveOutcomes) {
  struct Case {
    const char* name;
    // The first draw picks the outcome: 0.0, 0.2, 0.4, 0.6 and 0.8 give 1 to 5. The second sets
    // the amount as 1 plus the whole part of draw times range. For outcomes 1 and 2 the range is
    // the starting 7000, not the 6000 left, so 0.5 gives 3501 and 0.99 gives 6931, more than the
    // caller still has. Outcome 4 ignores the amount draw and takes the 6000.
    double pick, amountDraw;
    double cash;
    const char* first;
    const char* second;
    const char* amountLine;
    // Empty means row 20 must be blank. The line belongs to outcome 4, not to being broke: outcome
    // 2 can also end at 0 cash and shows none.
    const char* closing;
  };
  constexpr Case kCases[] = {
      // Outcome 1: 1 up to the starting cash, on top of what the cost left.
      {"1 pays", 0.0, 0.5, 6000 + 3501,
       "  You invested with the stranger and found out that it WASN'T a Hoax as",
       "             you thought it might be!  It paid you 3501.00!", "Investment Gain  : 3501.00",
       ""},
      {"2 costs", 0.2, 0.5, 6000 - 3501,
       " You invested with the stranger and found out that it WAS a Hoax as you",
       "             thought it might be!  It COST you 3501.00!", "Investment Loss  : 3501.00", ""},
      {"2 costs more than is left", 0.2, 0.99, 0,
       " You invested with the stranger and found out that it WAS a Hoax as you",
       "             thought it might be!  It COST you 6931.00!", "Investment Loss  : 6931.00", ""},
      {"3 pays up to 75000", 0.4, 0.5, 6000 + 37501,
       "  Days go by and you tend to think that you were taken by this stranger",
       "  then suddenly a check is in the mail!  That GAMBLE PAID OFF 37501.00!",
       "Investment Gain  : 37501.00", ""},
      {"4 takes everything", 0.6, 0.5, 0,
       "  You watch America's Most Wanted and see this person is amongst the 10 ",
       "             MOST WANTED in your state!  You LOST 6000.00!", "Investment Loss  : 6000.00",
       "Gotta watch who ya DEAL with!  Yer BRoKe!  See ya tomorrow!"},
      {"5 pays up to 200000", 0.8, 0.5, 6000 + 100001,
       "  The Person that you met was Horace Bankwell and the deal he offered you  ",
       "              PAYS off!  This deal was worth 100001.00!", "Investment Gain  : 100001.00",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pit p;
    p.h.random.values = {c.pick, c.amountDraw};
    p.Deal("yyx");
    EXPECT_DOUBLE_EQ(p.g->League().Player().cash, c.cash);
    EXPECT_DOUBLE_EQ(p.StoredCash(), c.cash);
    // No main background in the folder, so the deal's last screen stays up.
    auto s = p.Screen();
    // Compared at full length, since some of these texts end in blanks that a trimmed row would
    // lose.
    EXPECT_EQ(s->Text(7, 4, static_cast<int>(strlen(c.first))), c.first);
    EXPECT_EQ(s->Text(8, 4, static_cast<int>(strlen(c.second))), c.second);
    EXPECT_EQ(s->RowTrimmed(12), "   Starting Balance : 7000.00");
    EXPECT_EQ(s->RowTrimmed(13), "   Cost of Investing: 1000.00");
    EXPECT_EQ(s->RowTrimmed(14), "   " + std::string(c.amountLine));
    EXPECT_EQ(s->Text(16, 4, 18), "Cash Remaining   :");
    EXPECT_EQ(s->RowTrimmed(20), *c.closing ? "         " + std::string(c.closing) : "");
  }
}

TEST(Deal, AHangUpAtTheSummaryLeavesNoNegativeCashStored) {
  struct Case {
    const char* name;
    double pick, amountDraw;
    double stored;
  };
  constexpr Case kCases[] = {
      {"a loss beyond the cash", 0.2, 0.99, 0},  // 7000 - 1000 - 6931 would be -931
      {"a loss that leaves some", 0.2, 0.5, 6000 - 3501},
      {"a gain", 0.0, 0.5, 6000 + 3501},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pit p;
    p.h.random.values = {c.pick, c.amountDraw};
    // No third key is queued, so the summary is left waiting and the wait has to poll the console
    // source set below.
    p.h.line().Type("yy");
    // The caller hangs up while the summary waits for its key.
    p.h.console().source = [&p] {
      if (p.h.line().sent.find("Cash Remaining") != std::string::npos)
        p.h.line().carrierLost = true;
      // An empty string means the sysop pressed nothing, so only the lost carrier can end the
      // wait.
      return std::string();
    };
    // Ends gives -1 when the call returns normally; any other value is the exit code of a session
    // that ended inside it.
    EXPECT_NE(p.h.Ends([&] { p.g->StrangersDeal(); }), -1);  // the program ended there
    EXPECT_TRUE(p.h.line().carrierLost);
    EXPECT_DOUBLE_EQ(p.StoredCash(), c.stored);
  }
}

TEST(Deal, LossesInRedGainsInWhite) {
  struct Case {
    double pick;
    int fg;
  };
  // Outcomes 2 and 4 are the losses, hence 12 for those and 15 for the rest.
  constexpr Case kCases[] = {{0.0, 15}, {0.2, 12}, {0.4, 15}, {0.6, 12}, {0.8, 15}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pick);
    Pit p;
    p.h.random.values = {c.pick, 0.5};
    p.Deal("yyx");
    auto s = p.Screen();
    EXPECT_EQ(s->Cell(7, 6).fg, c.fg);
    EXPECT_EQ(s->Cell(8, 20).fg, c.fg);
  }
}

TEST(Deal, DeclinesCostNothingButSave) {
  struct Case {
    const char* name;
    const char* keys;
    // Both values are drawn together before the cost is shown, so refusing to pay still uses them
    // up, while refusing the stranger leaves both.
    size_t drawsLeft;  // the outcome is drawn once the first question is accepted
    bool sawCost;
  };
  constexpr Case kCases[] = {
      {"no to the stranger", "n", 2, false},
      {"Enter, then no to paying", "\rn", 0, true},
      {"yes, then another key", "Yq", 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pit p;
    p.g->League().Change([&](league::PlayerRecord& r) {
      r.pulls = 9;
    });  // an unsaved change the deal's save must carry
    p.h.random.values = {0.0, 0.5};
    p.Deal(c.keys);
    // The 1000 is taken only on a yes to the second question, so even a caller who saw the price
    // keeps the full 7000.
    EXPECT_DOUBLE_EQ(p.g->League().Player().cash, 7000);
    EXPECT_DOUBLE_EQ(p.StoredCash(), 7000);
    EXPECT_EQ(league::DecodePlayer(p.h.dir.Read("PLAYERS.DAT")).pulls, 9);
    EXPECT_EQ(p.h.random.values.size(), c.drawsLeft);
    const bool cost = p.h.line().sent.find(" to see what it is that he has ") != std::string::npos;
    EXPECT_EQ(cost, c.sawCost);
    EXPECT_EQ(p.h.line().sent.find("Starting Balance"), std::string::npos);
  }
}

TEST(Deal, EnterIsYesAtBothQuestions) {
  Pit p;
  p.h.random.values = {0.0, 0.0};  // outcome 1 paying 1
  p.Deal("\r\rx");
  // 7000 less the cost of 1000, plus the smallest gain: a draw of 0.0 adds nothing to the 1.
  EXPECT_DOUBLE_EQ(p.g->League().Player().cash, 6001);
}

TEST(Deal, TheQuestionsOnScreen) {
  Pit p;
  p.h.random.values = {0.0, 0.5};
  p.h.line().Type("y");
  p.h.line().Type("n");
  p.g->StrangersDeal();
  fakes::VtermScreen s;
  const std::string& sent = p.h.line().sent;
  // Up to the caller's answer: the first question.
  const size_t answer = sent.find('y', sent.find("/n)"));
  // The answer's echo marks the cut. Feeding only the bytes before it freezes the first question,
  // which the second one then draws over.
  s.Feed(std::string_view(sent).substr(0, answer));
  const std::string ask = "..a man walks up to you in the pit area and says...'I would like to";
  const std::string ask2 = "proposition you with a DEAL?'      ...Do you go for it?  (Y/n)";
  EXPECT_EQ(s.Text(7, 7, static_cast<int>(ask.size())), ask);
  EXPECT_EQ(s.Text(8, 10, static_cast<int>(ask2.size())), ask2);
  EXPECT_EQ(s.CursorRow(), 8);
  // The question fills columns 10 to 71, so the cursor waits one blank column after it.
  EXPECT_EQ(s.CursorCol(), 73);
  EXPECT_NE(s.Row(5).find(" HZB Corporate HDQTRS "), std::string::npos);
  EXPECT_NE(s.Row(10).find(" International "), std::string::npos);
  // Goes into the same terminal, so the second question is drawn on top of the first, as the
  // caller sees it.
  s.Feed(std::string_view(sent).substr(answer));
  EXPECT_NE(s.Row(5).find(" SPARKLIN' Diamonds "), std::string::npos);
  EXPECT_NE(s.Row(10).find(" Investors Inc. "), std::string::npos);
  // The six trailing blanks matter: the first question's text on this row ran to column 73, and
  // leftovers of it in columns 66 to 71 would show here.
  EXPECT_EQ(s.Text(7, 12, 60), "It will cost you 1000.00 to see what it is that he has      ");
}

TEST(Deal, RedrawsTheMainBackground) {
  Pit p;
  // Must exist before the deal runs; the other tests leave it out so that the deal's own screen
  // stays readable.
  p.h.dir.Write("VELM3.ANS", "<main background>");
  p.Deal("n");
  const std::string& sent = p.h.line().sent;
  // The marker is 17 characters long, so this also proves that nothing is sent after the
  // background, even when the stranger is turned down.
  EXPECT_EQ(sent.substr(sent.size() - 17), "<main background>");
}

}  // namespace
