// The parts store: offers, purchases, refusals and the prices they leave.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/game.h"
#include "support/fakes.h"
#include "support/vterm_screen.h"

namespace {

// What the caller read, without the escape sequences between the coloured pieces.
std::string Visible(std::string_view sent) {
  // Drops each run from ESC [ to its final byte, a character from 0x40 to 0x7e, so "\x1b[1;31mA"
  // becomes "A". A sequence that never ends swallows the rest of the text, and an ESC without the
  // bracket is kept.
  std::string out;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
      // The bracket has to be stepped over first: it lies in the range of final bytes itself and
      // would end the scan at once.
      i += 2;
      while (i < sent.size() && !(sent[i] >= 0x40 && sent[i] <= 0x7e)) ++i;
      continue;
    }
    out += sent[i];
  }
  return out;
}

// A caller in the store with round prices. Built afresh for every case.
struct Store {
  // Declared before g so that it is destroyed after it, since the game is built on the harness's
  // door.
  fakes::Harness h;
  std::unique_ptr<game::Game> g;

  Store() {
    h.StartSession();
    g = std::make_unique<game::Game>(*h.door);
    league::PlayerRecord p;
    league::SetText(p.name, "JOHN DOE");
    p.cash = 10000;
    p.motor_grade = 1;
    p.weight_tons = 5;
    // More than the 10000 in cash, so a motor cannot be bought until a test changes the cash.
    p.next_motor_price = 13500;
    g->League().Take(p, 0);
    auto& s = g->state;
    // Set by hand and not a sixth of the cash above; as a round figure it is easy to recognise in
    // the new motor price.
    s.cash_sixth = 100;
    s.plate_price = 500;
    s.tire_price = 1000;
    s.nitro_price = 300;
    s.tire_tread = 40;
    s.nitro_units = 0;
    s.month_name = "December";
    league::Dates dates;
    dates.day_text = "22";
    dates.year_text = "2026";
    g->League().SetDates(dates);
  }
  // keys are the caller's, then Q to leave: one every 1.5 s, so none is typed ahead of a
  // message's one-second pause (which drops what was typed ahead).
  void Visit(std::string_view keys) {
    const std::string all = std::string(keys) + "q";
    // The whole visit is scheduled before PitStop runs, because that call returns only when the
    // visit is over. For the keys "22" the presses come at 0 and 1500 ms and the q at 3000 ms.
    // Each callback holds its own copy of the character, as it runs after the loop has moved on.
    for (std::size_t i = 0; i < all.size(); ++i)
      h.clock.After(1500 * static_cast<int64_t>(i),
                    [this, k = all[i]] { h.line().Type(std::string(1, k)); });
    g->PitStop();
  }
  // Searches everything sent since the session began, so a message still counts after it has been
  // overdrawn. Shows, by contrast, sees only what is on the local screen when it is called.
  bool Saw(std::string_view text) { return Visible(h.line().sent).find(text) != std::string::npos; }
  // The local screen holds text at row, col.
  testing::AssertionResult Shows(int row, int col, std::string_view text) {
    // Columns count from 1 and string positions from 0.
    const std::string there = h.Row(row).substr(static_cast<size_t>(col - 1), text.size());
    if (there == text) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "row " << row << " col " << col << ": \"" << there << '"';
  }
};

