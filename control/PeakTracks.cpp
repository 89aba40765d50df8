// SPDX-License-Identifier: MIT
// The falling peak markers of the three bar types.
#include "control/Visu.h"

void Visu::DecayPeaks() {}
void Visu::DrawPeaks() {}
