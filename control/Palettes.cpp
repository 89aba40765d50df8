// SPDX-License-Identifier: MIT
#include "control/Visu.h"

void Visu::BuildFireTable() {}
void Visu::BuildGradientTable(host::OLE_COLOR) {}
