/*
 * Works out the store's prices and what each purchase leaves, without touching the caller's data:
 * the record and state come in by const reference, and a changed copy goes back in the result.
 * SessionPrices gives the first prices of plates, tires and nitro. Motor, tire and nitro sales
 * each raise their own price, while the plate price stays. SellPlates takes the max from
 * OfferPlates as given and does not check the cash itself.
 */
#include "game/store_rules.h"

#include "base/numbers.h"

namespace game {

// With 6000 in cash the sixth is 1000, so a plate costs 1200 + 1000 = 2200, tires 2500 and nitro
// 3000.
StorePrices SessionPrices(double cash) {
  StorePrices p;
  p.cash_sixth = cash / 6;
  p.plate = cash / 5 + p.cash_sixth;
  p.tire = cash / 4 + p.cash_sixth;
  p.nitro = cash / 3 + p.cash_sixth;
  return p;
}

Purchase SellMotor(const league::PlayerRecord& p, const GameState& s) {
  Purchase out{Sale::kShort, p, s};
  // Cash equal to the price is refused here, while tires and nitro sell at exactly their price.
  if (p.cash - p.next_motor_price <= 0) return out;
  if (p.motor_grade >= kTopGrade) {
    out.sale = Sale::kNoMore;
    return out;
  }
  out.sale = Sale::kSold;
  // Reads p, which still holds the cash before paying: 6000 with a sixth of 1000 makes the next
  // motor 13000.
  out.record.next_motor_price = p.cash * 2 + s.cash_sixth;
  out.record.cash -= p.next_motor_price;
  out.record.motor_grade = base::Sat16(static_cast<int64_t>(p.motor_grade) + 1);
  return out;
}

Purchase SellTires(const league::PlayerRecord& p, const GameState& s) {
  Purchase out{Sale::kShort, p, s};
  if (p.cash < s.tire_price) return out;
  out.sale = Sale::kSold;
  out.record.cash -= s.tire_price;
  out.state.tire_price = s.tire_price * 2;
  out.state.tire_grip = 10;
  out.state.tire_tread = 100;
  return out;
}

Purchase SellNitro(const league::PlayerRecord& p, const GameState& s) {
  Purchase out{Sale::kShort, p, s};
  if (s.nitro_units == kNitroStock) {
    out.sale = Sale::kNoMore;
    return out;
  }
  if (p.cash < s.nitro_price) return out;
  out.sale = Sale::kSold;
  out.record.cash -= s.nitro_price;
  out.state.nitro_price = s.nitro_price * 2 + s.cash_sixth;
  out.state.nitro_units = s.nitro_units + 1;
  // Uses the count already raised, so going from 7 to 8 units gives 80.
  out.state.nitro_potential = 10 * out.state.nitro_units;
  return out;
}

PlateOffer OfferPlates(double cash, const GameState& s) {
  PlateOffer offer;
  offer.sold_out = s.plates_sold_out || s.plates_bought >= kPlateLimit;
  if (offer.sold_out) return offer;
  // Compared in floating point, so a price of 0 or a huge quotient never overflows.
  const double affordable = s.plate_price > 0 ? cash / s.plate_price : 0;
  // 5000 in cash at 2200 a plate gives 2.27, cut to 2; negative cash leaves max at 0.
  if (affordable >= kPlateLimit)
    offer.max = kPlateLimit;
  else if (affordable > 0)
    offer.max = static_cast<int32_t>(affordable);
  return offer;
}

std::optional<PlateSale> SellPlates(int32_t typed, int32_t max, const league::PlayerRecord& p,
                                    const GameState& s) {
  if (typed < 0) return std::nullopt;
  PlateSale sale{PlateCase::kFewer, typed, 0, p, s};
  // Typing 0 against a max of 0 lands here too, and costs 0.
  if (typed == max) {
    sale.kind = PlateCase::kAll;
    sale.cost = static_cast<double>(typed) * static_cast<double>(base::WholeDollars(s.plate_price));
  } else if (typed > max) {
    sale.kind = PlateCase::kTooMany;
    sale.plates = max;
    sale.cost = max * s.plate_price;
  } else {
    sale.cost = typed * s.plate_price;
  }
  sale.state.plates_bought = s.plates_bought + sale.plates;
  if (sale.state.plates_bought >= kPlateLimit) sale.state.plates_sold_out = true;
  sale.record.weight_tons = base::Sat16(static_cast<int64_t>(p.weight_tons) + sale.plates);
  sale.record.cash = p.cash - sale.cost;
  return sale;
}

}  // namespace game
