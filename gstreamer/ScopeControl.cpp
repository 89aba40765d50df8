// SPDX-License-Identifier: MIT
#include "gstreamer/ScopeControl.h"

#include <mutex>

#include "control/VisuDispatch.h"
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

}  // namespace

ScopeControl::ScopeControl(int width, int height) : width_(width), height_(height) {
  start(nullptr);
}

ScopeControl::~ScopeControl() {
  // Its scripted meter leaves mixer device 0 as it goes, which must not happen while another
  // element's control is being created.
  std::lock_guard guard(creationLock());
  control_.reset();
}

void ScopeControl::start(host::PropertyBag* bag) {
  std::lock_guard guard(creationLock());
  control_.reset();
  control_ = std::make_unique<HeadlessControl>(kTwipsPerPixel);
  control_->site.setSurfaceFactory([](std::string_view, bool) {
    return std::make_unique<qthost::RasterSurface>(kTwipsPerPixel);
  });
  control_->start(width_ * kTwipsPerPixel, height_ * kTwipsPerPixel, bag);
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
}

void ScopeControl::addS16(const std::int16_t* samples, std::int64_t frames, int channels) {
  // As the sound-file reader scales 16-bit samples: full scale is 32768.
  windows_.add(
      samples, frames, channels, [](std::int16_t s) { return float(s) * (1.0f / 32768); },
      readings_);
  queueReadings();
}

void ScopeControl::addF32(const float* samples, std::int64_t frames, int channels) {
  windows_.add(
      samples, frames, channels, [](float s) { return s; }, readings_);
  queueReadings();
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
