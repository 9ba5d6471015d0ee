/*
 * Writes money as comma-grouped whole dollars, keeping the sign apart so that grouping sees digits
 * only and "-" can go before "$".
 */
#include "base/money.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace base {

Grouped GroupedDollars(double money) {
  const int64_t whole = WholeDollars(money);
  // Negated through unsigned so the lowest value cannot overflow.
  const uint64_t magnitude =
      whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
  const std::string digits = std::to_string(magnitude);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 1234567 gets one before the 2 and
    // one before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return {whole < 0, grouped};
}

double CappedMoney(double money) {
  // Comparisons with NaN are false, so clamp would hand it back unchanged.
  if (std::isnan(money)) return 0;
  return std::clamp(money, -kLargestDollars, kLargestDollars);
}

std::string BulletinMoney(double money) {
  constexpr std::size_t kWidth = 19;
  const Grouped g = GroupedDollars(money);
  const std::string text = (g.negative ? "-$" : "$") + g.digits;
  if (text.size() > kWidth) return "%" + text;
  return std::string(kWidth - text.size(), ' ') + text;
}

}  // namespace base
