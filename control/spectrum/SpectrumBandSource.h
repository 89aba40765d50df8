// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <utility>

#include "control/BandSource.h"
#include "control/spectrum/SpectrumAnalyzer.h"

namespace spectrum {

static_assert(kBands == bands::kBandCount, "the spectrum gives the control's bands one for one");

// The spectrum as a control's band source: at every level poll the feeder pushes the samples
// that arrived since the last one, and the analyzer takes the latest window.
class SpectrumBandSource final : public BandSource {
 public:
  // The control polls every 20 ms; the fall is measured in that step.
  static constexpr double kPollMs = 20;
  using Feeder = std::function<void(SpectrumAnalyzer&)>;

  SpectrumBandSource(int sampleRate, Feeder feeder, const SpectrumSettings& settings = {})
      : analyzer_(sampleRate, settings), feeder_(std::move(feeder)) {}

  void poll() override {
    if (feeder_) feeder_(analyzer_);
    analyzer_.poll(kPollMs);
  }
  void fillBands(double (&bandLevels)[kBands + 1]) override { analyzer_.fillBands(bandLevels); }

  SpectrumAnalyzer& analyzer() { return analyzer_; }

 private:
  SpectrumAnalyzer analyzer_;
  Feeder feeder_;
};

}  // namespace spectrum
