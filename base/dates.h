// Date and time texts shared by the game's screens, the league's files and web pages and the
// national bulletins.
#pragma once

#include <string>
#include <string_view>

namespace base {

// A month, day, hour or minute as two digits with a leading zero (5 gives "05"); always two:
// below 0 gives "00", 100 and more their last two digits.
std::string TwoDigits(int v);

// The month's name, "January" for 1 to "December" for 12; empty outside 1 to 12.
std::string_view MonthName(int month);

}  // namespace base
