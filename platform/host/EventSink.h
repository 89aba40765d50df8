// SPDX-License-Identifier: MIT
#pragma once

#include <span>

#include "platform/host/Variant.h"

namespace host {

// Receives a control's events by dispatch identifier, with their arguments by value. A host
// delivers each event to every connected sink, in the order they were connected, before the
// control's raising call returns.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void invoke(int dispid, std::span<const Variant> args) = 0;
};

}  // namespace host
