// Money as the bulletins and the web pages write it.
#pragma once

#include <string>

namespace base {

// Whole dollars grouped by commas as the bulletin groups them ("1,234,567"), the sign apart.
struct Grouped {
  bool negative;
  std::string digits;
};
Grouped GroupedDollars(double money);

// Money kept to what the texts show: at most kLargestDollars either way, and a value that is
// no number at all as 0. For money that grows by multiplying (the authors' key doubles it),
// which would reach infinity and then no number.
double CappedMoney(double money);

// Whole dollars grouped by commas, "$" before the first digit, right-aligned in 19 characters
// ("         $1,234,567"); a value too wide for the field comes out whole behind a "%".
std::string BulletinMoney(double money);

}  // namespace base
