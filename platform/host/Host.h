// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/host/Surface.h"
#include "platform/host/Variant.h"

namespace host {

class PropertyBag;

// A timer of the host. An enabled timer with an interval above 0 calls its tick once per
// interval on the user-interface thread, never inside another handler except while that
// handler processes pending events, and never inside its own tick. An interval of 0 or less
// never ticks. Changing the interval, or enabling a disabled timer, starts a fresh interval;
// setting the interval it already has changes nothing, so timers started together stay in step.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void setInterval(int milliseconds) = 0;
  virtual int interval() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
};

// The events a host raises on an embedded control, in this order over its life: initialize;
// init-properties or read-properties once; resize on every change of extent (first when
// placed); show and hide; write-properties on every save; terminate last.
class ControlEvents {
 public:
  virtual ~ControlEvents() = default;
  virtual void Initialize() = 0;
  virtual void InitProperties() = 0;
  virtual void ReadProperties(PropertyBag& bag) = 0;
  virtual void WriteProperties(PropertyBag& bag) = 0;
  virtual void Resize() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Terminate() = 0;
  virtual void Click() = 0;
  virtual void DoubleClick() = 0;
};

// What a host offers one embedded control. Everything runs on the host's user-interface thread.
class ControlSite {
 public:
  virtual ~ControlSite() = default;

  // The control's child objects. The name is for the host's diagnostics only.
  virtual std::unique_ptr<Timer> createTimer(std::string_view name, int intervalMs,
                                             std::function<void()> tick) = 0;
  virtual std::unique_ptr<Surface> createSurface(std::string_view name, bool visible) = 0;

  // Runs queued input, paints and due timer ticks to completion, then returns.
  virtual void processEvents() = 0;

  // The control's extent in twips. Setting it raises the control's resize again at once;
  // that nested resize runs to completion before setExtent returns.
  virtual int extentWidth() const = 0;
  virtual int extentHeight() const = 0;
  virtual void setExtent(int widthTwips, int heightTwips) = 0;

  // A modal message box with an OK button; returns when the user has closed it.
  virtual void messageBox(std::string_view text) = 0;

  // The control's saved state needs saving and shown values may be stale.
  virtual void propertyChanged(std::string_view key) = 0;

  // Delivers an event to every connected sink before it returns.
  virtual void raiseEvent(int dispid, std::span<const Variant> args) = 0;

  // A reading of the host's clock, for seeding random numbers.
  virtual std::uint64_t clockReading() const = 0;
};

}  // namespace host
