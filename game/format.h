// Money and number texts shared by the game's screens and bulletins.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace game {

// Whole dollars with the leading blank of a non-negative number: " 10000".
std::string PlainMoney(double money);
// Whole dollars without the blank: "10000".
std::string TrimMoney(double money);
// The bulletin money field: whole dollars grouped by commas, "$" before the first digit,
// right-aligned in 19 characters ("         $1,234,567"). A value too wide for the field
// comes out whole behind a "%", as the classic report formatter marks an overflow.
std::string BulletinMoney(double money);
// n blanks (none for n <= 0).
std::string Blanks(int n);
using base::TextLines;
using base::Trim;
using base::TrimRight;
using base::UpperAscii;

}  // namespace game
