// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/BandSource.h"
#include "control/interface/VisuProperties.h"
#include "control/spectrum/SpectrumAnalyzer.h"
#include "headless/HeadlessControl.h"
#include "headless/MeterWindows.h"
#include "platform/host/Variant.h"
#include "platform/host/VirtualHost.h"

// The spectrum of a stream whose samples come ahead of the control's clock: they wait in a
// queue by their place in the stream, and each poll analyses the window that ends at the poll's
// moment, counted from when this was made, as visu render --bands spectrum does for a file.
// Past the samples that came (the stream's end), silence.
class StreamSpectrum final : public BandSource {
 public:
  StreamSpectrum(std::int64_t rate, const host::VirtualClock& clock);

  // Interleaved samples of -1..1 following the ones before. A new channel count starts the
  // queue afresh.
  void add(const float* samples, std::int64_t frames, int channels);
  template <typename Convert, typename Sample>
  void add(const Sample* samples, std::int64_t frames, int channels, Convert convert) {
    if (channels != channels_) restart(channels);
    const std::size_t first = queue_.size();
    queue_.resize(first + std::size_t(frames) * std::size_t(channels));
    for (std::size_t i = 0; i < std::size_t(frames) * std::size_t(channels); ++i)
      queue_[first + i] = convert(samples[i]);
    received_ += frames;
    trim();
  }

  void poll() override;
  void fillBands(double (&bandLevels)[spectrum::kBands + 1]) override {
    analyzer_.fillBands(bandLevels);
  }

 private:
  void restart(int channels);
  void trim();
  void feed(const float* samples, std::int64_t frames);

  spectrum::SpectrumAnalyzer analyzer_;
  std::int64_t rate_;
  const host::VirtualClock& clock_;
  std::int64_t startMs_;
  int channels_ = 0;
  std::vector<float> queue_;   // the frames from received_ - queued() on, interleaved
  std::size_t head_ = 0;       // where the first frame not yet fed lies in queue_
  std::int64_t received_ = 0;  // frames added since the start
  std::int64_t fed_ = 0;       // frames handed to the analyzer since the start
  std::vector<float> silence_;
};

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

  // What fills the bands: the band rule (the default) or the spectrum of the samples added, from
  // now on. Survives reset() and setRate().
  void setSpectrum(bool on);
  bool spectrum() const { return spectrumOn_; }

  // Readings measured and not yet read by the control.
  std::size_t pendingReadings() const { return control_->device->pendingReadings(); }

 private:
  void start(host::PropertyBag* bag);
  void queueReadings();
  void startSpectrum();

  int width_, height_;
  std::int64_t rate_ = 44100;
  std::unique_ptr<HeadlessControl> control_;
  MeterWindows windows_{rate_};
  std::vector<std::int32_t> readings_;  // reused for each piece of sound
  bool spectrumOn_ = false;
  std::unique_ptr<StreamSpectrum> spectrum_;
};
