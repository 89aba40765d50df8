// SPDX-License-Identifier: MIT
// Osciliscope, DoubleOsciliscope and SpecOsciliscope: the bands joined into traces.
#include "control/Visu.h"

void Visu::DrawOsciliscope() {}
void Visu::DrawDoubleOsciliscope() {}
void Visu::DrawSpecOsciliscope() {}
