// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/spectrum/SpectrumBandSource.h"
#include "platform/host/VirtualHost.h"

// What --bands chooses: the band rule or the spectrum of the sound.
enum class BandsOption { Rule, Spectrum };
// "rule" or "spectrum"; anything else is a UsageError.
BandsOption parseBandsOption(std::string_view text);

// A sound whose samples the spectrum hears: a sound file, or a generated tone, white noise or
// silence, written as:
//   tone:HZ[:DB]   a sine of HZ hertz at DB decibels below full scale (0: full scale)
//   noise[:DB]     white noise, uniform between +-1 scaled by DB (0)
//   silence
//   FILE           any sound file libsndfile reads
// Generated sound is stereo at 48 kHz and never ends.
class SampleSignal {
 public:
  static constexpr int kGeneratedRate = 48000;

  // Throws UsageError for a malformed signal and std::runtime_error for a file that
  // cannot be read. A file is read from fromMs on.
  static std::unique_ptr<SampleSignal> open(std::string_view written, std::int64_t fromMs = 0);
  virtual ~SampleSignal() = default;

  virtual int rate() const = 0;
  virtual int channels() const = 0;
  // A file's length from fromMs, in milliseconds; none for generated sound.
  virtual std::optional<std::int64_t> durationMs() const = 0;
  // The next frames, interleaved; past a file's end, silence. Allocates nothing.
  virtual void read(float* interleaved, std::size_t frames) = 0;
  // What the live meter reads at each 20 ms poll while the first lengthMs play: the loudest
  // channel's absolute peak over the poll, full scale 32767.
  virtual std::vector<std::int32_t> readings(std::int64_t lengthMs) = 0;
};

// The spectrum band source of a signal on a control's virtual clock: each poll pushes the
// signal's samples up to the clock's time, counted from when this was made, and analyses the
// window that ends there.
class SignalSpectrum {
 public:
  SignalSpectrum(std::unique_ptr<SampleSignal> signal, const host::VirtualClock& clock,
                 const spectrum::SpectrumSettings& settings = {});

  spectrum::SpectrumBandSource& source() { return source_; }
  SampleSignal& signal() { return *signal_; }

 private:
  void feed(spectrum::SpectrumAnalyzer& analyzer);

  std::unique_ptr<SampleSignal> signal_;
  const host::VirtualClock& clock_;
  std::int64_t startMs_;
  std::int64_t fed_ = 0;  // frames pushed so far
  std::vector<float> block_;
  spectrum::SpectrumBandSource source_;
};
