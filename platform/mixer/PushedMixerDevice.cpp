// SPDX-License-Identifier: MIT
#include "platform/mixer/PushedMixerDevice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace mixer {
namespace {

// Turns pushed sample buffers into peak readings and gives every open connection its own running
// maximum. A push checks the whole buffer, finds its loudest absolute sample, scales it to
// 0..32767 and offers it to the listed connections under the device's lock. A connection keeps the
// largest value offered until its owner reads the meter, which takes the value and sets it back to
// 0, so one handle's read does not use up another's peak. Connections join the list when built and
// leave it when destroyed, and their shared pointer keeps the device alive meanwhile.
constexpr DWORD kWaveOutLineId = 0x0001;
constexpr DWORD kPeakMeterId = 0x0001;
constexpr std::int32_t kFullScale = 32767;

// Caps the peak at 1.0, so a float of 1.7 reads 32767. A peak of 0.5 gives 16383.5, which lround
// takes away from zero to 16384.
std::int32_t toReading(double peak) {
  return std::int32_t(std::lround(std::min(peak, 1.0) * kFullScale));
}

}  // namespace

class PushedConnection final : public MixerConnection {
 public:
  explicit PushedConnection(std::shared_ptr<PushedMixerDevice> device)
      : device_(std::move(device)) {
    std::lock_guard guard(device_->lock_);
    device_->handles_.push_back(this);
  }
  ~PushedConnection() override {
    // Waits for a push that is walking the list, so take() is not called on a handle whose
    // pending_ is gone. The guard ends with this body, before device_ lets go of what may be the
    // last reference to the lock.
    std::lock_guard guard(device_->lock_);
    std::erase(device_->handles_, this);
  }

  MMRESULT getLineInfo(MIXERLINE& line, DWORD) override {
    if (line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) return MIXERR_INVALLINE;
    line.dwLineID = kWaveOutLineId;
    line.cControls = 1;
    std::memset(line.szName, 0, sizeof line.szName);
    std::strncpy(line.szName, "Pushed samples", sizeof line.szName - 1);
    return MMSYSERR_NOERROR;
  }

  MMRESULT getLineControls(MIXERLINECONTROLS& request, DWORD) override {
    if (request.dwLineID != kWaveOutLineId) return MIXERR_INVALLINE;
    if (request.dwControlType != MIXERCONTROL_CONTROLTYPE_PEAKMETER) return MIXERR_INVALCONTROL;
    const MIXERCONTROL control = peakMeterControl(kPeakMeterId);
    std::memcpy(request.pamxctrl, &control, sizeof control);
    return MMSYSERR_NOERROR;
  }

  MMRESULT getControlDetails(MIXERCONTROLDETAILS& request, DWORD) override {
    if (request.dwControlID != kPeakMeterId) return MIXERR_INVALCONTROL;
    // Reading and clearing are one step: a push landing at the same moment counts either in this
    // reading or in the next, and is not lost between them.
    const std::int32_t reading = pending_.exchange(0);
    std::memcpy(request.paDetails, &reading, sizeof reading);
    return MMSYSERR_NOERROR;
  }

  // Raises pending_ to the reading if that is larger: over 5000, a reading of 8000 is stored and
  // one of 3000 is dropped. A failed exchange reloads `seen`, so if a read has just put 0 there,
  // 8000 is still stored for the next read.
  void take(std::int32_t reading) {
    std::int32_t seen = pending_.load();
    while (reading > seen && !pending_.compare_exchange_weak(seen, reading)) {
    }
  }

 private:
  std::shared_ptr<PushedMixerDevice> device_;
  std::atomic<std::int32_t> pending_{0};
};

std::string PushedMixerDevice::check(std::size_t samples, unsigned channels, unsigned rate) const {
  if (channels == 0 || channels > kMaxChannels)
    return "pushed samples need 1 to " + std::to_string(kMaxChannels) + " channels, not " +
           std::to_string(channels);
  if (rate == 0) return "pushed samples need a rate above 0 frames a second";
  // Counts single values, not frames: 6 samples of 4 channels are refused, an empty buffer passes.
  // The channel test above must come first, or this would divide by 0.
  if (samples % channels != 0)
    return "pushed samples come in whole frames: " + std::to_string(samples) +
           " samples are not a whole number of frames of " + std::to_string(channels) + " channels";
  return {};
}

std::string PushedMixerDevice::push(std::span<const float> samples, unsigned channels,
                                    unsigned rate) {
  if (std::string error = check(samples.size(), channels, rate); !error.empty()) return error;
  float peak = 0.0f;
  for (float v : samples) {
    // Leaves before take(), so the finite samples ahead of it are not stored either. Without the
    // test std::max would pass over a NaN unnoticed, and an infinity would read as full scale.
    if (!std::isfinite(v)) return "a pushed sample is not a number; the buffer was dropped";
    peak = std::max(peak, std::fabs(v));
  }
  // An empty buffer is accepted but is no push: lastPush_ stays as it was and the wake callback
  // stays armed.
  if (!samples.empty()) take(toReading(peak));
  return {};
}

std::string PushedMixerDevice::push(std::span<const std::int16_t> samples, unsigned channels,
                                    unsigned rate) {
  if (std::string error = check(samples.size(), channels, rate); !error.empty()) return error;
  int peak = 0;
  // Widened to int first, because the absolute value of -32768 does not fit in 16 bits.
  for (std::int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
  if (!samples.empty()) take(toReading(peak / 32768.0));
  return {};
}

void PushedMixerDevice::take(std::int32_t reading) {
  std::function<void()> wake;
  {
    std::lock_guard guard(lock_);
    lastPush_ = std::chrono::steady_clock::now();
    for (PushedConnection* handle : handles_) handle->take(reading);
    // Taken out under the lock, so of two pushes at once only one gets the callback. A moved-from
    // std::function has no specified content, hence the explicit null.
    wake = std::move(wake_);
    wake_ = nullptr;
  }
  if (wake) wake();  // outside the lock: it may ask for the next push at once
}

std::chrono::steady_clock::time_point PushedMixerDevice::lastPush() const {
  std::lock_guard guard(lock_);
  return lastPush_;
}

void PushedMixerDevice::wakeOnPush(std::function<void()> then) {
  std::lock_guard guard(lock_);
  wake_ = std::move(then);
}

std::unique_ptr<MixerConnection> PushedMixerDevice::open(MMRESULT& error) {
  error = MMSYSERR_NOERROR;
  return std::make_unique<PushedConnection>(shared_from_this());
}

}  // namespace mixer
