/*
 * Checks base's conversions against fixed results: numbers from doubles and from text, numbers
 * back to text, and UTF-8 literals to single-byte code page 437.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include "base/cp437.h"

using namespace base;

TEST(Numbers, RoundHalfEven) {
  struct Case {
    double in;
    int64_t out;
  };
  constexpr Case kCases[] = {{0.5, 0},    {1.5, 2},   {2.5, 2},   {-0.5, 0}, {-1.5, -2},
                             {2.4999, 2}, {34.5, 34}, {35.5, 36}, {-2.6, -3}};
  for (const auto& c : kCases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
  // NaN compares unequal even to itself, so its result is pinned to a plain 0.
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(Numbers, LeadingNumberReadsLikeTheDropFiles) {
  struct Case {
    const char* in;
    int16_t out;
  };
  constexpr Case kCases[] = {
      {"  12abc", 12}, {"", 0},       {"abc", 0},       {"-7", -7},
      {"2.5", 2},      {"3.5", 4},    {"99999", 32767}, {"-99999", -32768},
      {"1E3", 1000},   {"12 34", 12}, {"COM2", 0},
  };
  // Half-even rounding applies here too, so "3.5" gives 4, and "99999" stops at 32767.
  for (const auto& c : kCases) EXPECT_EQ(Number16(c.in), c.out) << c.in;
  EXPECT_EQ(Number32("99999"), 99999);
}

TEST(Numbers, NumberTexts) {
  EXPECT_EQ(PlainNum(5), " 5");
  EXPECT_EQ(PlainNum(0), " 0");
  EXPECT_EQ(PlainNum(-5), "-5");
  EXPECT_EQ(TrimNum(5), "5");
  EXPECT_EQ(WholeDollars(10999.99), 10999);
  // The fraction is cut towards zero; rounding would give -4.
  EXPECT_EQ(WholeDollars(-3.7), -3);
}

TEST(Cp437, LiteralsBecomeBytes) {
  constexpr std::string_view bar = "░▒▓█■"_cp;
  // Stops the test here on a wrong size, because bar[4] is read below.
  ASSERT_EQ(bar.size(), 5u);
  EXPECT_EQ(static_cast<unsigned char>(bar[0]), 176);
  EXPECT_EQ(static_cast<unsigned char>(bar[3]), 219);
  EXPECT_EQ(static_cast<unsigned char>(bar[4]), 254);
  EXPECT_EQ("╔═╗"_cp, std::string_view("\xC9\xCD\xBB"));
  EXPECT_EQ(Cp437ToUtf8("\xB0"), "░");
}
