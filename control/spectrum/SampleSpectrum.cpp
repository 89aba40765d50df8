// SPDX-License-Identifier: MIT
#include "control/spectrum/SampleSpectrum.h"

#include <algorithm>
#include <utility>

#include "control/spectrum/SpectrumBandSource.h"

namespace spectrum {

// True guarantees an analyzer made for this rate, which the callers then use without a test. A new
// rate replaces the analyzer and so drops its earlier samples; a rate below 1000 leaves the
// existing one alone.
bool SampleSpectrum::ready(int rate) {
  if (rate < 1000) return false;
  if (!analyzer_ || rate != rate_) {
    analyzer_ = std::make_unique<SpectrumAnalyzer>(rate, settings_);
    rate_ = rate;
  }
  return true;
}

bool SampleSpectrum::push(std::span<const float> samples, int channels, int rate) {
  if (!ready(rate)) return false;
  // The analyzer counts frames: 1024 stereo samples are 512 frames. channels must not be 0, as it
  // divides.
  analyzer_->push(samples.data(), samples.size() / std::size_t(channels), channels);
  return true;
}

bool SampleSpectrum::push(std::span<const std::int16_t> samples, int channels, int rate) {
  if (!ready(rate)) return false;
  analyzer_->push(samples.data(), samples.size() / std::size_t(channels), channels);
  return true;
}

void SampleSpectrum::listen(std::shared_ptr<mixer::SampleWindow> window) {
  window_ = std::move(window);
  // Made here, so that no poll allocates; silence until polls fill it.
  if (window_)
    history_.assign(kHeldPolls, PolledBands{});
  else
    history_.clear();
  head_ = 0;
  clear();
}

void SampleSpectrum::setAutoSensitivity(bool on) {
  // Setting the same value again must not throw away the analyzer and its samples.
  if (on == settings_.autoSensitivity) return;
  settings_.autoSensitivity = on;
  // The next samples make an analyzer with the new setting.
  analyzer_.reset();
}

void SampleSpectrum::clear() {
  if (analyzer_) analyzer_->clear();
}

// Takes in the window's new samples, advances the analyzer, then stores the resulting bands, so
// that each stored entry includes this poll's samples.
void SampleSpectrum::poll() {
  if (window_) {
    int channels = 0;  // 0 while nothing can be analysed
    window_->read(
        [&](bool restarted, unsigned recorded, unsigned rate) {
          if (recorded > 0 && ready(int(rate))) channels = int(recorded);
          // Silence came, or another recording: the window's earlier samples are not heard.
          if (restarted) clear();
        },
        [&](const float* interleaved, std::size_t frames) {
          if (channels > 0) analyzer_->push(interleaved, frames, channels);
        });
  }
  // Runs even when no samples came, so the analyzer's time goes on by one poll.
  if (analyzer_) analyzer_->poll(SpectrumBandSource::kPollMs);
  if (history_.empty()) return;
  // head_ is the slot to write next and, once the ring is full, the oldest entry.
  PolledBands& now = history_[head_];
  head_ = (head_ + 1) % kHeldPolls;
  if (analyzer_) {
    analyzer_->fillBands(now.levels);
  } else {
    for (double& level : now.levels) level = 0;
  }
}

void SampleSpectrum::fillBands(double (&bandLevels)[kBands + 1]) {
  // The clamp keeps the delay within the ring, whatever the window reports.
  const std::size_t delay =
      window_ ? std::size_t(std::clamp(window_->delayPolls(), 0, int(kHeldPolls) - 1)) : 0;
  if (delay > 0 && !history_.empty()) {
    // Steps back from the newest entry, at head_ - 1. In a ring of 11 with head_ 2 and delay 3: (2
    // + 11 - 1 - 3) % 11 = 9. Adding the length first keeps the unsigned sum from wrapping below
    // 0.
    const PolledBands& then = history_[(head_ + kHeldPolls - 1 - delay) % kHeldPolls];
    for (int k = 1; k <= kBands; ++k) bandLevels[k] = then.levels[k];
    return;
  }
  if (analyzer_) {
    analyzer_->fillBands(bandLevels);
    return;
  }
  for (int k = 1; k <= kBands; ++k) bandLevels[k] = 0;
}

}  // namespace spectrum
