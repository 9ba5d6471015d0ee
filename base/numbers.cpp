/*
 * Reads numbers from text and narrows them without wrapping. LeadingNumber yields a finite double,
 * RoundHalfEven turns it into 64 bits, and Sat16 or Sat32 cuts it to size, so "99999" becomes
 * 32767 in 16 bits. Each stage bounds its result before the next one casts it.
 */
#include "base/numbers.h"

#include <cmath>
#include <limits>

namespace base {

int64_t RoundHalfEven(double x) {
  if (!std::isfinite(x)) return 0;
  constexpr double kMax = 9.2e18;  // inside int64 with room for the rounding step
  // The limits are tested before the cast, because converting a double outside the integer's range
  // is undefined.
  if (x >= kMax) return static_cast<int64_t>(kMax);
  if (x <= -kMax) return -static_cast<int64_t>(kMax);
  double f = std::floor(x);
  double diff = x - f;
  auto r = static_cast<int64_t>(f);
  if (diff > 0.5) return r + 1;
  if (diff < 0.5) return r;
  // An exact half: 2.5 floors to 2 and stays, 3.5 floors to 3 and goes to 4, -2.5 floors to -3 and
  // goes to -2.
  return (r % 2 == 0) ? r : r + 1;
}

int16_t Sat16(int64_t v) {
  if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(v);
}

int32_t Sat32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double LeadingNumber(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  double mant = 0;
  int exp10 = 0;
  bool any = false;
  for (; digit(i); ++i) {
    any = true;
    // From 1e300 on, further digits only raise the exponent, so mant stays finite.
    if (mant < 1e300)
      mant = mant * 10 + (t[i] - '0');
    else
      ++exp10;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    for (; digit(i); ++i) {
      any = true;
      if (mant < 1e300) {
        mant = mant * 10 + (t[i] - '0');
        // "12.34" ends with mant 1234 and exp10 -2.
        --exp10;
      }
    }
  }
  if (!any) return 0;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    // A separate index looks ahead: the exponent counts only if a digit follows, so "5E+" is still
    // 5.
    std::size_t k = i + 1;
    bool eneg = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) eneg = t[k++] == '-';
    if (digit(k)) {
      int e = 0;
      // Once e reaches 10000, later digits are passed over, which keeps a long exponent from
      // overflowing the int.
      for (; digit(k); ++k) e = e < 10000 ? e * 10 + (t[k] - '0') : e;
      exp10 += eneg ? -e : e;
    }
  }
  double v = mant * std::pow(10.0, exp10);
  if (!std::isfinite(v)) v = std::numeric_limits<double>::max();
  return neg ? -v : v;
}

int16_t Number16(std::string_view text) { return Sat16(RoundHalfEven(LeadingNumber(text))); }
int32_t Number32(std::string_view text) { return Sat32(RoundHalfEven(LeadingNumber(text))); }

std::string TrimNum(int64_t v) { return std::to_string(v); }
std::string PlainNum(int64_t v) {
  std::string s = std::to_string(v);
  if (v >= 0) s.insert(s.begin(), ' ');
  return s;
}

int64_t WholeDollars(double money) {
  if (!std::isfinite(money)) return 0;
  constexpr double kMax = kLargestDollars;
  if (money >= kMax) return static_cast<int64_t>(kMax);
  if (money <= -kMax) return -static_cast<int64_t>(kMax);
  return static_cast<int64_t>(std::trunc(money));
}

}  // namespace base
