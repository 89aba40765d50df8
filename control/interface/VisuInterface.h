// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "control/interface/VisuProperties.h"

// The control's dual interface, "_Visu" in the type library: the 19 properties, each get and
// put a separate operation, in the slot order hosts bind to. A property P of type T has
// `T get_P() const` and `void put_P(T)`, or `void putref_P(T)` for the picture. C++ reserves
// names that begin with an underscore and a capital, so the class carries the name without it.
class VisuDualInterface {
 public:
#define VISU_SLOT(Access, Name) VISU_SLOT_##Access(Name)
#define VISU_SLOT_get(Name) virtual VisuPropertyT<VisuProperty::Name> get_##Name() const = 0;
#define VISU_SLOT_put(Name) virtual void put_##Name(VisuPropertyT<VisuProperty::Name> v) = 0;
#define VISU_SLOT_putref(Name) virtual void putref_##Name(VisuPropertyT<VisuProperty::Name> v) = 0;
#include "control/interface/VisuInterface.def"
#undef VISU_SLOT_get
#undef VISU_SLOT_put
#undef VISU_SLOT_putref

 protected:
  ~VisuDualInterface() = default;
};

// The control's event interface, "__Visu" in the type library: Click(), DoubleClick() and
// FramesPerSecond(optFps). The host delivers each event to every connected sink before the
// control's raising call returns.
class VisuEventSink {
 public:
#define VISU_EVENT(Name, Dispid) virtual void Name() = 0;
#define VISU_EVENT_LONG(Name, Dispid, Arg) virtual void Name(std::int32_t Arg) = 0;
#include "control/interface/VisuInterface.def"

 protected:
  ~VisuEventSink() = default;
};
