// SPDX-License-Identifier: MIT
#include "control/BandSynthesis.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace bands {

// clang-format off
const BandRow BandTable[kBandCount + 1] = {
    {0, 0, 0},  // unused: bands count from 1
    {1, 5, 5},     {1, 10, 10},   {1, 15, 15},   {1, 22, 22},   {1, 32, 31},
    {1, 40, 40},   {1, 50, 50},   {1, 60, 60},   {1, 62, 62},   {1, 70, 70},
    {1, 80, 80},   {1, 85, 85},   {1, 90, 90},   {1, 95, 95},   {1, 98, 98},
    {1, 100, 100}, {1, 105, 105}, {1, 115, 115}, {1, 125, 125}, {1, 150, 150},
    {1, 170, 170}, {1, 200, 200}, {1, 225, 225}, {1, 250, 250}, {1, 310, 310},
    {1, 350, 350}, {1, 400, 400}, {1, 450, 450}, {1, 500, 500}, {1, 600, 600},
    {0.01, 1, 1},  {0.02, 2, 2},  {0.03, 3, 3},  {0.04, 4, 4},  {0.05, 5, 5},
    {0.06, 6, 6},  {0.07, 7, 7},  {0.08, 8, 8},  {0.09, 9, 9},  {0.1, 10, 10},
    {0.11, 11, 11}, {0.12, 12, 12}, {0.13, 13, 13}, {0.14, 14, 14}, {0.15, 15, 15},
    {0.16, 16, 16}, {0.17, 17, 17}, {0.18, 18, 18}, {0.19, 19, 19}, {0.2, 20, 20},
};
// clang-format on

namespace {

// Multiplying by the multiplier 1 of bands 1 to 30 is exact, so one expression serves all rows.
double StartValue(double waveLevel, const BandRow& row) {
  return waveLevel * row.m;
}

}  // namespace

double PushPastThresholdStepwise(double waveLevel, int k) {
  const BandRow& row = BandTable[k];
  double x = StartValue(waveLevel, row);
  while (x <= row.t) x = x + 1;
  return x;
}

double PushPastThreshold(double waveLevel, int k) {
  const BandRow& row = BandTable[k];
  double x = StartValue(waveLevel, row);
  // Once x >= 1 it is a multiple of its lowest significand bit g <= 1, and so is every x + i;
  // each such sum below 2^53 g is a double, so those additions are exact. A run of n additions
  // whose first n - 1 sums stay below 2^53 g thus rounds only in its last addition, and rounds
  // the same exact value x + n as one addition of n does. Below 1, x + 1 is coarser than x and
  // the first addition rounds where a longer jump would round elsewhere, so those additions are
  // made singly. In the loop x <= t <= 600.
  while (x <= row.t) {
    if (x < 1) {
      x = x + 1;
      continue;
    }
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int exponent = static_cast<int>(bits >> 52) - 1023;  // 0..9 here
    const int lowBit = std::countr_zero(bits | (std::uint64_t{1} << 52));
    const int exactBelowLog2 = exponent + 1 + lowBit;  // 2^53 g = 2^(exponent + 1 + lowBit)
    // 32-bit conversions are single instructions; 64-bit unsigned ones are not.
    const int whole = static_cast<int>(x);  // floor(x)
    const bool integral = static_cast<double>(whole) == x;
    // Until x > t, t being whole: whole + n > t for a whole x, whole + n >= t otherwise.
    const int toPass = static_cast<int>(row.t) - whole + (integral ? 1 : 0);
    // While the first n - 1 sums stay below 2^53 g: whole + n - 1 < 2^53 g.
    const int toExactEnd = exactBelowLog2 > 10 ? toPass : (1 << exactBelowLog2) - whole;
    x = x + static_cast<double>(std::min(toPass, toExactEnd));
  }
  return x;
}

BandTrace TraceBandFromPushed(double pushed, int k) {
  const BandRow& row = BandTable[k];
  BandTrace trace;
  const double b = pushed / row.q;
  trace.v = b - 1;
  trace.text = NumberText(trace.v);
  trace.headLength = std::min(trace.text.length, 3);
  trace.value = HeadValue(trace.head()) * 10;
  return trace;
}

double ComputeBand(double waveLevel, int k) {
  const double b = PushPastThreshold(waveLevel, k) / BandTable[k].q;
  return TenTimesHeadValue(b - 1);
}

double ComputeBandStepwise(double waveLevel, int k) {
  return TraceBandFromPushed(PushPastThresholdStepwise(waveLevel, k), k).value;
}

void FillFrequencyBands(double waveLevel, double (&bandLevels)[kBandCount + 1]) {
  for (int k = 1; k <= kBandCount; ++k) bandLevels[k] = ComputeBand(waveLevel, k);
}

void BandMemo::FillFrequencyBands(double waveLevel, double (&bandLevels)[kBandCount + 1]) {
  const auto key = std::bit_cast<std::uint64_t>(waveLevel);
  if (!filled_ || key != key_) {
    bands::FillFrequencyBands(waveLevel, values_);
    key_ = key;
    filled_ = true;
  }
  std::copy(values_ + 1, values_ + kBandCount + 1, bandLevels + 1);
}

void FillVolumeBands(double waveLevel, double (&bandLevels)[kBandCount + 1]) {
  for (int k = 1; k <= kBandCount; ++k) bandLevels[k] = waveLevel;
}

}  // namespace bands
