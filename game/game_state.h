// The values of one caller's session that are not stored.
#pragma once

#include <cstdint>
#include <string>

namespace game {

// The caller's record, the purse and the dates are the league session's; these last for the
// session only.
struct GameState {
  int tire_tread = 0;
  int tire_grip = 0;
  int nitro_units = 0;
  int nitro_potential = 0;
  double entry_fee = 0;
  bool is_broke = false;
  bool runs_used_up = false;
  bool caller_is_king = false;
  int deals_offered = 0;
  int motor_torque = 0;  // the last run's, kept for a grade the torque table does not know
  int purse_column = 0;
  bool donation_pending = false;
  std::string donation_text;
  int32_t donation_amount = 0;
  // The store's prices, fixed at the load from the cash then; bought parts raise them.
  double cash_sixth = 0;
  double plate_price = 0;
  double tire_price = 0;
  double nitro_price = 0;
  // The store's stock of weight plates: 10 a session.
  int32_t plates_bought = 0;
  bool plates_sold_out = false;
  std::string hour_text, minute_text, month_name;
};

}  // namespace game
