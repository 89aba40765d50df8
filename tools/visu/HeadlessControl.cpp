// SPDX-License-Identifier: MIT
#include "tools/visu/HeadlessControl.h"

// Builds a control on a virtual site, starts it in the order a host does, and terminates it while
// site and device still exist.
HeadlessControl::HeadlessControl(int twipsPerPixel)
    : site(clock, twipsPerPixel),
      device(mixer::ScriptedMixerDevice::create()),
      installed_(0, device) {}

HeadlessControl::~HeadlessControl() {
  // Null when start() was not called, so there is nothing to terminate.
  if (visu) visu->Terminate();
  visu.reset();
}

void HeadlessControl::start(int widthTwips, int heightTwips) {
  visu = std::make_unique<Visu>(site);
  site.attach(visu.get());
  visu->Initialize();
  visu->InitProperties();
  site.place(widthTwips, heightTwips);
  site.show();
}
