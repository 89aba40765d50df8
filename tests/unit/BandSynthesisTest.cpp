// SPDX-License-Identifier: MIT
#include "control/BandSynthesis.h"

#include "tests/unit/AllocationCounter.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bands::BandRow;
using bands::BandTable;
using bands::ComputeBand;
using bands::ComputeBandStepwise;
using bands::kBandCount;

constexpr int kMaxReading = 32768;
constexpr double kScale = 327.67;  // the level source's divisor

double LevelOfReading(int reading) {
  return reading / kScale;
}

std::uint64_t Bits(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

TEST(BandTableTest, HighBandsScaleByTheNearestDoubleOfTheirDecimal) {
  for (int k = 31; k <= kBandCount; ++k) {
    const int j = k - 30;
    // j / 100.0 is one correctly rounded division: the double nearest the decimal 0.0j.
    EXPECT_EQ(Bits(BandTable[k].m), Bits(j / 100.0)) << "band " << k;
    EXPECT_EQ(BandTable[k].t, j) << "band " << k;
    EXPECT_EQ(BandTable[k].q, j) << "band " << k;
  }
  for (int k = 1; k <= 30; ++k) {
    EXPECT_EQ(BandTable[k].m, 1) << "band " << k;
    EXPECT_EQ(BandTable[k].q, k == 5 ? 31 : BandTable[k].t) << "band " << k;
  }
}

struct VectorCase {
  int reading;
  double bands[kBandCount];
};

const VectorCase kVectors[] = {
    {0, {2,  1,  66, 45, 0,  24, 0,  16, 16, 14, 0,  11, 11, 10, 0,  0, 95,
         86, 80, 66, 58, 49, 44, 0,  32, 28, 24, 22, 0,  16, 10, 5,  3, 2,
         2,  1,  1,  1,  1,  1,  90, 83, 76, 71, 66, 0,  58, 55, 52, 0}},
    {16384, {90, 40, 23, 12, 6,  2,  30, 25, 24, 21, 19, 17, 16, 16, 15, 15, 14,
             13, 12, 10, 89, 76, 67, 61, 49, 43, 38, 33, 30, 25, 5,  15, 1,  15,
             1,  15, 71, 15, 55, 15, 45, 15, 38, 15, 33, 15, 29, 15, 26, 15}},
    {32767, {190, 90, 56, 35, 22, 15, 10, 6,  6,  4,  2,  1, 1,  52, 20, 0, 95,
             86,  80, 66, 58, 49, 44, 0,  32, 28, 24, 22, 0, 16, 10, 5,  3, 2,
             2,   1,  22, 1,  1,  1,  90, 83, 76, 22, 66, 0, 58, 55, 52, 0}},
};

TEST(FillFrequencyBandsTest, GivesTheKnownVectors) {
  EXPECT_EQ(LevelOfReading(32767), 100.0);
  EXPECT_EQ(LevelOfReading(16384), 50.0015259254738);
  for (const VectorCase& c : kVectors) {
    const double level = LevelOfReading(c.reading);
    double levels[kBandCount + 1];
    levels[0] = -1;
    bands::FillFrequencyBands(level, levels);
    EXPECT_EQ(levels[0], -1) << "index 0 is not a band";
    for (int k = 1; k <= kBandCount; ++k) {
      EXPECT_EQ(levels[k], c.bands[k - 1]) << "reading " << c.reading << ", band " << k;
      EXPECT_EQ(ComputeBandStepwise(level, k), c.bands[k - 1])
          << "reading " << c.reading << ", band " << k;
    }
  }
}

TEST(FillVolumeBandsTest, CopiesTheLevelIntoEveryBand) {
  double levels[kBandCount + 1];
  levels[0] = -1;
  bands::FillFrequencyBands(0, levels);  // leaves values the copy must replace
  bands::FillVolumeBands(37.5, levels);
  EXPECT_EQ(levels[0], -1);
  for (int k = 1; k <= kBandCount; ++k) EXPECT_EQ(levels[k], 37.5) << "band " << k;
}

struct WorkedCase {
  double level;
  int band;
  double pushed;
  double v;
  std::string_view text;
  std::string_view head;
  double value;
};

const WorkedCase kWorked[] = {
    {0, 1, 6, 0.19999999999999996, "0.2", "0.2", 2},
    {0, 3, 16, 0.06666666666666665, "6.66666666666667E-02", "6.6", 66},
    {0, 5, 33, 0.06451612903225801, "0.064516129032258", "0.0", 0},
    {0, 16, 101, 0.010000000000000009, "0.01", "0.0", 0},
    {0, 30, 601, 0.0016666666666667052, "1.66666666666671E-03", "1.6", 16},
    {0, 31, 2, 1, "1", "1", 10},
    {12.5, 1, 12.5, 1.5, "1.5", "1.5", 15},
    {12.5, 2, 12.5, 0.25, "0.25", "0.2", 2},
    {12.5, 5, 32.5, 0.048387096774193505, "4.83870967741935E-02", "4.8", 48},
    {12.5, 30, 600.5, 0.0008333333333332416, "8.33333333333242E-04", "8.3", 83},
    {12.5, 40, 10.25, 0.02499999999999991, "2.49999999999999E-02", "2.4", 24},
    {62.5, 1, 62.5, 11.5, "11.5", "11.", 110},
    {62.5, 3, 62.5, 3.166666666666667, "3.16666666666667", "3.1", 31},
    {62.5, 31, 1.625, 0.625, "0.625", "0.6", 6},
    // A level equal to the threshold is pushed on to t + 1.
    {5, 1, 6, 0.19999999999999996, "0.2", "0.2", 2},
};

TEST(ComputeBandTest, FollowsEveryStepOfTheWorkedExamples) {
  for (const WorkedCase& c : kWorked) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", band " << c.band);
    EXPECT_EQ(Bits(bands::PushPastThreshold(c.level, c.band)), Bits(c.pushed));
    EXPECT_EQ(Bits(bands::PushPastThresholdStepwise(c.level, c.band)), Bits(c.pushed));
    const bands::BandTrace trace = bands::TraceBandFromPushed(c.pushed, c.band);
    EXPECT_EQ(Bits(trace.v), Bits(c.v));
    EXPECT_EQ(trace.text.view(), c.text);
    EXPECT_EQ(bands::NumberText(c.v).view(), c.text);
    EXPECT_EQ(trace.head(), c.head);
    EXPECT_EQ(bands::HeadValue(c.head) * 10, c.value);
    EXPECT_EQ(trace.value, c.value);
    EXPECT_EQ(ComputeBand(c.level, c.band), c.value);
  }
}

