// SPDX-License-Identifier: MIT
#pragma once

#include "control/interface/VisuInterface.h"
#include "platform/host/Conversion.h"
#include "platform/host/EventSink.h"

// Turns the control's events, as a host delivers them by dispatch identifier, into calls on a
// VisuEventSink. Unknown identifiers are ignored, as a sink ignores events it does not handle;
// a missing argument reads as 0.
class VisuEventsAdapter : public host::EventSink {
 public:
  explicit VisuEventsAdapter(VisuEventSink& sink) : sink_(sink) {}

  void invoke(int dispid, std::span<const host::Variant> args) override {
    switch (dispid) {
#define VISU_EVENT(Name, Dispid) \
  case Dispid:                   \
    return sink_.Name();
#define VISU_EVENT_LONG(Name, Dispid, Arg) \
  case Dispid:                             \
    return sink_.Name(args.empty() ? 0 : host::toLong(args[0], #Arg));
#include "control/interface/VisuInterface.def"
    }
  }

 private:
  VisuEventSink& sink_;
};
