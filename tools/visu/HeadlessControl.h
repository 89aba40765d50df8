// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "control/Visu.h"
#include "platform/host/VirtualHost.h"
#include "platform/mixer/ScriptedMixerDevice.h"

// One control on a virtual clock, reading a scripted mixer device installed as device 0 for as
// long as this object lives: what the command-line tool and the tests run.
class HeadlessControl {
 public:
  explicit HeadlessControl(int twipsPerPixel = 15);
  ~HeadlessControl();

  // The host's steps for a new control: create, initialise, place, show.
  void start(int widthTwips = 1500, int heightTwips = 450);

  host::VirtualClock clock;
  host::VirtualSite site;
  std::shared_ptr<mixer::ScriptedMixerDevice> device;
  std::unique_ptr<Visu> visu;

 private:
  mixer::ScopedMixerDevice installed_;
};
