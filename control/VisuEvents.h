// SPDX-License-Identifier: MIT
#pragma once

#include "control/Visu.h"
#include "control/VisuInterface.h"
#include "platform/host/Conversion.h"
#include "platform/host/EventSink.h"

// Turns the control's events, as a host delivers them by dispatch identifier, into calls on a
// VisuEventSink. Unknown identifiers are ignored, as a sink ignores events it does not handle.
class VisuEventsAdapter : public host::EventSink {
 public:
  explicit VisuEventsAdapter(VisuEventSink& sink) : sink_(sink) {}

  void invoke(int dispid, std::span<const host::Variant> args) override {
    switch (dispid) {
      case kDispidClick:
        return sink_.Click();
      case kDispidDoubleClick:
        return sink_.DoubleClick();
      case kDispidFramesPerSecond:
        return sink_.FramesPerSecond(args.empty() ? 0 : host::toLong(args[0], "optFps"));
    }
  }

 private:
  VisuEventSink& sink_;
};