TEST(PitStop, MotorNeedsMoreThanItsPrice) {
  struct Case {
    const char* name;
    double cash;
    int grade;
    double cashAfter, priceAfter;
    int gradeAfter;
    const char* message;
  };
  // The price must be exceeded, not just met. With 13501 the purchase leaves 1 and sets the next
  // price to 27002 + 100 = 27102. The top-grade row has plenty of cash, so its refusal can only
  // come from the grade.
  constexpr Case kCases[] = {
      {"cash equal to the price", 13500, 1, 13500, 13500, 1, "Not enough greenbacks Jack! "},
      // The next grade costs twice the cash before paying, plus a sixth of the session's cash.
      {"one dollar more", 13501, 1, 1, 13501 * 2 + 100, 2,
       "Current Torque Level Pulling Motor - 2 (Computerized)"},
      {"top grade", 99999, 5, 99999, 13500, 5,
       "You got the TOP PULLING MOTOR that we make already! "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Store s;
    s.g->League().Change([&](league::PlayerRecord& r) { r.cash = c.cash; });
    s.g->League().Change(
        [&](league::PlayerRecord& r) { r.motor_grade = static_cast<int16_t>(c.grade); });
    s.Visit("1");
    EXPECT_DOUBLE_EQ(s.g->League().Player().cash, c.cashAfter);
    EXPECT_DOUBLE_EQ(s.g->League().Player().next_motor_price, c.priceAfter);
    EXPECT_EQ(s.g->League().Player().motor_grade, c.gradeAfter);
    EXPECT_TRUE(s.Saw(c.message));
  }
}

TEST(PitStop, TopGradeOffer) {
  Store s;
  s.g->League().Change([&](league::PlayerRecord& r) { r.motor_grade = 5; });
  // With no keys but the closing q, the checks below see the store as it is first drawn.
  s.Visit("");
  EXPECT_TRUE(s.Shows(13, 7, "{1} Higher Grade Pull'n Motor $ N/A until sometime in '94 !      "));
  EXPECT_TRUE(s.Shows(6, 15, "Current Torque Level Pulling Motor - 5 (Precision Plus+) "));
}

TEST(PitStop, TiresTwiceDoubleThePrice) {
  Store s;
  // Any start value other than 10 will do: the 10 expected below must then come from the
  // purchases.
  s.g->state.tire_grip = -2;
  s.Visit("22");
  // The first pair costs 1000 and doubles the price to 2000; the second costs 2000 and leaves it
  // at 4000.
  EXPECT_DOUBLE_EQ(s.g->League().Player().cash, 10000 - 1000 - 2000);
  EXPECT_DOUBLE_EQ(s.g->state.tire_price, 4000);
  EXPECT_EQ(s.g->state.tire_grip, 10);
  EXPECT_EQ(s.g->state.tire_tread, 100);
  EXPECT_TRUE(s.Saw("Good Tread on these bad boys!"));
  EXPECT_TRUE(s.Shows(14, 7, "{2} 2 Super Snob Knobby Tires $ 4000.00  (2 rear)"));
  EXPECT_TRUE(s.Shows(7, 15, "Current Rear Tire Status           - 100  %           "));
}

TEST(PitStop, TiresAndNitroAtTheirPrice) {
  struct Case {
    const char* name;
    const char* key;
    double cash, cashAfter;
    int tread, units;
    const char* message;
  };
  // Tires cost 1000, one nitro service 300; the exact price is enough.
  constexpr Case kCases[] = {
      {"tires a dollar short", "2", 999, 999, 40, 0, "Not enough moolah... Gramps!"},
      {"tires at the price", "2", 1000, 0, 100, 0, "Good Tread on these bad boys!"},
      {"nitro a dollar short", "4", 299, 299, 40, 0, "Not enough Cash... Dirt Merchant!!!!  "},
      {"nitro at the price", "4", 300, 0, 40, 1, "{4} NITRAX-NITRO Fluid        $ 700.00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Store s;
    s.g->League().Change([&](league::PlayerRecord& r) { r.cash = c.cash; });
    s.Visit(c.key);
    EXPECT_DOUBLE_EQ(s.g->League().Player().cash, c.cashAfter);
    // Tread and nitro units are both checked in every row, so a purchase of one that changed the
    // other would show up.
    EXPECT_EQ(s.g->state.tire_tread, c.tread);
    EXPECT_EQ(s.g->state.nitro_units, c.units);
    // In the last nitro row the text is the redrawn offer, at the price after the sale: 300 * 2 +
    // 100 = 700.
    EXPECT_TRUE(s.Saw(c.message));
  }
}

TEST(PitStop, NitroOnStrikeAtTenUnits) {
  Store s;
  s.g->state.nitro_units = 10;
  s.g->state.nitro_potential = 100;
  s.Visit("4\r");
  EXPECT_DOUBLE_EQ(s.g->League().Player().cash, 10000);
  EXPECT_EQ(s.g->state.nitro_units, 10);
  EXPECT_TRUE(s.Saw("       No More NITRO!  -  NITRAX IMPORTERS ON STRIKE!       "));
  EXPECT_TRUE(s.Saw("{4} NITRAX-NITRO Fluid        $ Out of Stock!"));
}

TEST(PitStop, DonatedNitroTopsUpToTen) {
  Store s;
  // Units and potential go together, ten points to a unit, so three services must end at 10 and
  // 100.
  s.g->state.nitro_units = 7;
  s.g->state.nitro_potential = 70;
  // Three services at 300, 700 and 1500 (each twice the last plus 100), then the strike.
  s.Visit("4444\r");
  EXPECT_EQ(s.g->state.nitro_units, 10);
  EXPECT_EQ(s.g->state.nitro_potential, 100);
  EXPECT_DOUBLE_EQ(s.g->League().Player().cash, 10000 - 300 - 700 - 1500);
  // The third service leaves 1500 * 2 + 100 = 3100. The fourth key is refused and must not raise
  // the price again.
  EXPECT_DOUBLE_EQ(s.g->state.nitro_price, 3100);
  EXPECT_TRUE(s.Saw("NITRAX IMPORTERS ON STRIKE!"));
}

TEST(PitStop, Plates) {
  struct Case {
    const char* name;
    double cash, price;
    const char* keys;
    double cashAfter;
    int weightAfter, bought, soldOut;
    // One text per row: rows with the same cash and keys repeat a visit to look for another line
    // of it.
    const char* message;
  };
  // The most a caller can buy is limited by his cash and by the ten plates. With 1000 at 300 each
  // the limit is 3, so asking for 9 buys 3 for 900 and leaves 100. With 1000 at 333.75 it is 2,
  // charged at 333 each, which leaves 334 and not 332.50. A million would pay for far more than
  // ten, but only ten are sold.
  constexpr Case kCases[] = {
      {"fewer than the maximum", 10000, 500, "34\r\r", 8000, 9, 4, 0,
       "Final Cost:  4 @ $500.00 = $2000.00"},
      {"4 then 6 sell out", 10000, 500, "34\r\r36\r\r3", 5000, 15, 10, 1,
       "               W A R N I N G  -  O V E R L O A D !!!"},
      {"more than allowed buys the maximum", 1000, 300, "39\r\r", 100, 8, 3, 0,
       "Insufficient Funds!!!! - Reducing your amount of Plates! "},
      {"more than allowed: cost line", 1000, 300, "39\r\r", 100, 8, 3, 0,
       "Final Cost  :  3 @ $300.00 = $900.00"},
      // Exactly the maximum is charged at the whole-dollar price.
      {"the maximum", 1000, 333.75, "32\r\r", 334, 7, 2, 0, " Thanx fer the bis... bro!"},
      {"the maximum: cost line", 1000, 333.75, "32\r\r", 334, 7, 2, 0,
       " Final Cost  :  2 @ $333.00 = $666.00"},
      {"ten at most in one go", 1e6, 500, "310\r", 1e6 - 5000, 15, 10, 1,
       " Maximum Plates allowable to purchased this turn = 10"},
      {"a non-number buys nothing", 10000, 500, "3x\r\r", 10000, 5, 0, 0,
       "Final Cost:  0 @ $500.00 = $0.00"},
      {"a negative number returns quietly", 10000, 500, "3-1", 10000, 5, 0, 0, " How Many? "},
      {"no money", 499, 500, "3", 499, 5, 0, 0,
       "Yo... Dude!  No Greens...No Beans... Know what I means? "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Store s;
    s.g->League().Change([&](league::PlayerRecord& r) { r.cash = c.cash; });
    s.g->state.plate_price = c.price;
    s.Visit(c.keys);
    EXPECT_DOUBLE_EQ(s.g->League().Player().cash, c.cashAfter);
    // Each plate weighs one ton, so the expected weight is the starting 5 plus the plates bought.
    EXPECT_EQ(s.g->League().Player().weight_tons, c.weightAfter);
    EXPECT_EQ(s.g->state.plates_bought, c.bought);
    EXPECT_EQ(s.g->state.plates_sold_out, c.soldOut);
    EXPECT_TRUE(s.Saw(c.message)) << Visible(s.h.line().sent);
  }
}

TEST(PitStop, SoldOutPlatesShowOutOfStock) {
  Store s;
  // Only the count is set, not plates_sold_out, so the visit itself has to raise that flag.
  s.g->state.plates_bought = 10;
  s.Visit("3");  // the overload warning marks them sold out; the next round shows it
  EXPECT_TRUE(s.g->state.plates_sold_out);
  EXPECT_TRUE(s.Saw("{3} 1 Ton. Weight Plates      $ Out of Stock!  (1) w/suspension)"));
  EXPECT_TRUE(s.Saw("W A R N I N G  -  O V E R L O A D !!!"));
}

TEST(PitStop, SetUpPanelAndDateLine) {
  Store s;
  s.g->state.nitro_potential = 30;
  s.Visit("");
  EXPECT_TRUE(s.Shows(4, 17, "-=-=-=-=-=-=* Your Tractor Set-Up *=-=-=-=-="));
  EXPECT_TRUE(s.Shows(7, 15, "Current Rear Tire Status           - 40  %           "));
  EXPECT_TRUE(s.Shows(8, 15, "Current Nitro/Nitrax Potential     - 30  %"));
  EXPECT_TRUE(s.Shows(9, 15, "Current Tractor Weight             - 5 Tons."));
  // 63 characters: column 40 - 31.
  EXPECT_TRUE(s.Shows(11, 9, "-=-=-=-=-=-=* On Sale Today - December 22, 2026 *=-=-=-=-=-=-=-"));
  // The offer names the grade above the one owned: the player has grade 1, and "Computerized" is
  // the name of grade 2.
  EXPECT_TRUE(s.Shows(13, 7, "{1} Higher Grade Pull'n Motor $ 13500.00 (Computerized)    "));
  EXPECT_TRUE(s.Shows(22, 30, " Available Cash: $ 10000.00 "));
}

TEST(PitStop, NoTreadsAtAll) {
  Store s;
  // One per cent already counts as bare: the words replace the percentage before the tread reaches
  // zero.
  s.g->state.tire_tread = 1;
  s.Visit("");
  EXPECT_TRUE(s.Shows(7, 15, "Current Rear Tire Status           - NO TREADS at all! "));
}

TEST(PitStop, HiddenKeyOnlyForTheBuiltInNames) {
  struct Case {
    const char* name;
    double cashAfter;
    int echoFg;  // black on black: the built-in names type unseen
  };
  // The name has to match exactly: a single trailing blank makes the third caller an ordinary one,
  // whose cash stays the same and whose key is echoed in colour 10.
  constexpr Case kCases[] = {{"GORDON HABERL", 20000, 0},
                             {"Silver Marmot", 20000, 0},
                             {"GORDON HABERL ", 10000, 10},
                             {"JOHN DOE", 10000, 10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Store s;
    // The name is taken from the door's caller information; the player record still holds the name
    // the Store gave it.
    s.h.door->info.UserName = c.name;
    s.Visit("+");
    EXPECT_DOUBLE_EQ(s.g->League().Player().cash, c.cashAfter);
    // The caller's screen just after the echo of the key.
    const std::string& sent = s.h.line().sent;
    fakes::VtermScreen screen;
    // Only the bytes up to and including the plus sign are replayed, because later output could
    // draw over the cell. If no plus was sent, find returns npos, npos + 1 wraps to 0, and the
    // empty screen fails the text check.
    screen.Feed(std::string_view(sent).substr(0, sent.find('+') + 1));
    EXPECT_EQ(screen.Text(21, 15, 1), "+");
    EXPECT_EQ(screen.Cell(21, 15).fg, c.echoFg);
  }
}

TEST(PitStop, QuitRedrawsTheMainBackground) {
  Store s;
  // The clear at the start makes the text land in the top left corner, where the local screen is
  // checked.
  s.h.dir.Write("VELM3.ANS", "\x1b[2J<main background>");
  s.Visit("");
  const std::string& sent = s.h.line().sent;
  // The marker is 17 characters long and must be the very last thing sent, so nothing may be drawn
  // after the background.
  EXPECT_EQ(sent.substr(sent.size() - 17), "<main background>");
  EXPECT_TRUE(s.Shows(1, 1, "<main background>"));
}

TEST(PitStop, LocalKeyEndsAPauseEarly) {
  struct Case {
    const char* name;
    bool key;
  };
  constexpr Case kCases[] = {{"a full second", false}, {"cut short", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Store s;
    s.g->League().Change([&](league::PlayerRecord& r) { r.cash = 0; });
    s.h.console().Press("2");  // refused: a pause
    if (c.key) s.h.console().Press(" ");
    // Typed during the pause, the caller's key waits on the line; only a local one ends it.
    s.h.clock.After(1, [&] { s.h.line().Type("q"); });
    // Time is read from the harness's clock, and the visit consists of little but the pause, so
    // its length shows whether the pause was cut short.
    const int64_t before = s.h.clock.ms;
    s.g->PitStop();
    const int64_t waited = s.h.clock.ms - before;
    if (c.key)
      EXPECT_LT(waited, 1000);
    else
      EXPECT_GE(waited, 1000);
  }
}

// A flood typed ahead (a stuck key, a paste) meets one message, not one per key: what was
// typed before a message's pause is dropped there.
TEST(PitStop, KeysTypedAheadOfAMessageAreDropped) {
  Store s;
  s.g->League().Change([&](league::PlayerRecord& r) { r.cash = 0; });
  // Answered one by one, these would take 300 seconds of pauses. The q comes at 3000 ms, after the
  // first pause is over, so it is not dropped with the rest.
  s.h.line().Type(std::string(300, '2'));  // each refused with a one-second message
  s.h.clock.After(3000, [&] { s.h.line().Type("q"); });
  const int64_t before = s.h.clock.mono;
  s.g->PitStop();
  // Leaves room for one pause and the wait for the q, but not for a further run of messages.
  EXPECT_LT(s.h.clock.mono - before, 5000);
  const std::string& sent = s.h.line().sent;
  int messages = 0;
  for (auto at = sent.find("Not enough moolah"); at != std::string::npos;
       at = sent.find("Not enough moolah", at + 1))
    ++messages;
  EXPECT_EQ(messages, 1);
}

}  // namespace
