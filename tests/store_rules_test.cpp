// The parts store's rules and the stranger's deal without a door: the session's prices, each
// purchase's price, limit and change, the plates' stock, the deal's stories and settlement.
// Every expected number is worked out from the rules of the store, not from the code.
#include "game/store_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game/deal_rules.h"
#include "support/scripted_draws.h"

namespace {

using game::Sale;

// The prices come from the cash the session opens with. A sixth of it is added to each price, on
// top of a fifth for a plate, a quarter for tires and a third for nitro. With 60000 the sixth is
// 10000, so a plate costs 12000 + 10000 = 22000.
TEST(StoreRules, SessionPricesFromTheCash) {
  struct Case {
    double cash, sixth, plate, tire, nitro;
  };
  // Each price is written as its share plus the sixth, so a wrong share can be told from a wrong
  // sixth. Without cash every price is 0, a case OfferPlates has to cope with.
  constexpr Case kCases[] = {
      {60000, 10000, 12000 + 10000, 15000 + 10000, 20000 + 10000},
      {13500, 2250, 2700 + 2250, 3375 + 2250, 4500 + 2250},
      {0, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cash);
    const game::StorePrices p = game::SessionPrices(c.cash);
    EXPECT_DOUBLE_EQ(p.cash_sixth, c.sixth);
    EXPECT_DOUBLE_EQ(p.plate, c.plate);
    EXPECT_DOUBLE_EQ(p.tire, c.tire);
    EXPECT_DOUBLE_EQ(p.nitro, c.nitro);
  }
}

// The motor needs strictly more cash than its price: 13500 does not buy at 13500, 13501 does. Cash
// is judged before the grade, so a player at the top grade with too little is told kShort, not
// kNoMore. The next price uses the cash held before paying: 50000 * 2 + 100 = 100100.
TEST(StoreRules, Motor) {
  struct Case {
    const char* name;
    double cash, price;
    int grade;
    Sale sale;
    double cashAfter, priceAfter;
    int gradeAfter;
  };
  // A sixth of the session's cash is 100.
  constexpr Case kCases[] = {
      {"cash equal to the price", 13500, 13500, 1, Sale::kShort, 13500, 13500, 1},
      {"a dollar more: twice the cash before paying, plus a sixth, for the next", 13501, 13500, 1,
       Sale::kSold, 1, 13501 * 2 + 100, 2},
      {"grade 4 to the top", 50000, 13500, 4, Sale::kSold, 36500, 100100, 5},
      {"the top grade, with money", 99999, 13500, 5, Sale::kNoMore, 99999, 13500, 5},
      {"the top grade, without: short", 13500, 13500, 5, Sale::kShort, 13500, 13500, 5},
      {"above the top grade", 99999, 13500, 6, Sale::kNoMore, 99999, 13500, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    league::PlayerRecord p;
    p.cash = c.cash;
    p.next_motor_price = c.price;
    p.motor_grade = static_cast<int16_t>(c.grade);
    game::GameState s;
    // Set by hand rather than through SessionPrices, so the sixth is the same for every row and
    // need not match the row's cash.
    s.cash_sixth = 100;
    const game::Purchase buy = game::SellMotor(p, s);
    EXPECT_EQ(buy.sale, c.sale);
    // These checks run for refused sales too, where cash, price and grade must come back as they
    // went in.
    EXPECT_DOUBLE_EQ(buy.record.cash, c.cashAfter);
    EXPECT_DOUBLE_EQ(buy.record.next_motor_price, c.priceAfter);
    EXPECT_EQ(buy.record.motor_grade, c.gradeAfter);
  }
}

// Tires do sell when the cash equals the price, unlike the motor. A sale sets grip to 10 and tread
// to 100 whatever they were, and doubles the price: 1000, 2000, 4000.
TEST(StoreRules, TiresAtTheirPriceTwiceItTheNextTime) {
  league::PlayerRecord p;
  p.cash = 10000;
  game::GameState s;
  s.tire_price = 1000;
  // Worn tires with a negative grip show that a sale replaces the value: adding 10 would give 8.
  s.tire_grip = -2;
  s.tire_tread = 40;
  game::Purchase first = game::SellTires(p, s);
  // The second purchase builds on this one's record and state, so going on after a refusal would
  // only give misleading failures.
  ASSERT_EQ(first.sale, Sale::kSold);
  EXPECT_DOUBLE_EQ(first.record.cash, 9000);
  EXPECT_DOUBLE_EQ(first.state.tire_price, 2000);
  EXPECT_EQ(first.state.tire_grip, 10);
  EXPECT_EQ(first.state.tire_tread, 100);
  // Wear the new set again, or the second sale could leave grip and tread alone and still pass.
  first.state.tire_grip = 3;
  first.state.tire_tread = 60;
  const game::Purchase second = game::SellTires(first.record, first.state);
  ASSERT_EQ(second.sale, Sale::kSold);
  EXPECT_DOUBLE_EQ(second.record.cash, 7000);
  EXPECT_DOUBLE_EQ(second.state.tire_price, 4000);
  EXPECT_EQ(second.state.tire_grip, 10);
  EXPECT_EQ(second.state.tire_tread, 100);

  struct Case {
    double cash;
    Sale sale;
    double cashAfter;
    int treadAfter;
  };
  constexpr Case kEdges[] = {{1000, Sale::kSold, 0, 100}, {999, Sale::kShort, 999, 40}};
  for (const auto& c : kEdges) {
    SCOPED_TRACE(c.cash);
    // SellTires returns its changes in the Purchase, so p and s are still as they were before the
    // first sale: price 1000, tread 40. Only the cash differs per row.
    p.cash = c.cash;
    const game::Purchase buy = game::SellTires(p, s);
    EXPECT_EQ(buy.sale, c.sale);
    EXPECT_DOUBLE_EQ(buy.record.cash, c.cashAfter);
    EXPECT_EQ(buy.state.tire_tread, c.treadAfter);
    EXPECT_DOUBLE_EQ(buy.state.tire_price, c.sale == Sale::kSold ? 2000 : 1000);
  }
}

// Nitro sells at exactly its price, and here the full tank is judged before the cash: ten units
// answer kNoMore even with no money, the reverse of the motor's order.
TEST(StoreRules, Nitro) {
  struct Case {
    const char* name;
    double cash;
    int units;
    Sale sale;
    double cashAfter, priceAfter;
    int unitsAfter, potentialAfter;
  };
  // One service costs 300 and a sixth is 100: the next costs 2 * 300 + 100.
  constexpr Case kCases[] = {
      {"at the price", 300, 0, Sale::kSold, 0, 700, 1, 10},
      {"a dollar short", 299, 0, Sale::kShort, 299, 300, 0, 30},
      {"the last unit of the ten", 1000, 9, Sale::kSold, 700, 700, 10, 100},
      {"a full tank, with money", 1e6, 10, Sale::kNoMore, 1e6, 300, 10, 30},
      {"a full tank, without money", 0, 10, Sale::kNoMore, 0, 300, 10, 30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    league::PlayerRecord p;
    p.cash = c.cash;
    game::GameState s;
    s.nitro_price = 300;
    s.cash_sixth = 100;
    s.nitro_units = c.units;
    // No row has three units, so 30 never agrees with its tank. A sale must therefore work the
    // potential out from the new count, ten per unit (1 gives 10, 10 gives 100), while a refusal
    // leaves the 30.
    s.nitro_potential = 30;
    const game::Purchase buy = game::SellNitro(p, s);
    EXPECT_EQ(buy.sale, c.sale);
    EXPECT_DOUBLE_EQ(buy.record.cash, c.cashAfter);
    EXPECT_DOUBLE_EQ(buy.state.nitro_price, c.priceAfter);
    EXPECT_EQ(buy.state.nitro_units, c.unitsAfter);
    EXPECT_EQ(buy.state.nitro_potential, c.potentialAfter);
  }
}

// Units that were not bought count toward the ten as well: starting at 7, three sales fill the
// tank and the fourth is refused.
TEST(StoreRules, DonatedNitroTopsUpToTenThenNoMore) {
  league::PlayerRecord p;
  p.cash = 10000;
  game::GameState s;
  s.nitro_units = 7;
  s.nitro_potential = 70;
  s.nitro_price = 300;
  s.cash_sixth = 100;
  // Each price is twice the last plus the sixth of 100: 300, 700, 1500, and 3100 is left standing
  // after the third sale.
  for (const double price : {300.0, 700.0, 1500.0}) {
    SCOPED_TRACE(price);
    const game::Purchase buy = game::SellNitro(p, s);
    ASSERT_EQ(buy.sale, Sale::kSold);
    EXPECT_DOUBLE_EQ(buy.record.cash, p.cash - price);
    // Both halves must be carried over: the cash is in the record, the price and the units in the
    // state.
    p = buy.record;
    s = buy.state;
  }
  EXPECT_EQ(s.nitro_units, 10);
  EXPECT_EQ(s.nitro_potential, 100);
  EXPECT_DOUBLE_EQ(s.nitro_price, 3100);
  // The cash is 7500 by now, above the price of 3100, so this refusal can only come from the full
  // tank.
  EXPECT_EQ(game::SellNitro(p, s).sale, Sale::kNoMore);
}

// The offer is the cash divided by the price, rounded down and held between 0 and 10: 1000 /
// 333.75 is just under 3 and offers 2. A price of 0 must give 0 and not reach the division's
// result.
TEST(StoreRules, PlatesOnOffer) {
  struct Case {
    const char* name;
    double cash, price;
    int bought;
    // The flag is both read and set: ten plates bought turn it on, and once on it holds even with
    // only 4 bought and plenty of cash.
    bool soldOut;
    bool soldOutAfter;
    int max;
  };
  constexpr Case kCases[] = {
      {"twenty affordable: ten at most", 10000, 500, 0, false, false, 10},
      {"exactly ten", 5000, 500, 0, false, false, 10},
      {"a dollar short of ten", 4999, 500, 0, false, false, 9},
      {"whole plates only", 1000, 333.75, 0, false, false, 2},
      {"not one", 499, 500, 0, false, false, 0},
      {"a price of 0 sells none", 1000, 0, 0, false, false, 0},
      {"debt buys none", -100, 500, 0, false, false, 0},
      {"ten bought this session", 1e6, 500, 10, false, true, 0},
      {"sold out already", 1e6, 500, 4, true, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    game::GameState s;
    s.plate_price = c.price;
    s.plates_bought = c.bought;
    s.plates_sold_out = c.soldOut;
    const game::PlateOffer offer = game::OfferPlates(c.cash, s);
    EXPECT_EQ(offer.sold_out, c.soldOutAfter);
    EXPECT_EQ(offer.max, c.max);
  }
}

// The typed number is compared with the max the caller passes in: below it is kFewer, equal is
// kAll, above is kTooMany and sells the max. Each plate adds one to the weight, and reaching ten
// bought in the session sets the sold-out flag, as 4 + 6 does.
TEST(StoreRules, PlatesSold) {
  struct Case {
    const char* name;
    int typed, max;
    double cash, price;
    // The weight goes into an int16_t, so 32767 plus 4 plates must stay 32767 instead of wrapping
    // to a negative number.
    int bought, weight;
    game::PlateCase kind;
    int plates;
    // The same two plates at 333.75 cost 2 * 333 = 666 when exactly the max is typed, but 667.50
    // when 9 is typed and cut to 2.
    double cost, cashAfter;
    int boughtAfter, weightAfter;
    bool soldOut;
  };
  using game::PlateCase;
  constexpr Case kCases[] = {
      {"fewer than the max", 4, 10, 10000, 500, 0, 5, PlateCase::kFewer, 4, 2000, 8000, 4, 9,
       false},
      {"six after four sell out", 6, 10, 8000, 500, 4, 9, PlateCase::kFewer, 6, 3000, 5000, 10, 15,
       true},
      {"the max", 10, 10, 1e6, 500, 0, 5, PlateCase::kAll, 10, 5000, 1e6 - 5000, 10, 15, true},
      // Exactly the max is charged at the whole-dollar price, any other number at the price.
      {"the max at a price with cents", 2, 2, 1000, 333.75, 0, 5, PlateCase::kAll, 2, 666, 334, 2,
       7, false},
      {"more than the max is cut to it", 9, 3, 1000, 300, 0, 5, PlateCase::kTooMany, 3, 900, 100, 3,
       8, false},
      {"cut to the max at a price with cents", 9, 2, 1000, 333.75, 0, 5, PlateCase::kTooMany, 2,
       667.5, 332.5, 2, 7, false},
      {"none typed", 0, 5, 10000, 500, 0, 5, PlateCase::kFewer, 0, 0, 10000, 0, 5, false},
      {"the weight saturates", 4, 10, 10000, 500, 0, 32767, PlateCase::kFewer, 4, 2000, 8000, 4,
       32767, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    league::PlayerRecord p;
    p.cash = c.cash;
    p.weight_tons = static_cast<int16_t>(c.weight);
    game::GameState s;
    s.plate_price = c.price;
    s.plates_bought = c.bought;
    const std::optional<game::PlateSale> sale = game::SellPlates(c.typed, c.max, p, s);
    // The checks below dereference the optional, so an empty one has to end the test here.
    ASSERT_TRUE(sale.has_value());
    EXPECT_EQ(sale->kind, c.kind);
    EXPECT_EQ(sale->plates, c.plates);
    EXPECT_DOUBLE_EQ(sale->cost, c.cost);
    EXPECT_DOUBLE_EQ(sale->record.cash, c.cashAfter);
    EXPECT_EQ(sale->record.weight_tons, c.weightAfter);
    EXPECT_EQ(sale->state.plates_bought, c.boughtAfter);
    EXPECT_EQ(sale->state.plates_sold_out, c.soldOut);
  }
  // A negative number gives no sale at all, while a typed 0 is a kFewer sale of no plates that
  // costs nothing.
  league::PlayerRecord p;
  p.cash = 10000;
  EXPECT_FALSE(game::SellPlates(-1, 10, p, game::GameState{}).has_value())
      << "a negative number buys nothing";
}

// The first draw picks the story and the second, where there is one, the amount as INT(RND *
// limit) + 1. For stories 1 and 2 the limit is the cash before the cost: 0.5 of 7000 gives 3501,
// and 0.999999 gives 7000.
TEST(DealRules, StoriesAndWhatTheyLeave) {
  struct Case {
    const char* name;
    double cash;
    // Used up in order, pick first. The vector member is why this table is const and not constexpr
    // like the others.
    std::vector<double> draws;
    int pick;
    bool loss;
    double cost, amount, cashAfter;
  };
  // 7000 cash: hearing the offer costs 1000. The pick is INT(RND * 5) + 1.
  const Case kCases[] = {
      {"1 pays up to the cash", 7000, {0.0, 0.5}, 1, false, 1000, 3501, 6000 + 3501},
      {"1 at its most", 7000, {0.19, 0.999999}, 1, false, 1000, 7000, 6000 + 7000},
      {"2 costs up to the cash", 7000, {0.2, 0.5}, 2, true, 1000, 3501, 6000 - 3501},
      {"2 costs more than is left: 0", 7000, {0.2, 0.99}, 2, true, 1000, 6931, 0},
      {"3 pays up to 75000", 7000, {0.4, 0.5}, 3, false, 1000, 37501, 6000 + 37501},
      // No draw for the amount: everything the cost leaves.
      {"4 takes everything", 7000, {0.6}, 4, true, 1000, 6000, 0},
      {"5 pays up to 200000", 7000, {0.8, 0.5}, 5, false, 1000, 100001, 6000 + 100001},
      {"5 at the top of the pick", 7000, {0.999999, 0.0}, 5, false, 1000, 1, 6000 + 1},
      {"nothing to invest: 1 still pays 1", 0, {0.0, 0.5}, 1, false, 0, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fakes::ScriptedDraws draws(c.draws);
    const game::DealStory story = game::TellDeal(c.cash, draws);
    EXPECT_EQ(story.pick, c.pick);
    EXPECT_EQ(story.loss, c.loss);
    EXPECT_DOUBLE_EQ(story.cost, c.cost);
    EXPECT_DOUBLE_EQ(story.amount, c.amount);
    // DealCash takes the cost off, then adds the amount or, for a loss, subtracts it, and stops at
    // 0: 7000 - 1000 - 6931 would be negative and leaves 0.
    EXPECT_DOUBLE_EQ(game::DealCash(c.cash, story), c.cashAfter);
  }
}

}  // namespace
