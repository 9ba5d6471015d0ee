/*
 * Formats the numeric parts of a date, giving a fixed result for values out of range.
 */
#include "base/dates.h"

#include <array>

namespace base {

std::string TwoDigits(int v) {
  // Negatives are caught before the remainder, since -5 % 100 is -5 and would yield characters
  // below '0'.
  const int two = v < 0 ? 0 : v % 100;
  return std::string(1, static_cast<char>('0' + two / 10)) + static_cast<char>('0' + two % 10);
}

std::string_view MonthName(int month) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? kNames[static_cast<std::size_t>(month - 1)]
                                   : std::string_view();
}

}  // namespace base
