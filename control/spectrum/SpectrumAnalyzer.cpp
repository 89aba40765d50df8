// SPDX-License-Identifier: MIT
#include "control/spectrum/SpectrumAnalyzer.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace spectrum {

static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "KISS FFT must be its float variant");

namespace {

// A sine of amplitude 1 centred on bin i gives |X[i]| = kWindow / 4 through a periodic Hann
// window (the window sums to kWindow / 2, and a real sine puts half its amplitude at its
// positive frequency): this scale makes that bin's power 1.
constexpr double kPowerScale = 16.0 / (double(kWindow) * double(kWindow));
// Through a Hann window a sine's power lands on three bins as 1/4, 1, 1/4 of its peak (and on
// neighbouring pairs in between), 1.5 in all: a band of two or more bins divides by that so a
// full-scale sine it holds reads 0 dB. A band of one bin holds only the peak.
constexpr double kHannSpread = 1.5;
// Below this a band's power is silence: about -300 dB, far under any floor.
constexpr double kSilentPower = 1e-30;
constexpr double kSilentDb = -300;
// Automatic sensitivity gains at most this fast when the sound is quieter than the top.
constexpr double kGainRiseDbPerSecond = 3;

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer(int sampleRate, const SpectrumSettings& settings)
    : settings_(settings) {
  if (sampleRate < 1000)
    throw std::invalid_argument("the spectrum needs a sample rate of 1000 Hz or more, not " +
                                std::to_string(sampleRate) + ".");
  if (!(settings.ceilingDb > settings.floorDb))
    throw std::invalid_argument("the spectrum's ceiling must lie above its floor.");
  binHz_ = double(sampleRate) / kWindow;
  fft_ = kiss_fftr_alloc(kWindow, 0, nullptr, nullptr);
  if (!fft_) throw std::bad_alloc();
  for (int n = 0; n < kWindow; ++n)
    hann_[n] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kWindow));
  layBands(settings);
  clear();
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
  kiss_fftr_free(fft_);
}

// Logarithmic edges from lowHz to highHz, in whole bins. At the low end a band of that spacing
// would be narrower than a bin, which a window of kWindow samples cannot resolve; there the
// first bands take one bin each, as many as it takes for the logarithmic spacing above them
// to be at least a bin wide. The bands so stay one bin apart where only bins tell tones apart,
// and the widths grow without a jump.
void SpectrumAnalyzer::layBands(const SpectrumSettings& settings) {
  const int top = kBins - 2;  // below the Nyquist bin
  const int end = std::clamp(int(std::lround(settings.highHz / binHz_)), kBands + 1, top);
  const int first = std::clamp(int(std::lround(settings.lowHz / binHz_)), 1, end - kBands);
  for (int single = 0; single <= kBands; ++single) {
    for (int j = 0; j <= single; ++j) edges_[j] = first + j;
    const double start = first + single;
    bool increasing = true;
    for (int j = single + 1; j <= kBands && increasing; ++j) {
      const double t = double(j - single) / (kBands - single);
      edges_[j] = int(std::lround(start * std::pow(end / start, t)));
      increasing = edges_[j] > edges_[j - 1];
    }
    if (increasing) break;
  }
  for (int k = 1; k <= kBands; ++k) spread_[k] = endBin(k) - firstBin(k) == 1 ? 1.0 : kHannSpread;
}

int SpectrumAnalyzer::bandOf(double hz) const {
  const long bin = std::lround(hz / binHz_);
  if (bin < edges_[0] || bin >= edges_[kBands]) return 0;
  return int(std::upper_bound(edges_, edges_ + kBands + 1, int(bin)) - edges_);
}

namespace {

// A sample that is not finite counts as 0; written as a select so that the loops vectorise.
inline float finite(float x) {
  return std::fabs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

// The mean of each frame's channels into out, frame by frame.
void mixFloat(const float* in, int frames, int channels, float* out) {
  if (channels == 2) {
    for (int f = 0; f < frames; ++f) out[f] = 0.5f * (finite(in[2 * f]) + finite(in[2 * f + 1]));
    return;
  }
  const float share = 1.0f / float(channels);
  for (int f = 0; f < frames; ++f, in += channels) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += finite(in[c]);
    out[f] = sum * share;
  }
}

void mixShort(const std::int16_t* in, int frames, int channels, float* out) {
  const float share = 1.0f / (32768.0f * float(channels));
  for (int f = 0; f < frames; ++f, in += channels) {
    std::int32_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += in[c];
    out[f] = float(sum) * share;
  }
}

}  // namespace

