// SPDX-License-Identifier: MIT
#include "gstreamer/ScopeControl.h"

#include <mutex>

#include "control/VisuDispatch.h"
#include "control/spectrum/SpectrumBandSource.h"
#include "platform/host/Conversion.h"
#include "platform/host/PropertyBag.h"
#include "platform/qt/RasterSurface.h"

namespace {

constexpr int kTwipsPerPixel = 15;
// A control that reads no level (Enabled False) would let the stream's readings pile up; it
// finds the last minute's waiting when it reads again.
constexpr std::size_t kMaxPendingReadings = 60 * 1000 / MeterWindows::kPollMs;

// A headless control installs its scripted meter as mixer device 0 until the control has
// opened it; two elements starting at once must not see each other's device.
std::mutex& creationLock() {
  static std::mutex lock;
  return lock;
}

std::string describe(const host::Variant& v) {
  if (v.isBoolean()) return v.asBoolean() ? "True" : "False";
  if (v.isLong()) return std::to_string(v.asLong());
  if (v.isDouble()) return std::to_string(v.asDouble());
  if (v.isText()) return "\"" + v.asText() + "\"";
  if (v.isPicture()) return v.asPicture() ? "a picture" : "no picture";
  return "nothing";
}

// The most a stream's samples run ahead of the control before the oldest are let go: a control
// that does not poll (Enabled False) must not gather the stream.
constexpr std::int64_t kMaxQueuedSeconds = 2;

}  // namespace

StreamSpectrum::StreamSpectrum(std::int64_t rate, const host::VirtualClock& clock)
    : analyzer_(int(rate)), rate_(rate), clock_(clock), startMs_(clock.now()) {}

void StreamSpectrum::add(const float* samples, std::int64_t frames, int channels) {
  add(samples, frames, channels, [](float v) { return v; });
}

void StreamSpectrum::restart(int channels) {
  // The frames queued in the old layout are dropped as if fed: the timeline goes on.
  fed_ = received_;
  queue_.clear();
  head_ = 0;
  channels_ = channels;
  silence_.assign(std::size_t(spectrum::kWindow) * std::size_t(channels), 0.0f);
}

void StreamSpectrum::trim() {
  const auto channels = std::size_t(channels_);
  // Frames already fed go once they are half the queue, so the queue does not grow with them.
  if (head_ > 0 && head_ * 2 >= queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(head_));
    head_ = 0;
  }
  const std::int64_t waiting = std::int64_t((queue_.size() - head_) / channels);
  const std::int64_t most = kMaxQueuedSeconds * rate_;
  if (waiting > most) {
    head_ += std::size_t(waiting - most) * channels;
    fed_ += waiting - most;
  }
}

void StreamSpectrum::feed(const float* samples, std::int64_t frames) {
  analyzer_.push(samples, std::size_t(frames), channels_);
  fed_ += frames;
}

void StreamSpectrum::poll() {
  if (channels_ > 0) {
    const std::int64_t due = (clock_.now() - startMs_) * rate_ / 1000;
    const auto channels = std::size_t(channels_);
    // Only the last window before the poll's moment is analysed; what lies before it is
    // passed over.
    if (due - fed_ > spectrum::kWindow) {
      const std::int64_t skip = due - spectrum::kWindow - fed_;
      const std::int64_t queued = std::int64_t((queue_.size() - head_) / channels);
      head_ += std::size_t(std::min(skip, queued)) * channels;
      fed_ += skip;
    }
    // Frames the queue holds for this window (received_ counts past a dropped layout).
    const std::int64_t queuedFrom = received_ - std::int64_t((queue_.size() - head_) / channels);
    if (fed_ < queuedFrom) fed_ = std::min(due, queuedFrom);
    const std::int64_t fromQueue = std::min(due, received_) - fed_;
    if (fromQueue > 0) {
      feed(queue_.data() + head_, fromQueue);
      head_ += std::size_t(fromQueue) * channels;
    }
    if (due > fed_) feed(silence_.data(), due - fed_);
  }
  analyzer_.poll(spectrum::SpectrumBandSource::kPollMs);
}

ScopeControl::ScopeControl(int width, int height) : width_(width), height_(height) {
  start(nullptr);
}

