// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

struct kiss_fftr_state;

namespace spectrum {

inline constexpr int kBands = 50;
// The samples one analysis looks at: 43 ms at 48 kHz, a bin every 23.4 Hz.
inline constexpr int kWindow = 2048;
inline constexpr int kBins = kWindow / 2 + 1;
// The top of the band range, the range the band rule gives.
inline constexpr double kTopValue = 99;

struct SpectrumSettings {
  // The edges of the band range; the top is kept below the rate's Nyquist frequency.
  double lowHz = 40;
  double highHz = 16000;
  // A band at floorDb or below draws 0, one at ceilingDb or above draws 99; 0 dB is a sine at
  // full scale whose whole power lies in the band.
  double floorDb = -60;
  double ceilingDb = 0;
  // A band rises to a louder value at once and falls at this rate, as a peak meter does.
  double fallDbPerSecond = 45;
  // Lifts quiet sound towards the top, at most by maxGainDb; off, a band's height is its level.
  bool autoSensitivity = false;
  double maxGainDb = 30;
};

// The spectrum of the latest kWindow samples in 50 bands, spaced logarithmically from lowHz to
// highHz, for a control's band values. Samples come in at any pace through push(); each poll()
// analyses the latest window: a Hann window, one real FFT, the power of each band in dB mapped
// onto 0..99, then the meter's rise and fall. Nothing allocates after construction. Not
// thread-safe: push and poll from one thread, or guard them together.
class SpectrumAnalyzer {
 public:
  // sampleRate in frames a second, 1000 or more. Throws std::invalid_argument otherwise.
  explicit SpectrumAnalyzer(int sampleRate, const SpectrumSettings& settings = {});
  ~SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

  // Interleaved frames of `channels` channels (1 or more), full scale +-1 or +-32768. The
  // channels are mixed to their mean: one transform whatever the channel count, and unlike the
  // loudest sample of each frame it adds no harmonics of its own. A sound panned to one side
  // reads 6 dB lower than the same sound in the middle. Samples that are not finite count as 0.
  void push(const float* interleaved, std::size_t frames, int channels);
  void push(const std::int16_t* interleaved, std::size_t frames, int channels);
  // Forgets the samples and lets every band drop to 0.
  void clear();

  // Analyses the latest kWindow samples (fewer are padded with silence before them) and
  // updates the bands; elapsedMs is the time since the previous poll, for the fall.
  void poll(double elapsedMs);

  // The bands as the last poll left them, index 1..50, each 0..99.
  double band(int k) const { return bands_[k]; }
  void fillBands(double (&bandLevels)[kBands + 1]) const;
  // The band's level in dB before mapping and smoothing, for tests and tools.
  double bandDb(int k) const { return levelDb_[k]; }
  // The gain automatic sensitivity applies now, in dB (0 when it is off).
  double gainDb() const { return gainDb_; }

  // The layout: band k takes the FFT bins firstBin(k) .. endBin(k) - 1, bin i being centred
  // on i * sampleRate / kWindow Hz.
  int firstBin(int k) const { return edges_[k - 1]; }
  int endBin(int k) const { return edges_[k]; }
  double binHz() const { return binHz_; }
  // The band holding frequency hz, or 0 when it lies outside the bands.
  int bandOf(double hz) const;

 private:
  template <typename Sample, typename Mix>
  void pushMixed(const Sample* interleaved, std::size_t frames, int channels, Mix mix);
  void layBands(const SpectrumSettings& settings);
  double mapDb(double db) const;

  SpectrumSettings settings_;
  double binHz_;
  kiss_fftr_state* fft_ = nullptr;
  float ring_[kWindow] = {};
  int head_ = 0;  // where the next sample goes; the oldest one is there now
  float hann_[kWindow];
  float frame_[kWindow];
  struct Complex {
    float r, i;
  } spectrum_[kBins];
  float binPower_[kBins];
  int edges_[kBands + 1];
  double spread_[kBands + 1];  // the window's spread of a sine over the band's bins
  double levelDb_[kBands + 1] = {};
  double bands_[kBands + 1] = {};
  double gainDb_ = 0;
};

}  // namespace spectrum
