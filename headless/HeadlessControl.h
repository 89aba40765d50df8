// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string_view>

#include "control/Visu.h"
#include "control/VisuDispatch.h"
#include "platform/host/ComponentLoader.h"
#include "platform/host/VirtualHost.h"
#include "platform/mixer/ScriptedMixerDevice.h"

// One control on a virtual clock, reading a scripted mixer device installed as device 0 for as
// long as this object lives: what the command-line tool and the tests run. The control is
// either built in (start) or created through the component server by its programmatic
// identifier (startRegistered), as a host creates it.
class HeadlessControl {
 public:
  explicit HeadlessControl(int twipsPerPixel = 15);
  ~HeadlessControl();

  // The host's steps for a new control: create, initialise, place, show. With a bag the control
  // reads its properties from it instead of initialising them.
  void start(int widthTwips = 1500, int heightTwips = 450, host::PropertyBag* bag = nullptr);
  // The same through the registry; with a bag the control reads its properties from it
  // instead of initialising them. Throws host::ComponentError when it cannot be created.
  void startRegistered(std::string_view progId, host::PropertyBag* bag, int widthTwips,
                       int heightTwips);

  // The running control, however it was created.
  Visu& control() const { return *running_; }
  host::DispatchObject& dispatch() const { return *dispatch_; }
  // The control object as its host holds it, when startRegistered made it.
  host::ControlObject* object() const { return instance_ ? &instance_->object() : nullptr; }

  host::VirtualClock clock;
  host::VirtualSite site;
  std::shared_ptr<mixer::ScriptedMixerDevice> device;
  std::unique_ptr<Visu> visu;  // the built-in control, when start() made it

 private:
  void run(host::ControlEvents& events, host::PropertyBag* bag, int widthTwips, int heightTwips);

  mixer::ScopedMixerDevice installed_;
  std::unique_ptr<host::ControlInstance> instance_;
  std::unique_ptr<VisuDispatch> ownDispatch_;
  Visu* running_ = nullptr;
  host::DispatchObject* dispatch_ = nullptr;
};
