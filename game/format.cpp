/*
 * Turns money and widths into screen text; both money forms share base::WholeDollars and differ in
 * the leading blank.
 */
#include "game/format.h"

#include "base/numbers.h"

namespace game {

std::string PlainMoney(double money) { return base::PlainNum(base::WholeDollars(money)); }

std::string TrimMoney(double money) { return base::TrimNum(base::WholeDollars(money)); }

std::string Blanks(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : ""; }

}  // namespace game
