// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "control/BandSynthesis.h"

// Band values a host provides in place of the band rule: the control asks for them at every
// frame that would use the rule. The host owns the source and keeps it alive while it is set.
class BandSource {
 public:
  virtual ~BandSource() = default;

  // Called at every level poll the control makes (every 20 ms while it polls), so a source
  // that follows the sound takes in what arrived since the last poll.
  virtual void poll() = 0;
  // Writes bandLevels[1..50], each 0..99, the range the band rule gives; bandLevels[0] is left
  // as it was. Must not allocate: it runs on the per-frame path.
  virtual void fillBands(double (&bandLevels)[bands::kBandCount + 1]) = 0;
};

// What ControlObject::queryInterface hands out under this name: the control's band source, a
// BandSource* the host may set (nullptr is the band rule), for hosts in this process that are
// built apart from the control's class and so must not reach into it.
inline constexpr std::string_view kBandSourceSlotId = "BandSourceSlot";
