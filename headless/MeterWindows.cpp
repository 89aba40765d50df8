// SPDX-License-Identifier: MIT
#include "headless/MeterWindows.h"

// Clips, then scales and rounds a peak: 0.5 gives 16383.5, hence 16384.
std::int32_t peakToReading(float peak) {
  constexpr float kFullScale = 32767;
  if (!(peak > 0.0f)) return 0;  // also NaN
  return std::int32_t(std::lround(std::min(peak, 1.0f) * kFullScale));
}
