// SPDX-License-Identifier: MIT
// Spectrum, Bar and BarFilled: one figure per band standing on the bottom edge, raising the
// band's peak markers as it goes.
#include <cstdint>
#include <limits>

#include "control/StoredRounded.h"
#include "control/Visu.h"

namespace {

// Tracks 2 and 3 hold one and two frames longer than track 1. For the two largest 32-bit
// values of PeaksFallOf the sum would overflow, so it saturates instead: a hold that long
// outlasts any session, so the frame or two it loses never shows.
std::int32_t longerHold(std::int32_t hold, std::int32_t extra) {
  if (hold > std::numeric_limits<std::int32_t>::max() - extra)
    return std::numeric_limits<std::int32_t>::max();
  return hold + extra;
}

}  // namespace

// The walk the three share: from firstX, one figure per band over the bottom edge in the band's
// colour, its peak markers raised, the cursor one slot on, kept rounded.
template <typename Figure>
void Visu::DrawColumns(std::int32_t firstX, Figure figure) {
  const double bw = s_.BandWidth;
  s_.CursorX = firstX;
  picMain->cls();
  const double sh = picMain->scaleHeight();
  for (int i = 1; i <= VisuState::kBands; ++i) {
    const double b = s_.BandLevels[i];
    ColorForValue(b);
    figure(double(s_.CursorX), sh, b);
    CapturePeak(i);
    s_.CursorX = StoredRounded(2 * bw + s_.CursorX);
  }
}

void Visu::DrawSpectrum() {
  const double bw = s_.BandWidth;
  // Neighbouring peaks share their base points on the bottom edge.
  DrawColumns(0, [&](double x, double sh, double b) {
    picMain->line(float(x), float(sh), float(x + bw), float(sh - b), s_.CurrentColor);
    picMain->line(float(x + bw), float(sh - b), float(x + 2 * bw), float(sh), s_.CurrentColor);
  });
}

void Visu::DrawBar() {
  DrawColumns(StoredRounded(s_.BandWidth), [&](double x, double sh, double b) {
    picMain->line(float(x), float(sh), float(x), float(sh - b), s_.CurrentColor);
  });
}

void Visu::DrawBarFilled() {
  DrawColumns(StoredRounded(s_.BandWidth), [&](double x, double sh, double b) {
    // Whole-unit offsets from the integer centre, so band i fills x = 4i - 3 .. 4i with half,
    // full, half and two-thirds height.
    const struct {
      double dx, height;
    } strokes[] = {{0, b}, {-1, b - b / 2}, {1, b - b / 2}, {2, b - b / 3}};
    for (const auto& stroke : strokes)
      picMain->line(float(x + stroke.dx), float(sh), float(x + stroke.dx),
                    float(sh - stroke.height), s_.CurrentColor);
  });
}

void Visu::CapturePeak(int i) {
  const double b = s_.BandLevels[i];
  // Only track 1 decides: the three markers of a band are always raised together.
  if (!(b > s_.PeakTrack1[i].Height)) return;
  const std::int32_t height = StoredRounded(b);
  s_.PeakTrack1[i] = {height, 0, s_.PeaksFallOf};
  s_.PeakTrack2[i] = {height, 0, longerHold(s_.PeaksFallOf, 1)};
  s_.PeakTrack3[i] = {height, 0, longerHold(s_.PeaksFallOf, 2)};
}
