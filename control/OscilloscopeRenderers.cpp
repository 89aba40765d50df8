// SPDX-License-Identifier: MIT
// Osciliscope, DoubleOsciliscope and SpecOsciliscope: the bands joined into traces.
#include "control/StoredRounded.h"
#include "control/Visu.h"

// Each segment ends at the exact point computed for its band, but the cursor keeps that point
// rounded, so the next segment may start up to half a unit away from where this one ended.

// One segment from the cursor one slot to the right, up or down to y.
void Visu::TraceTo(double y) {
  const double bw = s_.BandWidth;
  picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + 2 * bw), float(y),
                s_.CurrentColor);
  s_.CursorY = StoredRounded(y);
  s_.CursorX = StoredRounded(s_.CursorX + 2 * bw);
}

// A trace through the point of each band, in the band's colour, from the left edge at base to
// half a slot past the last band at base, the end in the last band's colour.
template <typename PointOf>
void Visu::DrawTrace(double base, PointOf y) {
  const double bw = s_.BandWidth;
  for (int i = 1; i <= VisuState::kBands; ++i) {
    const double b = s_.BandLevels[i];
    ColorForValue(b);
    if (i > 1) {
      TraceTo(y(b));
      continue;
    }
    picMain->line(0, float(base), float(bw), float(y(b)), s_.CurrentColor);
    s_.CursorY = StoredRounded(y(b));
    s_.CursorX = StoredRounded(bw);
  }
  picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + bw), float(base),
                s_.CurrentColor);
}

void Visu::DrawOsciliscope() {
  s_.CursorX = 0;
  picMain->cls();
  const double sh = picMain->scaleHeight();
  DrawTrace(sh, [sh](double b) { return sh - b; });
}

void Visu::DrawDoubleOsciliscope() {
  const double m = double(picMain->scaleHeight()) / 2;
  // One trace with half the amplitude above the mid-line, one below, on the same picture.
  // Every band is coloured again in each, so random colours differ between the two.
  s_.CursorX = 0;
  picMain->cls();
  DrawTrace(m, [m](double b) { return m - b / 2; });
  s_.CursorX = 0;
  DrawTrace(m, [m](double b) { return m + b / 2; });
}

void Visu::DrawSpecOsciliscope() {
  const double m = double(picMain->scaleHeight()) / 2;
  const double bw = s_.BandWidth;
  s_.ZigzagFlag = 0;
  s_.CursorX = 0;
  s_.CursorY = StoredRounded(m);
  picMain->cls();
  for (int i = 1; i <= VisuState::kBands; ++i) {
    const double b = s_.BandLevels[i];
    ColorForValue(b);
    if (s_.ZigzagFlag == 0) {
      s_.ZigzagFlag = 1;
      // The first segment ends at x = 2 BW, where the second one starts, so the trace has no
      // gap; every later vertex lies at a whole slot's width too.
      TraceTo(m - b / 2);
    } else if (i == VisuState::kBands) {
      // The last band only lends its colour to the way back to the mid-line.
      picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + 2 * bw), float(m),
                    s_.CurrentColor);
    } else {
      s_.ZigzagFlag = 0;
      TraceTo(m + b / 2);
    }
  }
}
