// SPDX-License-Identifier: MIT
// A mixer device fed by its host: a program that decodes its own sound hands the samples in,
// and the peak meter reads them as it would read a sound server's output.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/mixer/MixerDevice.h"

namespace mixer {

// Its wave-output line and peak meter are always there. Each read of the meter on a handle
// writes the loudest absolute sample pushed since the previous read on that handle, on the
// scale of the live device (full scale is 32767: a sample of 0.5 or of 16384 reads 16384), and
// 0 when nothing was pushed since: silence, not the last level. Samples may be pushed from any
// thread; a push never waits for a read.
class PushedMixerDevice : public MixerDevice,
                          public std::enable_shared_from_this<PushedMixerDevice> {
 public:
  static constexpr unsigned kMaxChannels = 32;

  static std::shared_ptr<PushedMixerDevice> create() {
    return std::shared_ptr<PushedMixerDevice>(new PushedMixerDevice());
  }

  // Interleaved samples, floats of -1..1 or 16-bit integers, of `channels` channels at `rate`
  // frames a second. A buffer that cannot be sound (0 or more than kMaxChannels channels, a
  // rate of 0, a sample count that is not a whole number of frames, a sample that is not a
  // finite number) is refused whole: nothing of it is stored, and the reason comes back as one
  // sentence without a full stop. Empty when it was taken.
  std::string push(std::span<const float> samples, unsigned channels, unsigned rate);
  std::string push(std::span<const std::int16_t> samples, unsigned channels, unsigned rate);

  std::unique_ptr<MixerConnection> open(MMRESULT& error) override;

  // When a buffer was last taken; the clock's epoch before the first. Nothing else can say
  // whether a host's source plays, so a host that sleeps while nothing plays goes by this.
  std::chrono::steady_clock::time_point lastPush() const;
  // `then` runs once, on the thread of the next push that is taken, and not again; a later
  // call replaces it, null cancels it.
  void wakeOnPush(std::function<void()> then);

 private:
  friend class PushedConnection;
  PushedMixerDevice() = default;
  std::string check(std::size_t samples, unsigned channels, unsigned rate) const;
  void take(std::int32_t reading);

  mutable std::mutex lock_;
  std::chrono::steady_clock::time_point lastPush_{};
  std::function<void()> wake_;
  std::vector<class PushedConnection*> handles_;
};

}  // namespace mixer
