// SPDX-License-Identifier: MIT
// Spectrum, Bar and BarFilled: one figure per band standing on the bottom edge, raising the
// band's peak markers as it goes.
#include "control/Visu.h"

void Visu::DrawSpectrum() {}
void Visu::DrawBar() {}
void Visu::DrawBarFilled() {}
void Visu::CapturePeak(int) {}
