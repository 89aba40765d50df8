// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "control/NumberText.h"

namespace bands {

inline constexpr int kBandCount = 50;

// One band's parameters: the multiplier m applied to the level, the threshold t the working
// value is pushed past, and the divisor q. Every t is a whole number.
struct BandRow {
  double m, t, q;
};

// The 50 rows of the band rule, index 1..50; row 0 is unused so that band k is row k. Each
// multiplier of bands 31 to 50 is the double nearest its decimal 0.01 .. 0.2.
extern const BandRow BandTable[kBandCount + 1];

// The value of band k (1..50) for waveLevel, bit for bit as the band rule defines it: every
// step in IEEE double precision, each operation rounded to nearest, no fused multiply-add,
// and the additions of 1 made as if one at a time. The result is a whole number: 0..99 for
// bands 2 to 50, 0..99 or 100, 110, ..., 190 for band 1, for every level 0..100.0030518509476
// the level source can produce. Allocates nothing.
// waveLevel must be finite. A negative level, which the level source never produces, costs one
// addition per unit below zero; below about -2^53 adding 1 no longer changes the working value
// and the additions would never end.
double ComputeBand(double waveLevel, int k);

// The same value, computed literally: the additions made one at a time. It is the reference
// ComputeBand is proven against; it costs up to 601 additions per band.
double ComputeBandStepwise(double waveLevel, int k);

// Steps 1 and 2 of the band rule: waveLevel x m, then 1 added while the working value is not
// greater than t. The result lies in (t, t + 1] when waveLevel x m <= t, and is waveLevel x m
// otherwise. PushPastThreshold jumps over runs of additions that are exact; it is bit-identical
// to PushPastThresholdStepwise, which adds one at a time. Same precondition as ComputeBand.
double PushPastThreshold(double waveLevel, int k);
double PushPastThresholdStepwise(double waveLevel, int k);

// Steps 3 to 7 of the band rule, for a working value already pushed past the threshold:
// v = x / q - 1, s = NumberText(v), the head h = the first three characters of s (all of s
// when shorter), and the result HeadValue(h) x 10.
struct BandTrace {
  double v;
  NumberTextBuffer text;
  int headLength;
  double value;
  std::string_view head() const { return text.view().substr(0, headLength); }
};
BandTrace TraceBandFromPushed(double pushed, int k);

// ComputeBand(waveLevel, k) for k = 1..50 in order into bandLevels[1..50]; bandLevels[0]
// is left as it was. Allocates nothing.
void FillFrequencyBands(double waveLevel, double (&bandLevels)[kBandCount + 1]);

// The bands of the last level filled by the band rule, kept for the next fill: the level
// changes once a poll while the frames come more often, so most frames fill the bands again for
// the level they had. The level's bits are the key (0.0 and -0.0 are two keys); a fill always
// writes all 50 bands, whatever else wrote them since.
class BandMemo {
 public:
  // The same as bands::FillFrequencyBands(waveLevel, bandLevels). Allocates nothing.
  void FillFrequencyBands(double waveLevel, double (&bandLevels)[kBandCount + 1]);

 private:
  bool filled_ = false;
  std::uint64_t key_ = 0;
  double values_[kBandCount + 1] = {};
};

// waveLevel into each of bandLevels[1..50]; bandLevels[0] is left as it was.
void FillVolumeBands(double waveLevel, double (&bandLevels)[kBandCount + 1]);

}  // namespace bands
