// SPDX-License-Identifier: MIT
#include "control/Visu.h"

void Visu::ApplyBackground() {}
void Visu::PaintGradientBackground(host::OLE_COLOR, int) {}
