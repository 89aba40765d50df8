// SPDX-License-Identifier: MIT
// Osciliscope, DoubleOsciliscope and SpecOsciliscope: the bands joined into traces.
#include "control/StoredRounded.h"
#include "control/Visu.h"

// Each segment ends at the exact point computed for its band, but the cursor keeps that point
// rounded, so the next segment may start up to half a unit away from where this one ended.

void Visu::DrawOsciliscope() {
  s_.CursorX = 0;
  picMain->cls();
  const double sh = picMain->scaleHeight();
  const double bw = s_.BandWidth;
  for (int i = 1; i <= VisuState::kBands; ++i) {
    const double b = s_.BandLevels[i];
    ColorForValue(b);
    if (i == 1) {
      picMain->line(0, float(sh), float(bw), float(sh - b), s_.CurrentColor);
      s_.CursorY = StoredRounded(sh - b);
      s_.CursorX = StoredRounded(bw);
    } else {
      picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + 2 * bw), float(sh - b),
                    s_.CurrentColor);
      s_.CursorY = StoredRounded(sh - b);
      s_.CursorX = StoredRounded(s_.CursorX + 2 * bw);
    }
  }
  // Back down to the bottom-right corner, in the last band's colour.
  picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + bw), float(sh),
                s_.CurrentColor);
}

void Visu::DrawDoubleOsciliscope() {
  const double m = double(picMain->scaleHeight()) / 2;
  const double bw = s_.BandWidth;
  // One trace with half the amplitude, above (-1) or below (+1) the mid-line. Every band is
  // coloured again in each, so random colours differ between the two.
  auto trace = [&](double direction) {
    for (int i = 1; i <= VisuState::kBands; ++i) {
      const double b = s_.BandLevels[i];
      ColorForValue(b);
      const double y = m + direction * (b / 2);
      if (i == 1) {
        picMain->line(0, float(m), float(bw), float(y), s_.CurrentColor);
        s_.CursorY = StoredRounded(y);
        s_.CursorX = StoredRounded(bw);
      } else {
        picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + 2 * bw), float(y),
                      s_.CurrentColor);
        s_.CursorY = StoredRounded(y);
        s_.CursorX = StoredRounded(s_.CursorX + 2 * bw);
      }
    }
    picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + bw), float(m),
                  s_.CurrentColor);
  };
  s_.CursorX = 0;
  picMain->cls();
  trace(-1);
  s_.CursorX = 0;  // both traces on the same picture
  trace(+1);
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
      picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + 2 * bw),
                    float(m - b / 2), s_.CurrentColor);
      s_.CursorX = StoredRounded(s_.CursorX + 2 * bw);
      s_.CursorY = StoredRounded(m - b / 2);
    } else if (i == VisuState::kBands) {
      // The last band only lends its colour to the way back to the mid-line.
      picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + 2 * bw), float(m),
                    s_.CurrentColor);
    } else {
      s_.ZigzagFlag = 0;
      picMain->line(float(s_.CursorX), float(s_.CursorY), float(s_.CursorX + 2 * bw),
                    float(m + b / 2), s_.CurrentColor);
      s_.CursorX = StoredRounded(s_.CursorX + 2 * bw);
      s_.CursorY = StoredRounded(m + b / 2);
    }
  }
}
