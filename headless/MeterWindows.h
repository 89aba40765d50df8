// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

// A peak of 0..1 (more is clipped) as a meter reading: full scale reads 32767, rounded.
std::int32_t peakToReading(float peak);

// Sound cut into the meter's 20 ms polls, as the live meter reads it while the sound plays:
// poll n covers the frames from n * rate / 50 on, so rates that do not divide into 20 ms steps
// drift by no more than one frame. A poll's reading is the loudest channel's absolute peak in
// its frames. Samples are taken in any number of pieces; the readings are the same however
// the sound is cut.
class MeterWindows {
 public:
  static constexpr int kPollMs = 20;

  // A rate below 1 is taken as 1.
  explicit MeterWindows(std::int64_t rate) : rate_(std::max<std::int64_t>(rate, 1)) {}

  // Interleaved frames of `channels` samples, each converted to -1..1 by `toUnit`; the reading
  // of every poll they complete is appended to `out`.
  template <typename Sample, typename ToUnit>
  void add(const Sample* samples, std::int64_t frames, int channels, ToUnit toUnit,
           std::vector<std::int32_t>& out) {
    while (frames > 0) {
      const std::int64_t take = std::min(frames, windowEnd() - at_);
      for (const Sample* e = samples + take * channels; samples < e; ++samples)
        peak_ = std::max(peak_, std::fabs(toUnit(*samples)));
      at_ += take;
      frames -= take;
      if (at_ == windowEnd()) {
        out.push_back(peakToReading(peak_));
        peak_ = 0;
        ++window_;
      }
    }
  }

  // The reading of the poll begun and not completed, when it holds a frame; the next frame then
  // starts a poll of its own.
  std::optional<std::int32_t> finish() {
    if (at_ == windowStart()) return std::nullopt;
    const std::int32_t reading = peakToReading(peak_);
    first_ = at_;
    window_ = 0;
    peak_ = 0;
    return reading;
  }

  // Frames taken so far.
  std::int64_t frames() const { return at_; }

 private:
  std::int64_t windowStart() const { return first_ + window_ * rate_ * kPollMs / 1000; }
  std::int64_t windowEnd() const { return first_ + (window_ + 1) * rate_ * kPollMs / 1000; }

  std::int64_t rate_;
  std::int64_t first_ = 0;   // the frame where poll 0 starts
  std::int64_t window_ = 0;  // the poll being filled, counted from first_
  std::int64_t at_ = 0;
  float peak_ = 0;
};
