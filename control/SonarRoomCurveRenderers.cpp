// SPDX-License-Identifier: MIT
// Sonar, RoomFC and Curve: figures about the centre that grow with band 1.
#include "control/Visu.h"

void Visu::DrawSonar() {
  picMain->cls();
  s_.RingCounter = 0;
  const double b = s_.BandLevels[1];
  const auto xc = float(double(picMain->scaleWidth()) / 2);
  const auto yc = float(double(picMain->scaleHeight()) / 2);
  // The first circle marks the value itself; the rings every fifth unit inside it are
  // coloured by their own radius.
  ColorForValue(b);
  picMain->circle(xc, yc, float(b), s_.CurrentColor);
  if (!(b > 1)) return;
  for (double r = 1; r <= b; ++r) {
    if (s_.RingCounter != 4) {
      ++s_.RingCounter;
      continue;
    }
    ColorForValue(r);
    picMain->circle(xc, yc, float(r), s_.CurrentColor);
    s_.RingCounter = 0;
  }
}

void Visu::DrawRoomFC() {
  picMain->cls();
  s_.RoomSkipFlag = 0;
  const double b = s_.BandLevels[1];
  // Every other step draws a frame, so the frames of the corridor lie at i = 1, 5, 9, ...; the
  // colour is chosen on the skipped steps too.
  for (double i = 1; i <= b; i += 2) {
    ColorForValue(i);
    if (s_.RoomSkipFlag != 0) {
      s_.RoomSkipFlag = 0;
      continue;
    }
    const auto left = float(100 - i), right = float(100 + i);
    const auto top = float(50 - i / 2), bottom = float(50 + i / 2);
    picMain->line(left, bottom, right, bottom, s_.CurrentColor);
    picMain->line(left, top, right, top, s_.CurrentColor);
    picMain->line(left, top, left, bottom, s_.CurrentColor);
    picMain->line(right, top, right, bottom, s_.CurrentColor);
    s_.RoomSkipFlag = 1;
  }
}

void Visu::DrawCurve() {
  picMain->cls();
  const double b = s_.BandLevels[1];
  // Every line has its midpoint at the centre (100, 50); it stands upright at i = 50 and leans
  // the other way beyond.
  for (double i = 1; i <= b; i += 2) {
    ColorForValue(i);
    picMain->line(float(2 * i), float(50 + i / 2), float(200 - 2 * i), float(50 - i / 2),
                  s_.CurrentColor);
  }
}
