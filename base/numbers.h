// Number rules shared by the whole program: rounding, saturation, number texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Nearest integer, halves to the even neighbour. Non-finite values give 0; the result
// is kept inside the 64-bit range.
int64_t RoundHalfEven(double x);

// Saturating narrowings: too large a value becomes the nearest limit, never wraps.
int16_t Sat16(int64_t v);
int32_t Sat32(int64_t v);

// The leading decimal number of a text: leading blanks skipped, an optional sign, digits,
// a decimal point and an exponent; reading stops at the first character that cannot
// continue the number; no digits gives 0.
double LeadingNumber(std::string_view text);
// LeadingNumber rounded half to even and saturated into 16 or 32 bits.
int16_t Number16(std::string_view text);
int32_t Number32(std::string_view text);

// Decimal with a leading blank when not negative (" 5", "-5").
std::string PlainNum(int64_t v);
// Decimal without the blank ("5", "-5").
std::string TrimNum(int64_t v);

// The largest whole-dollar amount a money text shows; WholeDollars keeps to it.
inline constexpr double kLargestDollars = 9.2e18;
// The whole-dollar part of money, truncated toward zero and kept in range.
int64_t WholeDollars(double money);

}  // namespace base
