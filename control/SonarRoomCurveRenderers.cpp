// SPDX-License-Identifier: MIT
// Sonar, RoomFC and Curve: figures about the centre that grow with band 1.
#include "control/Visu.h"

void Visu::DrawSonar() {}
void Visu::DrawRoomFC() {}
void Visu::DrawCurve() {}
