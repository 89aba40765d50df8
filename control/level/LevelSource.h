// SPDX-License-Identifier: MIT
#pragma once

#include "control/VisuState.h"
#include "platform/host/Host.h"

// The level source: the wave-output peak meter of mixer device 0. It reads and writes only the
// level-source members of the state record; the control calls it from its timers and lifecycle
// events.
namespace level {

// Opens mixer device 0 and finds its wave-output peak meter. A mixer that does not open, or
// has no such meter, is reported on the site's message box; false only when the mixer did
// not open.
bool OpenLevelSource(VisuState& s, host::ControlSite& site);

// Takes one reading of the meter (every 20 ms while the control is shown).
void PollLevel(VisuState& s);

// Frees the reading buffer and closes the mixer; safe to call more than once.
void ReleaseLevelSource(VisuState& s);

}  // namespace level
