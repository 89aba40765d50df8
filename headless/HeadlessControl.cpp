// SPDX-License-Identifier: MIT
#include "headless/HeadlessControl.h"

#include "control/library/TypeLibrary.h"

// Runs one control through a host's life cycle, built in or created by name. Both ways of starting
// set running_ and dispatch_, which own nothing, and then share run(), so the accessors are valid
// only after a start has succeeded.
HeadlessControl::HeadlessControl(int twipsPerPixel)
    : site(clock, twipsPerPixel),
      device(mixer::ScriptedMixerDevice::create()),
      installed_(0, device) {}

HeadlessControl::~HeadlessControl() {
  // Terminate comes while the control still exists; the dispatch object is built on *visu, so it
  // goes first.
  if (visu) visu->Terminate();
  if (instance_) instance_->events().Terminate();
  ownDispatch_.reset();
  visu.reset();
  instance_.reset();
}

void HeadlessControl::start(int widthTwips, int heightTwips, host::PropertyBag* bag) {
  visu = std::make_unique<Visu>(site);
  ownDispatch_ = std::make_unique<VisuDispatch>(*visu);
  running_ = visu.get();
  dispatch_ = ownDispatch_.get();
  run(*visu, bag, widthTwips, heightTwips);
}

void HeadlessControl::startRegistered(std::string_view progId, host::PropertyBag* bag,
                                      int widthTwips, int heightTwips) {
  instance_ = host::createControl(progId, site);
  running_ = static_cast<Visu*>(instance_->object().queryInterface(typelib::kVisuClassId));
  if (!running_)
    throw host::ComponentError("The control registered as \"" + std::string(progId) +
                               "\" is not this build's Visu; register this build's library.");
  dispatch_ = &instance_->dispatch();
  run(instance_->events(), bag, widthTwips, heightTwips);
}

void HeadlessControl::run(host::ControlEvents& events, host::PropertyBag* bag, int widthTwips,
                          int heightTwips) {
  // The site knows the control's events before Initialize runs, and properties are settled before
  // the control is placed and shown.
  site.attach(&events);
  events.Initialize();
  if (bag)
    events.ReadProperties(*bag);
  else
    events.InitProperties();
  site.place(widthTwips, heightTwips);
  site.show();
}
