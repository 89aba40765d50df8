// SPDX-License-Identifier: MIT
// Creation, showing and hiding, clicks and teardown.
#include "control/Visu.h"

Visu::Visu(host::ControlSite& site) : site_(site) {
  picMain = site_.createSurface("picMain", true);
  picMain->setBackColor(0x800000);
  picBack = site_.createSurface("picBack", false);
  Timer1 = site_.createTimer("Timer1", 20, [this] { PollLevel(); });
  Timer2 = site_.createTimer("Timer2", 1000, [this] { ReportFrameRate(); });
  Timer3 = site_.createTimer("Timer3", 25, [this] { RunFrame(); });
  Timer1->setEnabled(true);
  Timer2->setEnabled(true);
  Timer3->setEnabled(true);
}

Visu::~Visu() {
  if (!terminated_) Terminate();
}

void Visu::Initialize() {
  // The fire palette is fixed and needs no sound device: a control without a mixer still
  // colours its fire bands. The background is not applied yet (its type is still 0).
  const bool opened = level::OpenLevelSource(s_, site_);
  BuildFireTable();
  if (opened) ApplyBackground();
}

void Visu::Show() {
  Timer1->setEnabled(true);
  Timer3->setEnabled(true);
}

void Visu::Hide() {
  Timer1->setEnabled(false);
  Timer3->setEnabled(false);
}

void Visu::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  // No tick may run once the level source is gone.
  Timer1->setEnabled(false);
  Timer2->setEnabled(false);
  Timer3->setEnabled(false);
  level::ReleaseLevelSource(s_);
}

void Visu::Click() {
  site_.raiseEvent(kDispidClick, {});
}

void Visu::DoubleClick() {
  site_.raiseEvent(kDispidDoubleClick, {});
}
