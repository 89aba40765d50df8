// SPDX-License-Identifier: MIT
#include "control/NumberText.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using bands::HeadValue;
using bands::NumberText;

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

}  // namespace
