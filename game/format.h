// Money and number texts shared by the game's screens and bulletins.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"
#include "league/bulletins.h"

namespace game {

// Whole dollars with the leading blank of a non-negative number: " 10000".
std::string PlainMoney(double money);
// Whole dollars without the blank: "10000".
std::string TrimMoney(double money);
using league::BulletinMoney;
// n blanks (none for n <= 0).
std::string Blanks(int n);
using base::TextLines;
using base::Trim;
using base::TrimRight;
using base::UpperAscii;

}  // namespace game