// Only the last window's worth can still be analysed; it goes into the ring in at most two
// runs, each mixed straight into place.
template <typename Sample, typename Mix>
void SpectrumAnalyzer::pushMixed(const Sample* interleaved, std::size_t frames, int channels,
                                 Mix mix) {
  if (channels < 1) return;
  if (frames > std::size_t(kWindow)) {
    interleaved += (frames - kWindow) * std::size_t(channels);
    frames = kWindow;
  }
  int left = int(frames);
  while (left > 0) {
    const int run = std::min(left, kWindow - head_);
    mix(interleaved, run, channels, ring_ + head_);
    interleaved += std::size_t(run) * std::size_t(channels);
    head_ = (head_ + run) & (kWindow - 1);
    left -= run;
  }
}

void SpectrumAnalyzer::push(const float* interleaved, std::size_t frames, int channels) {
  pushMixed(interleaved, frames, channels, mixFloat);
}

void SpectrumAnalyzer::push(const std::int16_t* interleaved, std::size_t frames, int channels) {
  pushMixed(interleaved, frames, channels, mixShort);
}

void SpectrumAnalyzer::clear() {
  std::fill(std::begin(ring_), std::end(ring_), 0.0f);
  std::fill(std::begin(levelDb_), std::end(levelDb_), kSilentDb);
  std::fill(std::begin(bands_), std::end(bands_), 0.0);
  head_ = 0;
  gainDb_ = 0;
}

double SpectrumAnalyzer::mapDb(double db) const {
  const double v = kTopValue * (db - settings_.floorDb) / (settings_.ceilingDb - settings_.floorDb);
  return std::clamp(v, 0.0, kTopValue);
}

void SpectrumAnalyzer::poll(double elapsedMs) {
  // The ring holds the oldest sample at head_: the window runs from there around.
  const int tail = kWindow - head_;
  for (int n = 0; n < tail; ++n) frame_[n] = ring_[head_ + n] * hann_[n];
  for (int n = 0; n < head_; ++n) frame_[tail + n] = ring_[n] * hann_[tail + n];
  // Out of place and a power-of-4 half length: KISS FFT allocates nothing here.
  kiss_fftr(fft_, frame_, reinterpret_cast<kiss_fft_cpx*>(spectrum_));

  const int last = endBin(kBands);
  for (int i = firstBin(1); i < last; ++i)
    binPower_[i] = spectrum_[i].r * spectrum_[i].r + spectrum_[i].i * spectrum_[i].i;
  double loudest = kSilentDb;
  for (int k = 1; k <= kBands; ++k) {
    double power = 0;
    for (int i = firstBin(k); i < endBin(k); ++i) power += binPower_[i];
    power *= kPowerScale / spread_[k];
    levelDb_[k] = power > kSilentPower ? 10 * std::log10(power) : kSilentDb;
    loudest = std::max(loudest, levelDb_[k]);
  }

  if (settings_.autoSensitivity) {
    // Down at once when the loudest band would pass the top, up slowly while the sound is above
    // the floor but short of the top; silence and hiss below the floor leave the gain as it is.
    const double wanted = std::clamp(settings_.ceilingDb - loudest, 0.0, settings_.maxGainDb);
    if (wanted < gainDb_)
      gainDb_ = wanted;
    else if (loudest > settings_.floorDb)
      gainDb_ = std::min(wanted, gainDb_ + kGainRiseDbPerSecond * elapsedMs / 1000);
  }

  const double fall = settings_.fallDbPerSecond * elapsedMs / 1000 * kTopValue /
                      (settings_.ceilingDb - settings_.floorDb);
  for (int k = 1; k <= kBands; ++k) {
    const double target = levelDb_[k] <= kSilentDb ? 0.0 : mapDb(levelDb_[k] + gainDb_);
    bands_[k] = target >= bands_[k] ? target : std::max(target, bands_[k] - fall);
  }
}

void SpectrumAnalyzer::fillBands(double (&bandLevels)[kBands + 1]) const {
  for (int k = 1; k <= kBands; ++k) bandLevels[k] = bands_[k];
}

}  // namespace spectrum
