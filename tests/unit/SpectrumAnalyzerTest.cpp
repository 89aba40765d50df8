// SPDX-License-Identifier: MIT
#include "control/spectrum/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "control/spectrum/SampleSpectrum.h"
#include "control/spectrum/SpectrumBandSource.h"
#include "headless/HeadlessControl.h"
#include "platform/host/RecordingSurface.h"
#include "tests/unit/AllocationCounter.h"

namespace {

using spectrum::kBands;
using spectrum::SpectrumAnalyzer;
using spectrum::SpectrumSettings;

constexpr double kUnitsPerDb = spectrum::kTopValue / 60;  // the default 60 dB range

// Stereo sound played into an analyzer as a host hands it in: one 20 ms block, then a poll.
class Player {
 public:
  explicit Player(SpectrumAnalyzer& a, int rate) : a_(a), rate_(rate) {}

  // left(t) and right(t) for `seconds`, polling every 20 ms.
  template <typename Left, typename Right>
  void play(double seconds, Left left, Right right) {
    const long perPoll = rate_ / 50;
    std::vector<float> block(std::size_t(2 * perPoll));
    for (long polls = std::lround(seconds * 50); polls > 0; --polls) {
      for (long f = 0; f < perPoll; ++f, ++n_) {
        const double t = double(n_) / rate_;
        block[std::size_t(2 * f)] = float(left(t));
        block[std::size_t(2 * f + 1)] = float(right(t));
      }
      a_.push(block.data(), std::size_t(perPoll), 2);
      a_.poll(20);
    }
  }
  // The same samples in both channels.
  template <typename Both>
  void play(double seconds, Both both) {
    double last = 0;
    play(
        seconds, [&](double t) { return last = both(t); }, [&](double) { return last; });
  }
  void tone(double seconds, double hz, double db = 0) {
    const double amplitude = std::pow(10, db / 20);
    play(seconds, [=](double t) { return amplitude * std::sin(2 * std::numbers::pi * hz * t); });
  }
  void silence(double seconds) {
    play(seconds, [](double) { return 0.0; });
  }