TEST(ComputeBandTest, PushesALevelAtTheThresholdButNotOneAbove) {
  for (int k = 1; k <= 30; ++k) {
    const double t = BandTable[k].t;
    EXPECT_EQ(bands::PushPastThreshold(t, k), t + 1) << "band " << k;
    const double above = std::nextafter(t, 1000.0);
    EXPECT_EQ(bands::PushPastThreshold(above, k), above) << "band " << k;
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The four forms: digit point digit, two digits and a point, one digit, two digits.
bool IsHeadForm(std::string_view h) {
  switch (h.size()) {
    case 1:
      return IsDigit(h[0]);
    case 2:
      return IsDigit(h[0]) && IsDigit(h[1]);
    case 3:
      return IsDigit(h[0]) && ((h[1] == '.' && IsDigit(h[2])) || (IsDigit(h[1]) && h[2] == '.'));
    default:
      return false;
  }
}

TEST(ComputeBandTest, EveryReadingGivesWholeValuesInRangeFromWellFormedHeads) {
  for (int r = 0; r <= kMaxReading; ++r) {
    const double level = LevelOfReading(r);
    for (int k = 1; k <= kBandCount; ++k) {
      const bands::BandTrace trace =
          bands::TraceBandFromPushed(bands::PushPastThreshold(level, k), k);
      const double value = trace.value;
      ASSERT_EQ(ComputeBand(level, k), value);
      ASSERT_TRUE(IsHeadForm(trace.head()))
          << "reading " << r << ", band " << k << ": head \"" << trace.head() << "\"";
      ASSERT_EQ(value, std::floor(value)) << "reading " << r << ", band " << k;
      const bool inRange = (value >= 0 && value <= 99) ||
                           (k == 1 && value >= 100 && value <= 190 && std::fmod(value, 10) == 0);
      ASSERT_TRUE(inRange) << "reading " << r << ", band " << k << ": " << value;
    }
  }
}

void ExpectFastPushMatches(double level, int k) {
  ASSERT_EQ(Bits(bands::PushPastThreshold(level, k)),
            Bits(bands::PushPastThresholdStepwise(level, k)))
      << "level " << std::hexfloat << level << ", band " << k;
}

TEST(PushPastThresholdTest, MatchesOneAtATimeForEveryReading) {
  for (int r = 0; r <= kMaxReading; ++r) {
    const double level = LevelOfReading(r);
    for (int k = 1; k <= kBandCount; ++k) {
      ExpectFastPushMatches(level, k);
      ASSERT_EQ(Bits(ComputeBand(level, k)), Bits(ComputeBandStepwise(level, k)))
          << "reading " << r << ", band " << k;
    }
  }
}

TEST(PushPastThresholdTest, MatchesOneAtATimeAroundThresholdsAndBinadeEdges) {
  for (int k = 1; k <= kBandCount; ++k) {
    const BandRow& row = BandTable[k];
    // Working values where the fast form changes course: the threshold, the halves next to
    // it, 0, 1 and every power of two below it, each with its nearest neighbours.
    std::vector<double> targets = {row.t, row.t - 0.5, row.t + 0.5, 0, 0.5};
    for (double edge = 1; edge <= 2 * row.t; edge *= 2) targets.push_back(edge);
    for (const double target : targets) {
      const double level = target / row.m;
      double below = level;
      double above = level;
      for (int step = 0; step < 4; ++step) {
        ExpectFastPushMatches(below, k);
        ExpectFastPushMatches(above, k);
        below = std::nextafter(below, -1000.0);
        above = std::nextafter(above, 1000.0);
      }
    }
  }
  // Levels anywhere in a wide range, negative ones included, with a fixed seed; half of them
  // cut to a random number of fraction bits, since the jumps depend on the lowest set bit.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> anyLevel(-20.0, 700.0);
  std::uniform_int_distribution<int> fractionBits(0, 52);
  for (int i = 0; i < 40000; ++i) {
    double level = anyLevel(random);
    if (i % 2 == 1) {
      const int bits = fractionBits(random);
      level = std::ldexp(std::round(std::ldexp(level, bits)), -bits);
    }
    for (int k = 1; k <= kBandCount; ++k) ExpectFastPushMatches(level, k);
  }
}

TEST(PushPastThresholdTest, AddingTheWholeCountAtOnceWouldChangeBands) {
  // Why the additions are made one at a time: one addition of their count rounds differently.
  int changed = 0;
  int firstReading = -1;
  int firstBand = -1;
  double firstValue = -1;
  for (int r = 0; r <= kMaxReading; ++r) {
    const double level = LevelOfReading(r);
    for (int k = 1; k <= kBandCount; ++k) {
      const double start = level * BandTable[k].m;
      double x = start;
      int count = 0;
      for (; x <= BandTable[k].t; ++count) x = x + 1;
      const double atOnce = bands::TraceBandFromPushed(start + count, k).value;
      const double oneAtATime = ComputeBand(level, k);
      if (atOnce != oneAtATime) {
        if (changed == 0) {
          firstReading = r;
          firstBand = k;
          firstValue = oneAtATime;
        }
        ++changed;
      }
    }
  }
  EXPECT_EQ(changed, 2539);
  EXPECT_EQ(firstReading, 42);
  EXPECT_EQ(firstBand, 5);
  EXPECT_EQ(firstValue, 36);
}

TEST(FillFrequencyBandsTest, AllocatesNothing) {
  using testing_support::allocationCount;
  // The counter must see an allocation, or the zero below would prove nothing.
  const std::uint64_t beforeProbe = allocationCount();
  int* volatile probe = new int(7);
  delete probe;
  ASSERT_EQ(allocationCount(), beforeProbe + 1);

  double levels[kBandCount + 1] = {};
  const std::uint64_t before = allocationCount();
  for (int r = 0; r <= kMaxReading; r += 100) bands::FillFrequencyBands(LevelOfReading(r), levels);
  const std::uint64_t after = allocationCount();
  EXPECT_EQ(after - before, 0u);
  EXPECT_EQ(levels[1], ComputeBand(LevelOfReading(32700), 1));
}

TEST(BandMemoTest, FillsAsTheBandRuleAcrossLevelChanges) {
  // A fresh memo's first level is 0, then the other zero, new levels, levels met before and the
  // same level twice; the bands are scribbled over before each fill.
  const double levels[] = {0.0,
                           -0.0,
                           LevelOfReading(16384),
                           LevelOfReading(16384),
                           0.0,
                           LevelOfReading(32767),
                           LevelOfReading(16384),
                           -0.0,
                           -0.0,
                           LevelOfReading(1)};
  bands::BandMemo memo;
  for (const double level : levels) {
    double expected[kBandCount + 1];
    bands::FillFrequencyBands(level, expected);
    double filled[kBandCount + 1];
    for (double& band : filled) band = -7;
    memo.FillFrequencyBands(level, filled);
    EXPECT_EQ(filled[0], -7) << "index 0 is not a band";
    for (int k = 1; k <= kBandCount; ++k)
      ASSERT_EQ(Bits(filled[k]), Bits(expected[k]))
          << "level " << std::hexfloat << level << ", band " << k;
  }
}

}  // namespace
