// SPDX-License-Identifier: MIT
#include "control/NumberText.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bands::HeadValue;
using bands::NumberText;
using bands::TenTimesHeadValue;

struct TextCase {
  double v;
  std::string_view text;
};

// The forms of the band rule, then the edges of each choice of form and of the rounding.
const TextCase kTextCases[] = {
    {1, "1"},
    {19, "19"},
    {11.5, "11.5"},
    {3.166666666666667, "3.16666666666667"},
    {0.25, "0.25"},
    {0.010000000000000009, "0.01"},
    {0.06451612903225801, "0.064516129032258"},
    {0.06666666666666665, "6.66666666666667E-02"},
    {0.0016666666666667052, "1.66666666666671E-03"},
    {0.0008333333333332416, "8.33333333333242E-04"},
    {0.19999999999999996, "0.2"},
    {0.0, "0"},
    {-0.0, "0"},
    {-1.5, "-1.5"},
    {-0.06666666666666665, "-6.66666666666667E-02"},
    {100, "100"},
    // Exponent 14 is the last fixed one; 15 digits are kept, the 16th rounds.
    {999999999999999, "999999999999999"},
    {123456789012345.6, "123456789012346"},
    {1e15, "1E+15"},
    {1234567890123456, "1.23456789012346E+15"},
    // Exact ties of the 16th digit go to the even 15th digit; a carry moves the exponent.
    {1000000000000005, "1E+15"},
    {1000000000000015, "1.00000000000002E+15"},
    {9999999999999996.0, "1E+16"},
    {99999999999999.94, "99999999999999.9"},
    {99999999999999.95, "100000000000000"},
    // Below 1 the fixed form holds at most 15 digits after the point.
    {0.1, "0.1"},
    {0.0001, "0.0001"},
    {1e-15, "0.000000000000001"},
    {1e-16, "1E-16"},
    {0.000123456789012, "0.000123456789012"},
    {0.0001234567890123, "1.234567890123E-04"},
    {0.1234567890123456, "0.123456789012346"},
    // Three-digit exponents and subnormals keep the same form.
    {1e100, "1E+100"},
    {1.5e-300, "1.5E-300"},
    {std::numeric_limits<double>::max(), "1.79769313486232E+308"},
    {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
    {-std::numeric_limits<double>::denorm_min(), "-4.94065645841247E-324"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(NumberTextTest, WritesFifteenRoundedDigitsInTheBandRuleForms) {
  for (const TextCase& c : kTextCases) {
    const bands::NumberTextBuffer text = NumberText(c.v);
    EXPECT_EQ(text.view(), c.text) << "v = " << std::hexfloat << c.v;
  }
}

TEST(NumberTextTest, IgnoresTheProcessLocale) {
  // A decimal comma in the C locale is what would leak into a printf-based text.
  const char* const saved = std::setlocale(LC_ALL, nullptr);
  const std::string savedName = saved != nullptr ? saved : "C";
  const char* installed = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if ((installed = std::setlocale(LC_ALL, name)) != nullptr) break;
  }
  if (installed == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string text(NumberText(11.5).view());
  const std::string scientific(NumberText(0.06666666666666665).view());
  const double head = HeadValue("6.6");
  std::setlocale(LC_ALL, savedName.c_str());
  EXPECT_EQ(text, "11.5");
  EXPECT_EQ(scientific, "6.66666666666667E-02");
  EXPECT_EQ(head, 6.6);
}

struct HeadCase {
  std::string_view head;
  double value;
};

const HeadCase kHeadCases[] = {
    // The four forms the band rule produces.
    {"6.6", 6.6},
    {"0.2", 0.2},
    {"0.0", 0},
    {"11.", 11},
    {"1", 1},
    {"19", 19},
    // Heads that are not a complete number read as their longest leading number.
    {"6E-", 6},
    {"1E+", 1},
    {"1.E", 1},
    {"E-0", 0},
    {".", 0},
    {"", 0},
    {"-", 0},
    {"+.", 0},
    {"inf", 0},
    {"nan", 0},
    {"x12", 0},
    {"12x", 12},
    {"1.2.3", 1.2},
    // Signs, a leading point and an exponent with digits.
    {".5", 0.5},
    {"-1.", -1},
    {"+7", 7},
    {"+-7", 0},
    {"1E2", 100},
    {"25e-1", 2.5},
};

TEST(HeadValueTest, ReadsTheLongestLeadingNumber) {
  for (const HeadCase& c : kHeadCases) {
    EXPECT_EQ(HeadValue(c.head), c.value) << "head \"" << c.head << "\"";
  }
}

// The head's value the long way: the whole text written, its first three characters read.
double TenTimesHeadOfText(double v) {
  return HeadValue(NumberText(v).view().substr(0, 3)) * 10;
}

void ExpectHeadMatchesText(double v) {
  ASSERT_EQ(std::bit_cast<std::uint64_t>(TenTimesHeadValue(v)),
            std::bit_cast<std::uint64_t>(TenTimesHeadOfText(v)))
      << "v = " << std::hexfloat << v << " (" << NumberText(v).view() << ")";
}

TEST(TenTimesHeadValueTest, EveryHeadOfTheBandRuleReadsAsItsDigits) {
  // What the digits give in place of reading the head: "d.d" and "0.d" ten times over are
  // whole, "dd" and "dd." too.
  for (int first = 0; first <= 9; ++first) {
    for (int second = 0; second <= 9; ++second) {
      const char point[] = {char('0' + first), '.', char('0' + second)};
      const char whole[] = {char('0' + first), char('0' + second), '.'};
      EXPECT_EQ(HeadValue({point, 3}) * 10, 10 * first + second) << std::string_view(point, 3);
      EXPECT_EQ(HeadValue({whole, 2}) * 10, 100 * first + 10 * second);
      EXPECT_EQ(HeadValue({whole, 3}) * 10, 100 * first + 10 * second);
    }
  }
}

TEST(TenTimesHeadValueTest, ReadsTheHeadOfTheTextAtEveryEdgeOfItsForms) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> targets = {
      // Digits rounding up into the next decade: "0.1", "1", "10", "100".
      0.1, 1, 10, 100,
      // The fixed form with 14 and 15 digits below 0.1, 13 and 14 below 0.01.
      0.012345678901234, 0.0123456789012345, 0.0012345678901230, 0.00123456789012345,
      // The band rule's own kinds of v.
      0.19999999999999996, 0.06666666666666665, 0.06451612903225801, 0.0016666666666667052, 11.5,
      19.000610370189, 0.5, 9.5,
      // The ends of the exact window and what lies beyond them.
      std::ldexp(1.0, -57), 128, std::ldexp(1.0, -60), 1e-300, 1e15, 1e300, 0, -0.0, -0.25, -19,
      inf, -inf, std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::denorm_min()};
  for (int e = -18; e <= 2; ++e) targets.push_back(std::pow(10.0, e));
  for (const double target : targets) {
    double below = target;
    double above = target;
    for (int step = 0; step < 3; ++step) {
      ExpectHeadMatchesText(below);
      ExpectHeadMatchesText(above);
      below = std::nextafter(below, -inf);
      above = std::nextafter(above, inf);
    }
  }
}

TEST(TenTimesHeadValueTest, ReadsTheHeadOfTheTextForAnyV) {
  // Any bits in the window and somewhat beyond it, then short decimals (whose digits end in
  // zeros, where the fixed form and the scientific one part), with a fixed seed.
  std::mt19937_64 random(20251226);
  std::uniform_int_distribution<int> binary(-60, 8);
  std::uniform_int_distribution<std::uint64_t> fraction(0, (std::uint64_t{1} << 52) - 1);
  for (int i = 0; i < 300000; ++i) {
    const auto bits = (std::uint64_t(binary(random) + 1023) << 52) | fraction(random);
    ExpectHeadMatchesText(std::bit_cast<double>(bits));
  }
  std::uniform_int_distribution<int> digitCount(1, 16);
  std::uniform_int_distribution<int> decimalExponent(-18, 1);
  for (int i = 0; i < 100000; ++i) {
    const int count = digitCount(random);
    std::uniform_int_distribution<std::int64_t> digits(1, std::int64_t(std::pow(10.0, count)) - 1);
    ExpectHeadMatchesText(double(digits(random)) * std::pow(10.0, decimalExponent(random) - count));
  }
}

}  // namespace