 private:
  SpectrumAnalyzer& a_;
  int rate_;
  long n_ = 0;
};

int loudestBand(const SpectrumAnalyzer& a) {
  int best = 1;
  for (int k = 2; k <= kBands; ++k)
    if (a.band(k) > a.band(best)) best = k;
  return best;
}

struct Tone {
  double hz;
  int rate;
};

class SpectrumTones : public ::testing::TestWithParam<Tone> {};

// A full-scale sine fills the band it falls in (it shares its power with the neighbour when it
// lies near their common edge) and leaves bands two or more away at least 12 dB lower.
TEST_P(SpectrumTones, AToneLightsItsBandAndLeavesTheOthersLow) {
  const Tone tone = GetParam();
  SpectrumAnalyzer a(tone.rate);
  Player(a, tone.rate).tone(0.2, tone.hz);
  const int band = a.bandOf(tone.hz);
  ASSERT_GT(band, 0);
  const int peak = loudestBand(a);
  EXPECT_LE(std::abs(peak - band), 1) << "peak at band " << peak << ", tone in band " << band;
  EXPECT_GE(a.band(band), 94.0);
  for (int k = 1; k <= kBands; ++k) {
    if (std::abs(k - band) < 2) continue;
    EXPECT_LE(a.band(k), a.band(peak) - 12 * kUnitsPerDb) << "band " << k;
  }
}

// 20 dB less draws 20 dB of the mapped range lower.
TEST_P(SpectrumTones, ATwentyDbQuieterToneDrawsTheMappedAmountLower) {
  const Tone tone = GetParam();
  SpectrumAnalyzer loud(tone.rate), quiet(tone.rate);
  Player(loud, tone.rate).tone(0.2, tone.hz, 0);
  Player(quiet, tone.rate).tone(0.2, tone.hz, -20);
  const int band = loud.bandOf(tone.hz);
  EXPECT_NEAR(loud.band(band) - quiet.band(band), 20 * kUnitsPerDb, 0.01);
  EXPECT_NEAR(loud.bandDb(band) - quiet.bandDb(band), 20, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Tones, SpectrumTones,
                         ::testing::Values(Tone{60, 48000}, Tone{250, 48000}, Tone{1000, 48000},
                                           Tone{4000, 48000}, Tone{12000, 48000}, Tone{60, 44100},
                                           Tone{250, 44100}, Tone{1000, 44100}, Tone{4000, 44100},
                                           Tone{12000, 44100}),
                         [](const auto& info) {
                           return std::to_string(int(info.param.hz)) + "Hz_at_" +
                                  std::to_string(info.param.rate);
                         });

TEST(Spectrum, SilenceIsZeroInEveryBandAndAToneFallsBackToIt) {
  SpectrumAnalyzer a(48000);
  Player p(a, 48000);
  p.silence(0.1);
  for (int k = 1; k <= kBands; ++k) EXPECT_EQ(a.band(k), 0.0) << "band " << k;

  p.tone(0.2, 1000);
  const int band = a.bandOf(1000);
  const double full = a.band(band);
  // Once the window holds no more of the tone, the band falls by 45 dB a second.
  p.silence(0.06);
  const double falling = a.band(band);
  p.silence(0.2);
  EXPECT_NEAR(falling - a.band(band), 45 * 0.2 * kUnitsPerDb, 1e-9);
  EXPECT_LT(a.band(band), full);
  p.silence(1.5);
  for (int k = 1; k <= kBands; ++k) EXPECT_EQ(a.band(k), 0.0) << "band " << k;
}

TEST(Spectrum, ChannelsAreMixedToTheirMean) {
  const auto sine = [](double t) { return std::sin(2 * std::numbers::pi * 1000 * t); };
  const auto none = [](double) { return 0.0; };
  const auto inverted = [&](double t) { return -sine(t); };
  SpectrumAnalyzer both(48000), left(48000), opposed(48000);
  Player(both, 48000).play(0.2, sine);
  Player(left, 48000).play(0.2, sine, none);
  Player(opposed, 48000).play(0.2, sine, inverted);
  const int band = both.bandOf(1000);
  EXPECT_NEAR(both.bandDb(band) - left.bandDb(band), 20 * std::log10(2.0), 0.01);
  for (int k = 1; k <= kBands; ++k) EXPECT_EQ(opposed.band(k), 0.0) << "band " << k;
}

TEST(Spectrum, SixteenBitSamplesReadAsTheirFloatValues) {
  SpectrumAnalyzer fromFloat(44100), fromShort(44100);
  std::vector<float> f(2 * 4096);
  std::vector<std::int16_t> s(f.size());
  for (std::size_t n = 0; n < f.size(); ++n) {
    s[n] = std::int16_t(std::lround(20000 * std::sin(0.05 * double(n / 2))));
    f[n] = float(s[n]) / 32768;
  }
  fromFloat.push(f.data(), 4096, 2);
  fromShort.push(s.data(), 4096, 2);
  fromFloat.poll(20);
  fromShort.poll(20);
  for (int k = 1; k <= kBands; ++k) EXPECT_FLOAT_EQ(fromShort.band(k), fromFloat.band(k));
}

// White noise has the same power in every bin, so a band's power grows with its width: flat
// over the one-bin bands at the bottom, then rising 10 log10 of the width ratio a band, about
// 3 dB an octave. Its level is compared in dB, averaged over polls.
TEST(Spectrum, WhiteNoiseIsFlatOverSingleBinsAndRisesWithTheBandWidthAbove) {
  constexpr int kRate = 48000;
  SpectrumAnalyzer a(kRate);
  std::mt19937 random(25);
  std::uniform_real_distribution<double> uniform(-1, 1);
  double meanDb[kBands + 1] = {};
  const int polls = 200;
  Player p(a, kRate);
  for (int i = 0; i < polls; ++i) {
    p.play(0.02, [&](double) { return uniform(random); });
    for (int k = 1; k <= kBands; ++k) meanDb[k] += a.bandDb(k) / polls;
  }
  // Uniform noise has power 1/3; through the window each bin gets 6/3 / kWindow of it.
  const double binDb = 10 * std::log10(2.0 / spectrum::kWindow);
  for (int k = 1; k <= kBands; ++k) {
    const int width = a.endBin(k) - a.firstBin(k);
    const double expected = binDb + 10 * std::log10(width / (width == 1 ? 1.0 : 1.5));
    // The mean of a few bins' power in dB lies below the dB of their mean power (2.5 dB for
    // one bin); the widest bands average hundreds.
    EXPECT_NEAR(meanDb[k], expected - 2.5 / width, 1.0) << "band " << k << ", " << width << " bins";
  }
  EXPECT_GT(meanDb[kBands] - meanDb[10], 15.0);
}

TEST(Spectrum, BandsRunFromFortyHzToSixteenKHzAndAreNeverNarrowerThanABin) {
  for (int rate : {22050, 44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    SpectrumAnalyzer a(rate);
    EXPECT_EQ(a.firstBin(1), std::lround(40 / a.binHz()));
    EXPECT_EQ(a.endBin(kBands),
              std::min(std::lround(16000 / a.binHz()), long(spectrum::kBins - 2)));
    for (int k = 1; k <= kBands; ++k) {
      EXPECT_GE(a.endBin(k) - a.firstBin(k), 1) << "band " << k;
      if (k > 1) {
        EXPECT_EQ(a.firstBin(k), a.endBin(k - 1));
        // Widths grow upwards, up to rounding of the edges.
        EXPECT_GE(a.endBin(k) - a.firstBin(k), a.endBin(k - 1) - a.firstBin(k - 1) - 1);
      }
    }
  }
  // At 48 kHz: one-bin bands from 47 Hz, then a spacing of about a sixth of an octave.
  SpectrumAnalyzer a(48000);
  EXPECT_EQ(a.firstBin(1), 2);
  EXPECT_EQ(a.endBin(1) - a.firstBin(1), 1);
  EXPECT_EQ(a.bandOf(20), 0);
  EXPECT_EQ(a.bandOf(47), 1);
  EXPECT_EQ(a.bandOf(15900), kBands);
  EXPECT_EQ(a.bandOf(17000), 0);
}

TEST(Spectrum, AutomaticSensitivityLiftsQuietSoundAndDropsAtOnceForLoud) {
  SpectrumSettings settings;
  settings.autoSensitivity = true;
  SpectrumAnalyzer a(48000, settings), plain(48000);
  Player p(a, 48000), q(plain, 48000);
  const int band = a.bandOf(1000);

  p.silence(2);
  EXPECT_EQ(a.gainDb(), 0.0);  // nothing to lift
  p.tone(2, 1000, -30);
  q.tone(2, 1000, -30);
  EXPECT_NEAR(a.gainDb(), 6, 0.1);  // 3 dB a second
  EXPECT_NEAR(a.band(band) - plain.band(band), 6 * kUnitsPerDb, 0.2);
  p.tone(10, 1000, -30);
  EXPECT_NEAR(a.gainDb(), 30, 1e-9);  // at most 30 dB
  p.tone(0.1, 1000, -6);
  // The louder tone lowers the gain at once, so that its band reaches the top and no further.
  EXPECT_NEAR(a.gainDb(), -a.bandDb(band), 1e-9);
  EXPECT_NEAR(a.band(band), spectrum::kTopValue, 0.01);
}

TEST(Spectrum, PushAndPollAllocateNothing) {
  SpectrumAnalyzer a(48000);
  std::vector<float> block(2 * 960, 0.25f);
  std::vector<std::int16_t> shorts(2 * 960, 1000);
  double bands[kBands + 1];
  const std::uint64_t before = testing_support::allocationCount();
  for (int i = 0; i < 10; ++i) {
    a.push(block.data(), 960, 2);
    a.push(shorts.data(), 960, 2);
    a.poll(20);
    a.fillBands(bands);
  }
  EXPECT_EQ(testing_support::allocationCount() - before, 0u);
}

// The band source in a running control: each poll pushes the 20 ms a host would hand in.
TEST(Spectrum, AControlDrawsTheSpectrumOfWhatEachPollHearsAndAllocatesNothing) {
  HeadlessControl c;
  c.site.setPrintMessages(false);
  c.start();
  static_cast<host::RecordingSurface&>(c.visu->picMainSurface()).setRecording(false);
  std::vector<float> block(2 * 960);
  long n = 0;
  spectrum::SpectrumBandSource source(48000, [&](SpectrumAnalyzer& a) {
    for (std::size_t f = 0; f < 960; ++f, ++n)
      block[2 * f] = block[2 * f + 1] = float(std::sin(2 * std::numbers::pi * 4000 * n / 48000));
    a.push(block.data(), 960, 2);
  });
  c.visu->setBandSource(&source);
  c.clock.advance(1005);
  const int band = source.analyzer().bandOf(4000);
  EXPECT_EQ(c.visu->state().BandLevels[band], source.analyzer().band(band));
  EXPECT_GE(c.visu->state().BandLevels[band], 94.0);
  EXPECT_EQ(c.visu->state().BandLevels[1], 0.0);

  const std::uint64_t before = testing_support::allocationCount();
  c.clock.advance(990);  // polls and frames only, no rate report
  EXPECT_EQ(testing_support::allocationCount() - before, 0u);
  c.visu->setBandSource(nullptr);
}

TEST(Spectrum, NonFiniteSamplesCountAsSilence) {
  SpectrumAnalyzer a(48000);
  std::vector<float> block(2 * 4096, std::nanf(""));
  for (std::size_t n = 1; n < block.size(); n += 2) block[n] = INFINITY;
  a.push(block.data(), 4096, 2);
  a.poll(20);
  for (int k = 1; k <= kBands; ++k) EXPECT_EQ(a.band(k), 0.0) << "band " << k;
}

// The samples of a live handle whose level is held back (its latency option): the spectrum
// made of them comes as many polls later, the very bands, with silence before them.
TEST(Spectrum, BandsOfAWindowAreHeldBackAsManyPollsAsItsWritersLevel) {
  using spectrum::SampleSpectrum;
  constexpr int kRate = 48000, kPerPoll = kRate / 50;
  for (const int delay : {1, 5, 100}) {
    SCOPED_TRACE(delay);
    const auto promptWindow = SampleSpectrum::makeWindow(),
               heldWindow = SampleSpectrum::makeWindow();
    heldWindow->setDelayPolls(delay);
    SampleSpectrum prompt, held;
    prompt.listen(promptWindow);
    held.listen(heldWindow);
    promptWindow->start(2, kRate);
    heldWindow->start(2, kRate);
    std::vector<std::array<double, kBands + 1>> before;
    std::vector<float> block(2 * kPerPoll);
    long n = 0;
    double loudest = 0;
    for (int poll = 0; poll < delay + 30; ++poll) {
      // A tone that comes and goes, so the bands differ from poll to poll.
      for (int f = 0; f < kPerPoll; ++f, ++n)
        block[std::size_t(2 * f)] = block[std::size_t(2 * f + 1)] =
            poll % 20 < 12 ? float(0.5 * std::sin(2 * std::numbers::pi * 1000 * n / kRate)) : 0;
      promptWindow->write(block.data(), kPerPoll);
      heldWindow->write(block.data(), kPerPoll);
      prompt.poll();
      held.poll();
      std::array<double, kBands + 1> now{}, late{};
      prompt.fillBands(*reinterpret_cast<double(*)[kBands + 1]>(now.data()));
      held.fillBands(*reinterpret_cast<double(*)[kBands + 1]>(late.data()));
      before.push_back(now);
      for (int k = 1; k <= kBands; ++k) {
        loudest = std::max(loudest, now[std::size_t(k)]);
        const double expected =
            poll >= delay ? before[std::size_t(poll - delay)][std::size_t(k)] : 0;
        ASSERT_EQ(late[std::size_t(k)], expected) << "poll " << poll << ", band " << k;
      }
    }
    EXPECT_GT(loudest, 80);
  }
}

TEST(Spectrum, ARateBelowOneKHzIsRefused) {
  EXPECT_THROW(SpectrumAnalyzer(0), std::invalid_argument);
  EXPECT_THROW(SpectrumAnalyzer(999), std::invalid_argument);
}

}  // namespace
