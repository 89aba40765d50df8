// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "control/BandSource.h"
#include "control/spectrum/SpectrumAnalyzer.h"
#include "platform/mixer/SampleWindow.h"
#include "platform/mixer/SoundSource.h"

namespace spectrum {

// The spectrum of a host's samples as a control's band source: samples the host pushes, or
// those a live handle of the pulse device records into the window this source listens to. It
// may live longer than one control and be handed to each control the host makes. The analyzer
// is made anew only when the rate or the settings change; a poll allocates nothing. Not
// thread-safe apart from the window: push and poll on one thread.
class SampleSpectrum final : public BandSource {
 public:
  // The window a live handle records into, for the spectrum's analysis: as long as the
  // analyzer's, and turned on with want() by whoever asks for the spectrum.
  static std::shared_ptr<mixer::SampleWindow> makeWindow() {
    return std::make_shared<mixer::SampleWindow>(kWindow);
  }

  // Interleaved samples of `channels` channels (1 or more) at `rate`, already checked as
  // sound. Rates below the analyzer's least (1000) are not analysed: false.
  bool push(std::span<const float> samples, int channels, int rate);
  bool push(std::span<const std::int16_t> samples, int channels, int rate);
  // The window whose new samples every poll takes in before it analyses, or null for none.
  // Where its writer holds the meter's level back some polls (mixer::SampleWindow::
  // delayPolls), the bands are held back as many, so bars and level stay in step.
  void listen(std::shared_ptr<mixer::SampleWindow> window);
  void setAutoSensitivity(bool on);
  // Forgets the samples and lets every band drop to 0.
  void clear();

  void poll() override;
  void fillBands(double (&bandLevels)[kBands + 1]) override;

 private:
  bool ready(int rate);

  std::unique_ptr<SpectrumAnalyzer> analyzer_;
  int rate_ = 0;
  SpectrumSettings settings_;
  std::shared_ptr<mixer::SampleWindow> window_;
  // With a window, the bands of the latest polls, the newest just before head_, as far back as
  // a level can be held.
  static constexpr std::size_t kHeldPolls = mixer::kMaxLatencyMs / mixer::kPollMs + 1;
  struct PolledBands {
    double levels[kBands + 1];
  };
  std::vector<PolledBands> history_;
  std::size_t head_ = 0;
};

}  // namespace spectrum
