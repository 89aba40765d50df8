// SPDX-License-Identifier: MIT
// Colour components, the five-stop ramp, and the two palette tables built from it.
#include "control/Palettes.h"

#include <cassert>

#include "control/StoredRounded.h"
#include "control/Visu.h"

namespace palette {

Rgb SplitColor(host::OLE_COLOR colour) {
  if (colour > 0xFFFFFFu) return {0, 0, 0};
  return {std::int16_t(colour & 0xFF), std::int16_t((colour >> 8) & 0xFF),
          std::int16_t((colour >> 16) & 0xFF)};
}

namespace {

// One component along the ramp. The product of difference and step is exact; only the
// division and the addition of the start are in floating point.
std::int16_t along(std::int16_t start, std::int16_t end, int step, int divisor) {
  const std::int32_t product = std::int32_t(end - start) * step;
  return std::int16_t(StoredRounded(double(start) + double(product) / double(divisor)));
}

std::int16_t larger(std::int16_t x, std::int16_t y) {
  return y > x ? y : x;
}

}  // namespace

void BuildRamp(host::OLE_COLOR stop1, host::OLE_COLOR stop2, host::OLE_COLOR stop3, int a, int b,
               int c, int n, host::OLE_COLOR* out) {
  assert(0 <= a && a <= b && b <= c && c <= n && n <= kMaxRampLength);
  const Rgb s1 = SplitColor(stop1), s2 = SplitColor(stop2), s3 = SplitColor(stop3);
  const Rgb s4{larger(s1.red, s2.red), larger(s1.green, s2.green), larger(s1.blue, s2.blue)};
  const Rgb s5{larger(s2.red, s3.red), larger(s2.green, s3.green), larger(s2.blue, s3.blue)};

  struct Segment {
    int first, last;  // positions
    const Rgb& from;
    const Rgb& to;
    int origin;  // the position before the first step; the first segment starts on its stop
    int divisor;
  };
  const Segment segments[] = {
      {1, a, s1, s4, 1, a + 1},
      {a + 1, b, s4, s2, a, b - a + 1},
      {b + 1, c, s2, s5, b, c - b + 1},
      {c + 1, n, s5, s3, c, n - c + 1},
  };
  for (const Segment& seg : segments) {
    for (int p = seg.first; p <= seg.last; ++p) {
      const int k = p - seg.origin;
      const std::int16_t red = along(seg.from.red, seg.to.red, k, seg.divisor);
      const std::int16_t green = along(seg.from.green, seg.to.green, k, seg.divisor);
      const std::int16_t blue = along(seg.from.blue, seg.to.blue, k, seg.divisor);
      out[p - 1] = host::OLE_COLOR(red + 256 * green + 65536 * blue);
    }
  }
}

}  // namespace palette

void Visu::BuildFireTable() {
  // Green to yellow, yellow held, yellow to red; entry v is position v + 1.
  palette::BuildRamp(0x00FF00, 0x00FFFF, 0x0000FF, 40, 50, 60, VisuState::kTableTop + 1,
                     s_.FireTable);
  site_.processEvents();
}

void Visu::BuildGradientTable(host::OLE_COLOR colour) {
  // From the colour towards black; the last entry is not quite black.
  palette::BuildRamp(colour, 0, 0, 1, VisuState::kTableTop + 1, VisuState::kTableTop + 1,
                     VisuState::kTableTop + 1, s_.GradientTable);
  site_.processEvents();
}
