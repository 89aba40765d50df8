// SPDX-License-Identifier: MIT
// The procedures the frame cycle, the layout and the setters call to draw, colour, raise and
// drop peak markers, build palettes and paint backgrounds. They do nothing yet: the renderers,
// palettes and backgrounds arrive with the drawing subsystem.
#include "control/Visu.h"

void Visu::DrawSpectrum() {}
void Visu::DrawBar() {}
void Visu::DrawBarFilled() {}
void Visu::DrawOsciliscope() {}
void Visu::DrawDoubleOsciliscope() {}
void Visu::DrawSpecOsciliscope() {}
void Visu::DrawSonar() {}
void Visu::DrawRoomFC() {}
void Visu::DrawCurve() {}
void Visu::CapturePeak(int) {}
void Visu::DecayPeaks() {}
void Visu::DrawPeaks() {}
void Visu::ColorForValue(double) {}
void Visu::BuildFireTable() {}
void Visu::BuildGradientTable(host::OLE_COLOR) {}
void Visu::ApplyBackground() {}
