// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/interface/VisuProperties.h"
#include "headless/HeadlessControl.h"
#include "headless/MeterWindows.h"
#include "platform/host/Variant.h"

// The control as the element runs it: one control on a virtual clock, whose meter reads the
// sound that passes, 20 ms at a time, as visu render reads a sound file. Nothing here knows the
// stream's format beyond its samples; the element keeps the timeline. Used by one thread at a
// time: the element holds a lock around every call.
class ScopeControl {
 public:
  ScopeControl(int width, int height);
  ~ScopeControl();

  // The property's value as the control's getter gives it.
  host::Variant get(VisuProperty p) const;
  // Sets the property through the control's dispatch. Returns the reason when the control
  // refuses the value (its setter ignores it, or the conversion fails); it keeps its value then.
  std::optional<std::string> put(VisuProperty p, const host::Variant& value);

  // A new sound format: the poll being filled is read as it stands, later polls follow `rate`.
  void setRate(std::int64_t rate);
  // Interleaved samples of the stream, measured for the meter.
  void addS16(const std::int16_t* samples, std::int64_t frames, int channels);
  void addF32(const float* samples, std::int64_t frames, int channels);
  // The end of the sound: a poll begun is read as it stands.
  void finishPoll();

  // The control at `ms` of its clock: every tick due until then has run. A time already
  // passed leaves the control as it is.
  const QImage& frameAt(std::int64_t ms);
  std::int64_t now() const { return control_->clock.now(); }

  // A new size in pixels: the control is placed anew, as a host resizes it. The same size
  // changes nothing.
  void resize(int width, int height);
  // A new control in place of this one, with the properties this one holds, at time 0 with
  // nothing measured: what a flush leaves.
  void reset();

  // Readings measured and not yet read by the control.
  std::size_t pendingReadings() const { return control_->device->pendingReadings(); }

 private:
  void start(host::PropertyBag* bag);
  void queueReadings();

  int width_, height_;
  std::int64_t rate_ = 44100;
  std::unique_ptr<HeadlessControl> control_;
  MeterWindows windows_{rate_};
  std::vector<std::int32_t> readings_;  // reused for each piece of sound
};
