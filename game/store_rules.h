// The parts store's rules: the session's prices, the stock, and what each purchase costs and
// changes. Nothing here draws or stores: the store's screen (pitstop.cpp) shows what these
// decide and stores the record.
#pragma once

#include <cstdint>
#include <optional>

#include "game/game_state.h"
#include "league/records.h"

namespace game {

inline constexpr int kTopGrade = 5;     // no motor is sold from this grade on
inline constexpr int kPlateLimit = 10;  // plates a session, and in one purchase
inline constexpr int kNitroStock = 10;  // nitro units a tractor holds

// The prices of a session, from the caller's cash at the load.
struct StorePrices {
  double cash_sixth = 0, plate = 0, tire = 0, nitro = 0;
};
StorePrices SessionPrices(double cash);

// Whether a purchase is made: sold, refused for money, or no more for sale (the top grade,
// a full nitro tank).
enum class Sale { kSold, kShort, kNoMore };

// A purchase and what it leaves: the record and the session's values as they are after it,
// unchanged unless sold.
struct Purchase {
  Sale sale = Sale::kShort;
  league::PlayerRecord record;
  GameState state;
};

// The next motor grade, for more cash than its price (the top grade is told only to a caller
// who could pay). The grade after it costs twice the cash before paying, plus a sixth.
Purchase SellMotor(const league::PlayerRecord& p, const GameState& s);
// A pair of rear tires, for cash up to the price: new tread and grip; the next pair costs twice.
Purchase SellTires(const league::PlayerRecord& p, const GameState& s);
// One nitro service, for cash up to the price, up to a full tank; the next costs twice, plus a
// sixth.
Purchase SellNitro(const league::PlayerRecord& p, const GameState& s);

// The weight plates a caller may buy now: none once 10 were bought this session (sold out from
// then on), at most what the cash pays for whole, at most 10.
struct PlateOffer {
  bool sold_out = false;
  int32_t max = 0;
};
PlateOffer OfferPlates(double cash, const GameState& s);

// A plate purchase of `typed` plates (a text that is no number counts 0) against the offer's
// max: exactly the max is charged at the whole-dollar price, more than the max is cut to it,
// fewer are charged at the price. nullopt for a negative number: nothing is bought.
enum class PlateCase { kAll, kTooMany, kFewer };
struct PlateSale {
  PlateCase kind = PlateCase::kFewer;
  int32_t plates = 0;
  double cost = 0;
  league::PlayerRecord record;
  GameState state;
};
std::optional<PlateSale> SellPlates(int32_t typed, int32_t max, const league::PlayerRecord& p,
                                    const GameState& s);

}  // namespace game