ScopeControl::~ScopeControl() {
  // Its scripted meter leaves mixer device 0 as it goes, which must not happen while another
  // element's control is being created.
  std::lock_guard guard(creationLock());
  control_->control().setBandSource(nullptr);
  control_.reset();
}

void ScopeControl::start(host::PropertyBag* bag) {
  std::lock_guard guard(creationLock());
  if (control_) control_->control().setBandSource(nullptr);
  control_.reset();
  control_ = std::make_unique<HeadlessControl>(kTwipsPerPixel);
  control_->site.setSurfaceFactory([](std::string_view, bool) {
    return std::make_unique<qthost::RasterSurface>(kTwipsPerPixel);
  });
  control_->start(width_ * kTwipsPerPixel, height_ * kTwipsPerPixel, bag);
  startSpectrum();
}

void ScopeControl::startSpectrum() {
  control_->control().setBandSource(nullptr);
  spectrum_.reset();
  if (!spectrumOn_) return;
  spectrum_ = std::make_unique<StreamSpectrum>(rate_, control_->clock);
  control_->control().setBandSource(spectrum_.get());
}

void ScopeControl::setSpectrum(bool on) {
  if (on == spectrumOn_) return;
  spectrumOn_ = on;
  startSpectrum();
}

host::Variant ScopeControl::get(VisuProperty p) const {
  return control_->dispatch().get(dispidOf(p));
}

std::optional<std::string> ScopeControl::put(VisuProperty p, const host::Variant& value) {
  const VisuPropertyInfo& info = propertyInfo(p);
  host::DispatchObject& dispatch = control_->dispatch();
  try {
    if (info.byReference)
      dispatch.putRef(dispidOf(p), value);
    else
      dispatch.put(dispidOf(p), value);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  // The control's setters ignore a value out of their range; reading back shows it.
  const host::Variant now = dispatch.get(dispidOf(p));
  if (!info.byReference && now != value)
    return "The Visu control refused " + std::string(info.name) + " = " + describe(value) +
           " and keeps " + describe(now) + ".";
  return std::nullopt;
}

void ScopeControl::setRate(std::int64_t rate) {
  if (rate == rate_) return;
  finishPoll();
  rate_ = rate;
  windows_ = MeterWindows(rate);
  // The spectrum's bands are laid for the rate: it starts afresh, from this moment.
  startSpectrum();
}

void ScopeControl::addS16(const std::int16_t* samples, std::int64_t frames, int channels) {
  // As the sound-file reader scales 16-bit samples: full scale is 32768.
  windows_.add(
      samples, frames, channels, [](std::int16_t s) { return float(s) * (1.0f / 32768); },
      readings_);
  queueReadings();
  if (spectrum_)
    spectrum_->add(samples, frames, channels,
                   [](std::int16_t s) { return float(s) * (1.0f / 32768); });
}

void ScopeControl::addF32(const float* samples, std::int64_t frames, int channels) {
  windows_.add(
      samples, frames, channels, [](float s) { return s; }, readings_);
  queueReadings();
  if (spectrum_) spectrum_->add(samples, frames, channels);
}

void ScopeControl::finishPoll() {
  if (std::optional<std::int32_t> last = windows_.finish()) readings_.push_back(*last);
  queueReadings();
}

void ScopeControl::queueReadings() {
  if (readings_.empty()) return;
  control_->device->appendReadings(readings_, kMaxPendingReadings);
  readings_.clear();
}

const QImage& ScopeControl::frameAt(std::int64_t ms) {
  if (ms > control_->clock.now()) control_->clock.advance(ms - control_->clock.now());
  return static_cast<const qthost::RasterSurface&>(control_->control().picMainSurface()).qimage();
}

void ScopeControl::resize(int width, int height) {
  // A host places a control anew only when its size changes; each placing draws a picture.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  control_->site.place(width * kTwipsPerPixel, height * kTwipsPerPixel);
}

void ScopeControl::reset() {
  host::MemoryPropertyBag bag;
  control_->control().WriteProperties(bag);
  start(&bag);
  windows_ = MeterWindows(rate_);
  readings_.clear();
}
