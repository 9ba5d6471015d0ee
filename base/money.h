// The bulletin money field, for bulletins written outside the game.
#pragma once

#include <string>

namespace base {

// Whole dollars grouped by commas, "$" before the first digit, right-aligned in 19 characters
// ("         $1,234,567"); a value too wide for the field comes out whole behind a "%".
std::string BulletinMoney(double money);

}  // namespace base
